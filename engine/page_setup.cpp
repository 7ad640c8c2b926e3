/*
 * Turns the page settings of a task into the controls a browser page is opened with.
 * XH_LoadPageControls is the main path: it parses the headers and fetches their values, reads the
 * named files, and merges the hide and remove lists into the style sheet. The helpers report
 * failure by returning false with a text in error, and the first failure ends the load.
 * XH_PageSettingsSnapshot stands apart and gives callers an unchanging shared copy of the
 * settings.
 */
#include "engine/page_setup.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/file_io.h"
#include "app/shell_paths.h"
#include "app/text.h"
#include "engine/browser/cookie_file.h"
#include "settings/setting_values.h"

namespace {

// Files the settings name are small; anything larger is a mistake (a page
// or a picture chosen by accident) and is not loaded into every run.
constexpr size_t kMaxFileBytes = 4 * 1024 * 1024;

std::string Trim(std::string_view text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    // A blank text has to leave here, since substr throws when its start is npos.
    if (start == std::string_view::npos) {
        return std::string();
    }
    size_t end = text.find_last_not_of(" \t\r\n");
    // end is the index of the last kept character, hence the + 1: " ab " has start 1 and end 2,
    // which makes a length of 2.
    return std::string(text.substr(start, end - start + 1));
}

// A header name is a token of the protocol.
bool IsHeaderName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        // The cast matters where char is signed: isalnum is undefined for negative values other
        // than EOF.
        if (!(std::isalnum(static_cast<unsigned char>(c)) ||
              std::strchr("!#$%&'*+-.^_`|~", c) != nullptr)) {
            return false;
        }
    }
    return true;
}

// Reads a file the settings name. False with "cannot read the <what> 'path':
// reason".
bool ReadNamedFile(const std::u16string& path, const char* what, std::string* bytes,
                   std::string* error) {
    const std::string native = XH_NativePath(path);
    // A failed read that leaves errno at 0 is reported as EIO, so the message does not end in
    // "Success".
    if (!XH_ReadFile(native, *bytes)) {
        *error = std::string("cannot read the ") + what + " '" + XH_U8(path) +
                 "': " + std::strerror(errno ? errno : EIO);
        return false;
    }
    // Tested after the read, so a large file is in memory for a moment. Exactly 4194304 bytes
    // still pass.
    if (bytes->size() > kMaxFileBytes) {
        *error = std::string("the ") + what + " '" + XH_U8(path) + "' is larger than 4 MB";
        return false;
    }
    return true;
}

bool ReadSelectorFile(const char16_t* path, const char* what, std::vector<std::string>* selectors,
                      std::string* error) {
    // No file named is no error. Otherwise the lines are added behind the selectors already in the
    // list.
    if (path[0] == 0) {
        return true;
    }
    std::string text;
    if (!ReadNamedFile(path, what, &text, error)) {
        return false;
    }
    for (std::string& selector : XH_SelectorFileLines(text)) {
        selectors->push_back(std::move(selector));
    }
    return true;
}

// XH_HideRemoveStyle pastes each selector in front of a rule body, so one that holds a brace or
// opens a comment would change the rules after it.
bool CheckSelectors(const std::vector<std::string>& selectors, std::string* error) {
    for (const std::string& selector : selectors) {
        if (!XH_IsPlainSelector(selector)) {
            *error = "'" + selector + "' is not a CSS selector";
            return false;
        }
    }
    return true;
}

}  // namespace

// The character after the name decides the form. "Accept: text/html" splits at index 6 and gives
// the value "text/html"; "X-Key value-env=TOKEN" splits at the blank and keeps the variable name
// TOKEN for XH_ReadHeaderValue. "Name:" is accepted with an empty value, but "Name : value" is
// refused, as a blank ends the name there. On failure header is left unchanged.
bool XH_ParseHeaderEntry(std::string_view entry, XHSTRU_HEADER_ENTRY* header, std::string* error) {
    std::string text = Trim(entry);
    XHSTRU_HEADER_ENTRY parsed;
    const size_t nameEnd = text.find_first_of(": \t");
    parsed.tcpName = text.substr(0, nameEnd);
    if (!IsHeaderName(parsed.tcpName)) {
        // The entry is not shown: it may hold a value.
        *error = "a header is 'Name: value', 'Name value-env=VARIABLE' or 'Name value-file=PATH'";
        return false;
    }
    const std::string shown = "header '" + parsed.tcpName + "'";
    const std::string rest = nameEnd == std::string::npos ? std::string() : text.substr(nameEnd);
    if (!rest.empty() && rest[0] == ':') {
        parsed.tcpValue = Trim(std::string_view(rest).substr(1));
    } else {
        const std::string source = Trim(rest);
        // rfind with position 0 tests for a prefix. The 10 is the length of "value-env=", and the
        // 11 further down that of "value-file=".
        if (source.rfind("value-env=", 0) == 0) {
            parsed.tcpValueEnv = source.substr(10);
            if (parsed.tcpValueEnv.empty()) {
                *error = shown + ": value-env= names no variable";
                return false;
            }
        } else if (source.rfind("value-file=", 0) == 0) {
            parsed.tcpValueFile = source.substr(11);
            if (parsed.tcpValueFile.empty()) {
                *error = shown + ": value-file= names no file";
                return false;
            }
        } else {
            *error = shown + " is not followed by ': value', value-env=VARIABLE or value-file=PATH";
            return false;
        }
    }
    // Trim has removed breaks at the ends, so this finds those inside the value. Values from a
    // variable or file are not known yet and are tested in XH_ReadHeaderValue.
    if (parsed.tcpValue.find_first_of("\r\n") != std::string::npos) {
        *error = shown + ": its value holds a line break";
        return false;
    }
    *header = std::move(parsed);
    return true;
}

