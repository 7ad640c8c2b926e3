// Feeds arbitrary bytes to the list-file reader. A list is taken whole or
// not at all; its entries are trimmed, non-empty and no comments, and a
// list written from them reads back to the same entries.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/text.h"
#include "engine/task_list_file.h"

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::u16string> entries;
    XHSTRU_LIST_ERROR error;
    if (!XH_ParseTaskList(bytes, entries, &error)) {
        if (!entries.empty() || error.iCode == XH_LIST_OK || error.uiLine == 0) {
            __builtin_trap();
        }
        return 0;
    }
    std::u16string text;
    for (const std::u16string& entry : entries) {
        if (entry.empty() || entry[0] == u'#' || IsBlank(entry.front()) || IsBlank(entry.back()) ||
            entry.find(u'\n') != std::u16string::npos) {
            __builtin_trap();
        }
        text += entry;
        text += u"\r\n";
    }
    // The entries as the desktop program saves them.
    std::vector<std::u16string> again;
    if (!XH_ParseTaskList(XH_Utf16ToUtf16LeFile(text), again) || again != entries) {
        __builtin_trap();
    }
    return 0;
}
