// Feeds arbitrary bytes to the link table reader and looks links up in it.
#include <cstdint>
#include <string_view>

#include "app/url_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CXH_URLInfo info;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool ok = info.ParseUrlInfo(bytes);
    // A table is read whole or not at all, and never holds more items than
    // the bytes can carry.
    if (ok != (info.GetCount() > 0) || info.GetCount() * XH_URL_ITEM_BYTES + (ok ? 8 : 0) > size) {
        __builtin_trap();
    }
    for (uint32_t link : {0u, 32820u, 32821u}) {
        if (const XHSTRU_URL_ITEM* item = info.GetUrlItem(link, 0x407)) {
            if (item->tcaURL[XH_URL_TEXT_UNITS - 1] != 0) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
