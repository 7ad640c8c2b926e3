// Parses arbitrary bytes as an INI file, reads and writes keys, and checks
// that what was written reads back and survives a serialize/parse cycle.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/ini_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CXH_IniDocument doc;
    doc.Parse(bytes);
    doc.Get(u"zOutput", u"tcaFolder");
    doc.Set(u"zOutput", u"tcaFolder", u"/tmp/out/");
    doc.Set(u"Fuzz", u"key", u"value");
    std::string text = doc.Serialize();

    CXH_IniDocument again;
    again.Parse(text);
    if (again.Get(u"zOutput", u"tcaFolder") != std::u16string(u"/tmp/out/") ||
        again.Get(u"fuzz", u"KEY") != std::u16string(u"value")) {
        std::abort();
    }
    return 0;
}
