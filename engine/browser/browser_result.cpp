#include "engine/browser/browser_result.h"

const char* XH_BrowserResultText(int result) {
    switch (result) {
        case XH_BROWSER_OK:
            return "ok";
        case XH_BROWSER_E_LAUNCH:
            return "browser not started";
        case XH_BROWSER_E_CLOSED:
            return "browser gone";
        case XH_BROWSER_E_TIMEOUT:
            return "timeout";
        case XH_BROWSER_E_PROTOCOL:
            return "refused by the browser";
        case XH_BROWSER_E_REPLY:
            return "unexpected reply";
        case XH_BROWSER_E_SCRIPT:
            return "script error";
        case XH_BROWSER_E_IMAGE:
            return "bad image";
        case XH_BROWSER_E_MEMORY:
            return "out of memory";
        case XH_BROWSER_E_ARGUMENT:
            return "invalid call";
        case XH_BROWSER_E_NO_BODY:
            return "no body";
        case XH_BROWSER_E_ABANDONED:
            return "abandoned";
        case XH_BROWSER_E_LOST:
            return "browser lost";
        case XH_BROWSER_E_UNREACHABLE:
            return "no browser reachable";
        default:
            return "unknown";
    }
}
