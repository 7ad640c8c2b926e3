#include "engine/task_list_file.h"

#include "app/file_io.h"
#include "app/shell_paths.h"
#include "app/text.h"

namespace {

// The line without the blanks before it and the blanks and CRs after it.
std::string_view TrimLine(std::string_view line) {
    const size_t end = line.find_last_not_of(" \t\r");
    if (end == std::string_view::npos) {
        return {};
    }
    line = line.substr(0, end + 1);
    return line.substr(line.find_first_not_of(" \t"));
}

}  // namespace

size_t ReadURLListFile(const std::u16string& path, std::vector<std::u16string>& lines) {
    std::string bytes;
    XH_ReadFile(XH_NativePath(path), bytes);
    return XH_ParseURLList(bytes, lines);
}

size_t XH_ParseURLList(std::string_view bytes, std::vector<std::u16string>& lines) {
    if (bytes.size() < 2) {
        return 0;
    }
    // A line end after the text makes the last line count even without one.
    std::u16string text = XH_Utf16LeToUtf16(bytes.substr(2)) + u"\r\n";
    // The text after the mark holds at least one line, if only an empty
    // one, so a file of the mark alone counts one line and adds nothing.
    size_t count = 0;
    size_t pos = 0;
    const size_t end = text.size() - 2;  // the text as read
    do {
        size_t next = text.find(u"\r\n", pos);
        ++count;
        if (next > pos) {
            lines.push_back(text.substr(pos, next - pos));
        }
        pos = next + 2;
    } while (pos < end);
    return count;
}

void XH_ParseTaskList(std::string_view bytes, std::vector<std::u16string>& entries) {
    if (XH_HasUtf16LeBom(bytes)) {
        XH_ParseURLList(bytes, entries);
        return;
    }
    while (!bytes.empty()) {
        const size_t nl = bytes.find('\n');
        std::string_view line = bytes.substr(0, nl);
        bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
        // A UTF-8 file may start with a byte-order mark; it is dropped
        // wherever it starts a line, before the blanks after it are trimmed.
        if (line.substr(0, 3) == "\xEF\xBB\xBF") {
            line.remove_prefix(3);
        }
        line = TrimLine(line);
        if (!line.empty() && line[0] != '#') {
            entries.push_back(XH_Utf8ToUtf16(line));
        }
    }
}

bool XH_WriteURLListFile(const std::u16string& path, const std::vector<std::u16string>& urls) {
    std::u16string text;
    for (const std::u16string& url : urls) {
        text += url;
        text += u"\r\n";
    }
    return XH_WriteFileAtomically(XH_NativePath(path), XH_Utf16ToUtf16LeFile(text));
}
