// Writes arbitrary bytes as a language file and looks keys up in it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/text.h"
#include "settings/profile_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char name[] = "/tmp/pageloom-fuzz-profile-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) {
            close(fd);
        }
        return std::string(name);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    const std::u16string wide = XH_Utf8ToUtf16(path);
    char16_t buffer[32];
    for (const char16_t* key : {u"LangName", u"LangID", u"AppID"}) {
        size_t n = XH_GetPrivateProfileString(u"info", key, u"def", buffer, 32, wide.c_str());
        size_t len = XH_StrLen(buffer);
        if (len > 31 || (n == 0 && std::u16string(buffer) != u"def")) {
            __builtin_trap();
        }
    }
    XH_GetPrivateProfileInt(u"setup", u"Version", 0, wide.c_str());
    return 0;
}
