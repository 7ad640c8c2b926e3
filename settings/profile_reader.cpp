#include "settings/profile_reader.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "app/file_io.h"
#include "app/shell_paths.h"
#include "app/text.h"
#include "app/trace.h"

namespace {

// The file's text as UTF-16, cut at the first NUL like any C text; false
// when the file holds fewer than two bytes.
bool DecodeText(const std::string& bytes, std::u16string& text) {
    if (bytes.size() < 2) {
        return false;
    }
    if (XH_HasUtf16LeBom(bytes)) {
        text = XH_Utf16LeToUtf16(std::string_view(bytes).substr(2));
        text.resize(std::min(text.size(), text.find(u'\0')));
        XH_Trace("\t- it's an unicode file\r\n");
    } else {
        // The whole text is converted, the last byte included, so a file
        // without a final line end keeps the last character of its last value.
        text = XH_Utf8ToUtf16(std::string_view(bytes.c_str()));
        XH_Trace("\t- it's an non-unicode file\r\n");
    }
    return true;
}

// Makes the text end with a line end, as the lookup needs one after every
// value.
void RepairLineEnd(std::u16string& text) {
    size_t n = text.size();
    if ((n >= 2 && text[n - 2] == u'\r') || (n >= 1 && text[n - 1] == u'\n')) {
        return;
    }
    if (n >= 1 && text[n - 1] == u'\r') {
        text.push_back(u'\n');
    } else {
        text += u"\r\n";
    }
}

}  // namespace

size_t XH_GetPrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* def,
                                  char16_t* buffer, size_t size, const char16_t* path) {
    std::u16string pathText = path ? path : u"";
    XH_Trace("XH_GetPrivateProfileString from %s\r\n", XH_U8(pathText).c_str());
    size_t found = 0;
    std::string bytes;
    if (!path || !XH_ReadFile(XH_NativePath(pathText), bytes)) {
        XH_Trace("[err] XH_GetPrivateProfileString() Open file failed. errcode: 0x%x\r\n",
                 static_cast<unsigned>(errno));
        if (def) {
            XH_StrCopy(buffer, size, def);
        } else if (buffer && size > 0) {
            buffer[0] = 0;
        }
        return 0;
    }

    std::u16string text;
    if (section && key && DecodeText(bytes, text)) {
        RepairLineEnd(text);
        XH_Trace("\t- file content size: %d\r\n", static_cast<int>(text.size()));
        std::u16string header = u"[" + std::u16string(section) + u"]\r\n";
        size_t at = XH_FindNoCase(text, header);
        if (at != std::u16string::npos) {
            std::u16string pattern = u"\r\n" + std::u16string(key) + u"=";
            size_t k = XH_FindNoCase(text, pattern, at);
            if (k != std::u16string::npos) {
                size_t start = k + pattern.size();
                size_t end = text.find(u"\r\n", start);
                if (end == std::u16string::npos) {
                    XH_Trace("\t find failed\r\n");
                } else if (end > start && buffer && size > 0) {
                    found = end - start;
                    std::u16string_view value(text.data() + start, found);
                    for (size_t i = 0; i < size; ++i) {
                        buffer[i] = 0;
                    }
                    XH_StrCopy(buffer, size, value);
                    if (found < size) {
                        int a = static_cast<int>(found) - 2;
                        int b = static_cast<int>(found) - 1;
                        XH_Trace("ret = %s [%d]=0x%x, [%d]=0x%x\r\n", XH_U8(value).c_str(), a,
                                 a >= 0 ? static_cast<unsigned>(value[a]) : 0u, b,
                                 static_cast<unsigned>(value[b]));
                    }
                } else if (end > start) {
                    found = end - start;
                }
            }
        }
    }
    if (found == 0) {
        if (def) {
            XH_StrCopy(buffer, size, def);
        } else if (buffer && size > 0) {
            buffer[0] = 0;
        }
    }
    return found;
}

int32_t XH_GetPrivateProfileInt(const char16_t* section, const char16_t* key, int32_t def,
                                const char16_t* path) {
    char16_t buffer[32];
    if (XH_GetPrivateProfileString(section, key, u"", buffer, 32, path) == 0) {
        return def;
    }
    const char16_t* p = buffer;
    bool negative = false;
    if (*p == u'-' || *p == u'+') {
        negative = *p == u'-';
        ++p;
    }
    if (*p < u'0' || *p > u'9') {
        return def;
    }
    int64_t v = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        v = v * 10 + (*p - u'0');
        if (v > 0xFFFFFFFFll) {
            v = 0xFFFFFFFFll;
        }
    }
    return static_cast<int32_t>(negative ? -v : v);
}
