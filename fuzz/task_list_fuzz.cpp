// Feeds arbitrary bytes to the list-file readers. A *.urllist read back
// from what it wrote gives the same lines; a UTF-8 list gives only trimmed,
// non-empty entries that are no comments.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/text.h"
#include "engine/task_list_file.h"

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::u16string> lines;
    const size_t count = XH_ParseURLList(bytes, lines);
    if (lines.size() > count) {
        __builtin_trap();
    }
    // The lines as the desktop program writes them (see XH_WriteURLListFile).
    std::u16string text;
    for (const std::u16string& line : lines) {
        if (line.empty() || line.find(u"\r\n") != std::u16string::npos) {
            __builtin_trap();
        }
        text += line;
        text += u"\r\n";
    }
    // A list without lines is written as the mark alone, one empty line.
    std::vector<std::u16string> again;
    const size_t written = lines.empty() ? 1 : lines.size();
    if (XH_ParseURLList(XH_Utf16ToUtf16LeFile(text), again) != written || again != lines) {
        __builtin_trap();
    }

    std::vector<std::u16string> entries;
    XH_ParseTaskList(bytes, entries);
    if (!XH_HasUtf16LeBom(bytes)) {
        for (const std::u16string& entry : entries) {
            if (entry.empty() || entry[0] == u'#' || IsBlank(entry.front()) ||
                IsBlank(entry.back()) || entry.back() == u'\r' ||
                entry.find(u'\n') != std::u16string::npos) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
