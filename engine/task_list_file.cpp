#include "engine/task_list_file.h"

#include "app/file_io.h"
#include "app/shell_paths.h"
#include "app/text.h"

size_t ReadURLListFile(const std::u16string& path, std::vector<std::u16string>& lines) {
    std::string bytes;
    XH_ReadFile(XH_NativePath(path), bytes);
    if (bytes.size() < 2) {
        return 0;
    }
    // A line end after the text makes the last line count even without one.
    std::u16string text = XH_Utf16LeToUtf16(std::string_view(bytes).substr(2)) + u"\r\n";
    size_t count = 0;
    size_t pos = 0;
    const size_t end = text.size() - 2;  // the text as read
    while (pos < end) {
        size_t next = text.find(u"\r\n", pos);
        ++count;
        if (next > pos) {
            lines.push_back(text.substr(pos, next - pos));
        }
        pos = next + 2;
    }
    return count;
}

bool XH_WriteURLListFile(const std::u16string& path, const std::vector<std::u16string>& urls) {
    std::u16string text;
    for (const std::u16string& url : urls) {
        text += url;
        text += u"\r\n";
    }
    return XH_WriteFileAtomically(XH_NativePath(path), XH_Utf16ToUtf16LeFile(text));
}
