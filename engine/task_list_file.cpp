#include "engine/task_list_file.h"

#include <cstdio>

#include "app/shell_paths.h"
#include "settings/ini_store.h"

size_t ReadURLListFile(const std::u16string& path, std::vector<std::u16string>& lines) {
    FILE* f = std::fopen(XH_NativePath(path).c_str(), "rb");
    if (!f) {
        return 0;
    }
    std::string bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.append(chunk, n);
    }
    std::fclose(f);
    if (bytes.size() < 2) {
        return 0;
    }
    std::u16string text;
    text.reserve(bytes.size() / 2 + 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    // A line end after the text makes the last line count even without one.
    text += u"\r\n";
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
    std::string bytes("\xFF\xFE", 2);
    for (const std::u16string& url : urls) {
        for (char16_t c : url + u"\r\n") {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
    }
    return XH_WriteFileAtomically(XH_NativePath(path), bytes);
}
