#include "engine/browser/url_text.h"

#include <cstdio>
#include <filesystem>

#include "app/text.h"

namespace {

bool IsSchemeChar(char c, bool first) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) {
        return alpha;
    }
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Length of "scheme:" at the start of the text, or 0 when there is none. A
// scheme of one letter is a drive letter of a path typed the Windows way.
size_t SchemeLength(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSchemeChar(text[i], i == 0)) {
        ++i;
    }
    if (i < 2 || i >= text.size() || text[i] != ':') {
        return 0;
    }
    return i + 1;
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The address with its user-info and the "@" after it replaced by
// `replacement`; unchanged when it has none.
std::string ReplaceUserInfo(std::string_view url, std::string_view replacement) {
    size_t scheme = SchemeLength(url);
    if (scheme == 0 || url.substr(scheme, 2) != "//") {
        return std::string(url);
    }
    size_t authority = scheme + 2;
    size_t end = url.find_first_of("/?#", authority);
    if (end == std::string_view::npos) {
        end = url.size();
    }
    // The last "@" of the authority ends the user-info; a password may itself
    // hold an unescaped "@".
    size_t at = url.substr(authority, end - authority).rfind('@');
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    std::string out(url.substr(0, authority));
    out += replacement;
    out += url.substr(authority + at + 1);
    return out;
}

}  // namespace

std::string XH_MaskURLPassword(std::string_view url) {
    return ReplaceUserInfo(url, "***@");
}

std::string XH_StripURLUserInfo(std::u16string_view url) {
    return ReplaceUserInfo(XH_Utf16ToUtf8(url), "");
}

std::string XH_MaskURLPassword(std::u16string_view url) {
    return XH_MaskURLPassword(XH_Utf16ToUtf8(url));
}

std::string XH_NavigableURL(std::u16string_view text) {
    std::string utf8 = XH_Utf16ToUtf8(text);
    if (SchemeLength(utf8) != 0) {
        return utf8;
    }
    for (char& ch : utf8) {
        if (ch == '\\') {
            ch = '/';
        }
    }
    if (utf8.empty() || utf8[0] != '/') {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(utf8, ec);
        if (!ec) {
            utf8 = absolute.string();
        }
    }
    std::string url = "file://";
    for (char ch : utf8) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c) || c == '/') {
            url.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}