// Fetches the value when a run needs it, so a changed variable or file counts from the next load.
// A variable that is set but empty gives an empty value, not an error.
bool XH_ReadHeaderValue(const XHSTRU_HEADER_ENTRY& header, std::string* value, std::string* error) {
    const std::string shown = "header '" + header.tcpName + "'";
    if (!header.tcpValueEnv.empty()) {
        const char* variable = std::getenv(header.tcpValueEnv.c_str());
        if (!variable) {
            *error = shown + ": the environment variable " + header.tcpValueEnv + " is not set";
            return false;
        }
        *value = Trim(variable);
    } else if (!header.tcpValueFile.empty()) {
        // Only the first line counts: "abc\r\nxyz" is cut to "abc\r" and trimmed to "abc".
        std::string bytes;
        if (!XH_ReadFile(header.tcpValueFile, bytes)) {
            *error = shown + ": cannot read the file " + header.tcpValueFile;
            return false;
        }
        *value = Trim(std::string_view(bytes).substr(0, bytes.find('\n')));
    } else {
        *value = header.tcpValue;
    }
    // A line break would end the header early and let the rest pass as
    // headers of its own.
    if (value->find_first_of("\r\n") != std::string::npos ||
        value->find('\0') != std::string::npos) {
        // Cleared so that a caller cannot go on with the refused text.
        value->clear();
        *error = shown + ": its value holds a line break";
        return false;
    }
    return true;
}

// Splits only at commas outside quotes, brackets and escapes: "a, b:is(c, d)" gives "a" and
// "b:is(c, d)". Empty parts are dropped.
std::vector<std::string> XH_SplitSelectorList(std::string_view list) {
    std::vector<std::string> selectors;
    int depth = 0;
    char quote = 0;
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i) {
        // One step past the end acts as a comma, which closes the last selector without code of
        // its own.
        const char c = i < list.size() ? list[i] : ',';
        if (quote) {
            if (c == '\\') {
                // The character after a backslash is skipped, so an escaped quote does not end the
                // string. Outside quotes the same step keeps an escaped comma from splitting.
                ++i;
            } else if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '\\') {
            ++i;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            std::string selector = Trim(list.substr(start, std::min(i, list.size()) - start));
            if (!selector.empty()) {
                selectors.push_back(std::move(selector));
            }
            start = i + 1;
        }
    }
    // A quote or bracket left open takes the rest of the list with it.
    if (start < list.size()) {
        std::string selector = Trim(list.substr(start));
        if (!selector.empty()) {
            selectors.push_back(std::move(selector));
        }
    }
    return selectors;
}

// Each line is one entry and is not split at commas, so "a, b" stays together. A line is skipped
// when it is blank or begins with a comment; a comment further along stays in the entry, and
// XH_IsPlainSelector then refuses it.
std::vector<std::string> XH_SelectorFileLines(std::string_view text) {
    std::vector<std::string> selectors;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line =
            Trim(text.substr(start, end == std::string_view::npos ? end : end - start));
        // The last line may lack its line feed; start then jumps to the end and stops the loop.
        start = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.rfind("/*", 0) != 0) {
            selectors.push_back(std::move(line));
        }
    }
    return selectors;
}

// Not a check of CSS syntax: "div >" passes. It refuses only what could break out of the rule
// built around the selector.
bool XH_IsPlainSelector(std::string_view selector) {
    return !selector.empty() && selector.find_first_of("{}") == std::string_view::npos &&
           selector.find("/*") == std::string_view::npos;
}

