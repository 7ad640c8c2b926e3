// What a run adds to its page beyond the address: another user agent, request
// headers and cookies, a style sheet and a script of the user's own, the
// device pixel density, and the colour scheme and media the page is laid out
// for.
//
// Header values, cookies and the credentials of an address are secrets: they
// travel to the browser and to the servers they belong to, and nowhere else
// (no trace line, message or report holds them).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

// One cookie of a cookies.txt file.
struct XHSTRU_COOKIE {
    std::string tcpDomain;     // a host name, without the leading "." of the file
    bool bSubdomains = false;  // sent to the domain's subdomains too
    std::string tcpPath = "/";
    bool bSecure = false;    // sent over https only
    bool bHttpOnly = false;  // hidden from the page's scripts
    int64_t tmExpires = 0;   // seconds since 1970; 0 for a session cookie
    std::string tcpName;
    std::string tcpValue;
};

struct XHSTRU_PAGE_CONTROLS {
    std::string tcpUserAgent;  // empty: the browser's own
    // Extra request headers (name, value), sent to the address's own site
    // only: a secret meant for one server must not go to every other server
    // the page loads something from.
    std::vector<std::pair<std::string, std::string>> zHeaders;
    // Each goes only to the domain it names.
    std::vector<XHSTRU_COOKIE> zCookies;
    // Added to the page before it is measured (the user's style sheet with
    // the rules that hide and remove elements).
    std::string tcpStyle;
    // Run in every document of the page before its own scripts, when scripts
    // run at all.
    std::string tcpScript;
    // Device pixels per CSS pixel: the picture of a page is this many times
    // larger, drawn sharp at that density.
    double dScale = 1;
    uint32_t uiColorScheme = 0;  // XH_COLOR_SCHEME_*: 0 leaves the page's own
    uint32_t uiMedia = 0;        // XH_MEDIA_*: 0 screen, 1 print

    bool ChangesRequests() const { return !zHeaders.empty(); }
};

// The cookies as Storage.setCookies takes them: a domain cookie for a domain
// that includes its subdomains, otherwise a cookie of that host alone.
// Expired cookies are left out (now: seconds since 1970).
nlohmann::json XH_CookieParams(const std::vector<XHSTRU_COOKIE>& cookies, int64_t now);

// Emulation.setEmulatedMedia's parameters; null when the page is left as it is.
nlohmann::json XH_EmulatedMediaParams(uint32_t colorScheme, uint32_t media);

// An expression that adds the style sheet to the document once (a document
// that has it keeps it), also while the page's own scripts are disabled.
std::string XH_AddStyleExpression(const std::string& css);

// The size in device pixels of `css` CSS pixels drawn at `scale`, as the
// browser rounds a capture: whole pixels, rounded up.
int32_t XH_DevicePixels(int32_t css, double scale);
