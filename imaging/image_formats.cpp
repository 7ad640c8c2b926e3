#include "imaging/image_formats.h"

#include "app/shell_paths.h"
#include "app/text.h"

uint32_t XH_ImageFormatOfExtension(std::u16string_view extension) {
    for (uint32_t format = 0; format < XH_FORMAT_COUNT; ++format) {
        const XHSTRU_IMAGE_FORMAT& entry = XH_IMAGE_FORMATS[format];
        if (XH_EqualNoCase(extension, entry.tcpExtension) ||
            (entry.tcpAlias && XH_EqualNoCase(extension, entry.tcpAlias))) {
            return format;
        }
    }
    return XH_FORMAT_COUNT;
}

uint32_t XH_ImageFormatOfFile(std::u16string_view path) {
    return XH_ImageFormatOfExtension(XH_GetFileExtension(path));
}
