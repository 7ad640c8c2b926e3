#include "engine/browser/page_controls.h"

#include <cmath>

#include "settings/setting_values.h"

nlohmann::json XH_CookieParams(const std::vector<XHSTRU_COOKIE>& cookies, int64_t now) {
    nlohmann::json list = nlohmann::json::array();
    for (const XHSTRU_COOKIE& cookie : cookies) {
        if (cookie.tmExpires != 0 && cookie.tmExpires <= now) {
            continue;
        }
        nlohmann::json param = {{"name", cookie.tcpName},
                                {"value", cookie.tcpValue},
                                {"path", cookie.tcpPath},
                                {"secure", cookie.bSecure},
                                {"httpOnly", cookie.bHttpOnly}};
        if (cookie.bSubdomains) {
            param["domain"] = "." + cookie.tcpDomain;
        } else {
            // Without a domain the browser makes a cookie of the address's
            // host alone, as the file asks.
            param["url"] = std::string(cookie.bSecure ? "https://" : "http://") + cookie.tcpDomain +
                           cookie.tcpPath;
        }
        if (cookie.tmExpires != 0) {
            param["expires"] = static_cast<double>(cookie.tmExpires);
        }
        list.push_back(std::move(param));
    }
    return list;
}

nlohmann::json XH_EmulatedMediaParams(uint32_t colorScheme, uint32_t media) {
    if (colorScheme != XH_COLOR_SCHEME_LIGHT && colorScheme != XH_COLOR_SCHEME_DARK &&
        media != XH_MEDIA_PRINT) {
        return nullptr;
    }
    nlohmann::json params = {{"media", media == XH_MEDIA_PRINT ? "print" : ""}};
    if (colorScheme == XH_COLOR_SCHEME_LIGHT || colorScheme == XH_COLOR_SCHEME_DARK) {
        params["features"] = {{{"name", "prefers-color-scheme"},
                               {"value", colorScheme == XH_COLOR_SCHEME_DARK ? "dark" : "light"}}};
    }
    return params;
}

std::string XH_AddStyleExpression(const std::string& css) {
    // The style goes in as a JSON string, so no text of the sheet can end
    // the expression early.
    const std::string text =
        nlohmann::json(css).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return "(() => { if (document.querySelector('style[data-pageloom]')) return true;"
           " const s = document.createElement('style'); s.setAttribute('data-pageloom', '');"
           " s.textContent = " +
           text + "; (document.head || document.documentElement).appendChild(s); return true; })()";
}

int32_t XH_DevicePixels(int32_t css, double scale) {
    return static_cast<int32_t>(std::ceil(static_cast<double>(css) * scale - 1e-9));
}