// A hidden element keeps its space in the layout, a removed one gives it up. Every entry gets a
// rule of its own because a browser discards a whole rule over one invalid selector, and the other
// entries must survive that.
std::string XH_HideRemoveStyle(const std::vector<std::string>& hide,
                               const std::vector<std::string>& remove) {
    std::string style;
    for (const std::string& selector : hide) {
        style += selector + " { visibility: hidden !important; }\n";
    }
    for (const std::string& selector : remove) {
        style += selector + " { display: none !important; }\n";
    }
    return style;
}

// Only listed percentages count; a listed 150 would give 1.5, and any unlisted value falls back to
// 1.
double XH_PageScale(uint32_t percent) {
    for (uint32_t offered : XH_PAGE_SCALES) {
        if (percent == offered) {
            return percent / 100.0;
        }
    }
    return 1;
}

bool XH_LoadPageControls(const XHSTRU_PAGE_SETTINGS& s, XHSTRU_PAGE_CONTROLS* controls,
                         std::string* error) {
    // Everything is gathered here and moved out at the end, so a failure leaves the caller's
    // controls as they were.
    XHSTRU_PAGE_CONTROLS made;
    made.tcpUserAgent = Trim(XH_U8(s.tcaUserAgent));
    if (made.tcpUserAgent.find_first_of("\r\n") != std::string::npos) {
        *error = "the user agent holds a line break";
        return false;
    }
    for (const auto& entry : s.tcaHeader) {
        // Unused header slots are empty. The others are added in order, and two with the same name
        // both stay.
        if (entry[0] == 0) {
            continue;
        }
        XHSTRU_HEADER_ENTRY header;
        std::string value;
        if (!XH_ParseHeaderEntry(XH_U8(entry), &header, error) ||
            !XH_ReadHeaderValue(header, &value, error)) {
            return false;
        }
        made.zHeaders.emplace_back(header.tcpName, std::move(value));
    }
    if (s.tcaCookieFile[0] != 0) {
        std::string text;
        std::string why;
        if (!ReadNamedFile(s.tcaCookieFile, "cookies file", &text, error)) {
            return false;
        }
        // The parser's reason goes into why first, so that the file's name can be put in front of
        // it.
        if (!XH_ParseCookieFile(text, &made.zCookies, &why)) {
            *error = "cookies file '" + XH_U8(s.tcaCookieFile) + "': " + why;
            return false;
        }
    }
    if (s.tcaStyleFile[0] != 0 &&
        !ReadNamedFile(s.tcaStyleFile, "style sheet", &made.tcpStyle, error)) {
        return false;
    }
    if (s.tcaScriptFile[0] != 0 &&
        !ReadNamedFile(s.tcaScriptFile, "script", &made.tcpScript, error)) {
        return false;
    }
    std::vector<std::string> hide = XH_SplitSelectorList(XH_U8(s.tcaHide));
    std::vector<std::string> remove = XH_SplitSelectorList(XH_U8(s.tcaRemove));
    // The files are read before the checks, so selectors from the settings and from the files pass
    // the same test. The chain stops at the first failure and keeps its error text.
    if (!ReadSelectorFile(s.tcaHideFile, "hide list", &hide, error) ||
        !ReadSelectorFile(s.tcaRemoveFile, "remove list", &remove, error) ||
        !CheckSelectors(hide, error) || !CheckSelectors(remove, error)) {
        return false;
    }
    if (!hide.empty() || !remove.empty()) {
        // After the user's sheet, so that its rules cannot show again what
        // the lists hide.
        if (!made.tcpStyle.empty() && made.tcpStyle.back() != '\n') {
            made.tcpStyle += '\n';
        }
        made.tcpStyle += XH_HideRemoveStyle(hide, remove);
    }
    made.dScale = XH_PageScale(s.uiScale);
    made.uiColorScheme = s.uiColorScheme;
    made.uiMedia = s.uiMedia;
    *controls = std::move(made);
    return true;
}

// Tasks started under the same settings share one copy, and a change makes a new one while running
// tasks keep theirs alive through their own pointers. The comparison is by bytes, so a difference
// in padding or behind a text's end costs an extra copy but never returns wrong settings.
std::shared_ptr<const XHSTRU_PAGE_SETTINGS> XH_PageSettingsSnapshot(
    const XHSTRU_PAGE_SETTINGS& settings) {
    static std::mutex mutex;
    static std::shared_ptr<const XHSTRU_PAGE_SETTINGS> last;
    // Both the comparison and the replacement of the shared pointer need the lock when several
    // threads ask at once.
    std::lock_guard<std::mutex> lock(mutex);
    if (!last || std::memcmp(last.get(), &settings, sizeof settings) != 0) {
        last = std::make_shared<const XHSTRU_PAGE_SETTINGS>(settings);
    }
    return last;
}
