#include "engine/task_list_file.h"

#include "app/file_io.h"
#include "app/shell_paths.h"
#include "app/text.h"

namespace {

bool Fail(XHSTRU_LIST_ERROR* error, int code, size_t line) {
    if (error) {
        *error = XHSTRU_LIST_ERROR{code, line};
    }
    return false;
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Decodes UTF-8 strictly: no overlong forms, no surrogates, nothing beyond
// U+10FFFF and no NUL, which no list of addresses holds and which marks a
// UTF-16 text without its byte-order mark.
bool DecodeUtf8(std::string_view bytes, std::u16string& text, XHSTRU_LIST_ERROR* error) {
    text.reserve(bytes.size());
    size_t line = 1;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == 0) {
            return Fail(error, XH_LIST_E_TEXT, line);
        }
        if (b < 0x80) {
            line += b == '\n';
            text.push_back(b);
            ++i;
            continue;
        }
        size_t length;
        char32_t cp;
        char32_t lowest;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, cp = b & 0x1F, lowest = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, cp = b & 0x0F, lowest = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, cp = b & 0x07, lowest = 0x10000;
        } else {
            return Fail(error, XH_LIST_E_TEXT, line);
        }
        for (size_t k = 1; k < length; ++k) {
            if (i + k >= bytes.size()) {
                return Fail(error, XH_LIST_E_CUT, line);
            }
            const unsigned char c = static_cast<unsigned char>(bytes[i + k]);
            if (!IsContinuation(c)) {
                return Fail(error, XH_LIST_E_TEXT, line);
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return Fail(error, XH_LIST_E_TEXT, line);
        }
        if (cp >= 0x10000) {
            text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return true;
}

// Decodes UTF-16 of the given byte order (the mark already taken off):
// surrogates must come in pairs, and there is no NUL.
bool DecodeUtf16(std::string_view bytes, bool bigEndian, std::u16string& text,
                 XHSTRU_LIST_ERROR* error) {
    text.resize(bytes.size() / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(bytes[2 * i]);
        const unsigned char b = static_cast<unsigned char>(bytes[2 * i + 1]);
        text[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    size_t line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 0) {
            return Fail(error, XH_LIST_E_TEXT, line);
        }
        line += c == u'\n';
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == text.size()) {
                return Fail(error, XH_LIST_E_CUT, line);
            }
            if (text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return Fail(error, XH_LIST_E_TEXT, line);
            }
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return Fail(error, XH_LIST_E_TEXT, line);
        }
    }
    // An odd byte at the end is half a code unit.
    if (bytes.size() % 2 != 0) {
        return Fail(error, XH_LIST_E_CUT, line);
    }
    return true;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

}  // namespace

bool XH_ParseTaskList(std::string_view bytes, std::vector<std::u16string>& entries,
                      XHSTRU_LIST_ERROR* error) {
    std::u16string text;
    bool ok;
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        ok = DecodeUtf16(bytes.substr(2), false, text, error);
    } else if (bytes.substr(0, 2) == "\xFE\xFF") {
        ok = DecodeUtf16(bytes.substr(2), true, text, error);
    } else {
        ok = DecodeUtf8(bytes, text, error);
    }
    if (!ok) {
        return false;
    }
    std::u16string_view rest = text;
    while (!rest.empty()) {
        const size_t nl = rest.find(u'\n');
        std::u16string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::u16string_view::npos ? rest.size() : nl + 1);
        // A byte-order mark may start any line of lists joined together; it
        // goes with the blanks around it, so neither makes an entry or hides
        // a comment.
        while (!line.empty() && (IsBlank(line.front()) || line.front() == u'\uFEFF')) {
            line.remove_prefix(1);
        }
        while (!line.empty() && IsBlank(line.back())) {
            line.remove_suffix(1);
        }
        if (!line.empty() && line.front() != u'#') {
            entries.emplace_back(line);
        }
    }
    if (error) {
        *error = XHSTRU_LIST_ERROR{};
    }
    return true;
}

bool ReadURLListFile(const std::u16string& path, std::vector<std::u16string>& entries,
                     XHSTRU_LIST_ERROR* error) {
    std::string bytes;
    if (path.find(u'\0') != std::u16string::npos || !XH_ReadFile(XH_NativePath(path), bytes)) {
        return Fail(error, XH_LIST_E_READ, 0);
    }
    return XH_ParseTaskList(bytes, entries, error);
}

bool XH_WriteURLListFile(const std::u16string& path, const std::vector<std::u16string>& urls) {
    std::u16string text;
    for (const std::u16string& url : urls) {
        text += url;
        text += u"\r\n";
    }
    return XH_WriteFileAtomically(XH_NativePath(path), XH_Utf16ToUtf16LeFile(text));
}
