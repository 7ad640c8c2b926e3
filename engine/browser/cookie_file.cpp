/*
 * Turns the text of a cookie file into a list of cookies, all or nothing: the first bad line ends
 * the read with a message. XH_ParseCookieFile cuts the text into lines, passes over blank lines
 * and comments, and hands the rest to ParseLine. That splits a line at its tabs and puts the
 * fields through small checks, in file order. The reason ParseLine gives is the tail of a
 * sentence, which its caller completes with the line number in front.
 */
#include "engine/browser/cookie_file.h"

#include <cctype>
#include <charconv>

#include "app/text.h"

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// Three spellings count for each flag; others, such as "tRUE" or "1", are refused and leave *flag
// as it was.
bool ParseFlag(std::string_view text, bool* flag) {
    if (text.size() == 4 && (text == "TRUE" || text == "true" || text == "True")) {
        *flag = true;
        return true;
    }
    if (text.size() == 5 && (text == "FALSE" || text == "false" || text == "False")) {
        *flag = false;
        return true;
    }
    return false;
}

// Letters, digits, dots and hyphens, or an IPv6 address in brackets.
bool IsHostName(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') {
            return false;
        }
        for (char c : host.substr(1, host.size() - 2)) {
            // The cast matters: the ctype functions are undefined for a negative char, which a
            // byte above 0x7f can be.
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) {
                return false;
            }
        }
        return true;
    }
    for (char c : host) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) {
            return false;
        }
    }
    // ParseLine strips a single leading dot, so ".example.com" gets through and "..example.com"
    // fails here.
    return host.front() != '.' && host.back() != '.';
}

// A cookie's name is a token of the header it travels in.
bool IsCookieName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        // Compared as unsigned, so UTF-8 bytes above 0x7f pass. As a signed char they would be
        // negative and fall under the 0x20 test.
        if (u <= 0x20 || u == 0x7f || c == ';' || c == ',' || c == '=' || c == '"') {
            return false;
        }
    }
    return true;
}

// A value may hold anything but what would end it or the header line.
bool IsCookieValue(std::string_view value) {
    for (char c : value) {
        unsigned char u = static_cast<unsigned char>(c);
        // Unlike in a name, spaces, commas, quotes and "=" are allowed, and so is an empty value.
        // Paths are checked with this too.
        if (u < 0x20 || u == 0x7f || c == ';') {
            return false;
        }
    }
    return true;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        // Without a further tab the count is npos - start, which substr cuts to what is left.
        // "a\t\tb" gives three fields, the middle one empty.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Reads one cookie line; false with the reason when it is not one.
bool ParseLine(std::string_view line, XHSTRU_COOKIE* cookie, std::string* why) {
    // Removed before splitting, so that the first field is the bare domain:
    // "#HttpOnly_.example.com" becomes ".example.com".
    if (line.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix) {
        cookie->bHttpOnly = true;
        line.remove_prefix(kHttpOnlyPrefix.size());
    }
    std::vector<std::string_view> fields = SplitTabs(line);
    // A writer may leave out the tab before an empty value.
    if (fields.size() == 6) {
        fields.emplace_back();
    }
    if (fields.size() != 7) {
        *why = "is not a cookie (seven fields separated by tabs)";
        return false;
    }
    std::string_view domain = fields[0];
    // The dot has no say in bSubdomains, which comes from the second field alone.
    bool leadingDot = !domain.empty() && domain.front() == '.';
    if (leadingDot) {
        domain.remove_prefix(1);
    }
    if (!IsHostName(domain)) {
        *why = "names no domain";
        return false;
    }
    if (!ParseFlag(fields[1], &cookie->bSubdomains) || !ParseFlag(fields[3], &cookie->bSecure)) {
        *why = "has a flag that is neither TRUE nor FALSE";
        return false;
    }
    if (fields[2].empty() || fields[2].front() != '/' || !IsCookieValue(fields[2])) {
        *why = "has a path that does not start with /";
        return false;
    }
    std::string_view expires = fields[4];
    int64_t seconds = 0;
    auto [end, ec] = std::from_chars(expires.data(), expires.data() + expires.size(), seconds);
    // from_chars stops at the first character it cannot use: "3600x" yields 3600 with end at the
    // "x", so the whole field must be consumed. An overflow shows in ec.
    if (expires.empty() || ec != std::errc() || end != expires.data() + expires.size() ||
        seconds < 0) {
        *why = "has an expiry that is not a number of seconds";
        return false;
    }
    if (!IsCookieName(fields[5])) {
        *why = "has no usable cookie name";
        return false;
    }
    if (!IsCookieValue(fields[6])) {
        *why = "has a value with a character a cookie cannot carry";
        return false;
    }
    // The fields are views into the caller's text, so they are copied into strings the cookie
    // owns.
    cookie->tcpDomain = std::string(domain);
    cookie->tcpPath = std::string(fields[2]);
    cookie->tmExpires = seconds;
    cookie->tcpName = std::string(fields[5]);
    cookie->tcpValue = std::string(fields[6]);
    return true;
}

}  // namespace

bool XH_ParseCookieFile(std::string_view text, std::vector<XHSTRU_COOKIE>* cookies,
                        std::string* error) {
    // Filled apart from *cookies, which keeps its old content on failure and is replaced, not
    // added to, on success.
    std::vector<XHSTRU_COOKIE> parsed;
    size_t start = 0;
    size_t number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A last line without a newline moves start to the end of the text, which ends the loop.
        start = end == std::string_view::npos ? text.size() : end + 1;
        // Skipped lines count too, so the number matches what an editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The blank test comes first and also catches an empty line, for which front() would be
        // undefined.
        if (line.find_first_not_of(" \t") == std::string_view::npos ||
            (line.front() == '#' && line.substr(0, kHttpOnlyPrefix.size()) != kHttpOnlyPrefix)) {
            continue;
        }
        XHSTRU_COOKIE cookie;
        std::string why;
        // The browser takes cookies as JSON text, which must be UTF-8.
        if (XH_Utf16ToUtf8(XH_Utf8ToUtf16(line)) != line) {
            *error = "line " + std::to_string(number) + " is not UTF-8 text";
            return false;
        }
        if (!ParseLine(line, &cookie, &why)) {
            *error = "line " + std::to_string(number) + " " + why;
            return false;
        }
        parsed.push_back(std::move(cookie));
    }
    *cookies = std::move(parsed);
    return true;
}
