// Feeds arbitrary bytes to the readers of the page settings' files and
// entries: a cookies.txt file, a header entry, a selector list and a
// selector file.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/browser/cookie_file.h"
#include "engine/page_setup.h"

namespace {

bool HasLineBreakOrControl(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // A cookie that was read can travel in a cookie header as it is.
    std::vector<XHSTRU_COOKIE> cookies;
    std::string error;
    if (XH_ParseCookieFile(bytes, &cookies, &error)) {
        for (const XHSTRU_COOKIE& cookie : cookies) {
            if (cookie.tcpDomain.empty() || cookie.tcpName.empty() ||
                cookie.tcpValue.find(';') != std::string::npos ||
                HasLineBreakOrControl(cookie.tcpValue) || cookie.tcpPath.empty() ||
                cookie.tcpPath[0] != '/') {
                __builtin_trap();
            }
        }
        XH_CookieParams(cookies, 0).dump();
    }

    // A header that was read cannot end its line early.
    XHSTRU_HEADER_ENTRY header;
    if (XH_ParseHeaderEntry(bytes, &header, &error) &&
        (header.tcpName.empty() || header.tcpValue.find_first_of("\r\n") != std::string::npos)) {
        __builtin_trap();
    }

    // Selectors come back trimmed and never empty.
    for (const auto& list : {XH_SplitSelectorList(bytes), XH_SelectorFileLines(bytes)}) {
        for (const std::string& selector : list) {
            if (selector.empty() || selector.front() == ' ' || selector.back() == ' ') {
                __builtin_trap();
            }
        }
        XH_HideRemoveStyle(list, list);
    }
    return 0;
}
