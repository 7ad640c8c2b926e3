// What the settings may hold, each fact written once: the browser sizes and
// the ranges the options accept. The scheduler, the batch program's options
// and the options pages read them here.
#pragma once

#include <cstdint>

// Browser sizes (zBrowser uiSize): modes 0 to 3 are the presets below, mode 4
// the user's own width and height, mode 5 the automatic choice, which
// browses at the 1024 x 768 preset as any unknown mode does.
struct XHSTRU_BROWSER_PRESET {
    uint32_t uiWidth;
    uint32_t uiHeight;
};
inline constexpr uint32_t XH_BROWSER_PRESET_COUNT = 4;
inline constexpr XHSTRU_BROWSER_PRESET XH_BROWSER_PRESETS[XH_BROWSER_PRESET_COUNT] = {
    {800, 600}, {1024, 768}, {1280, 960}, {1920, 1440}};
inline constexpr uint32_t XH_BROWSER_SIZE_USER = 4;
inline constexpr uint32_t XH_BROWSER_SIZE_AUTO = 5;
inline constexpr uint32_t XH_BROWSER_SIZE_FALLBACK_PRESET = 1;

// Tasks converted at the same time (zConvert uiMaxThreads).
inline constexpr uint32_t XH_MIN_THREADS = 1;
inline constexpr uint32_t XH_MAX_THREADS = 10;

// How a run settles between its page's load and the measurement (zConvert
// uiSettle): a fixed pause of one second, or until the page is quiet (no
// request in flight, fonts loaded, the layout still over two frames), one
// second at most. Any other value is the fixed pause.
inline constexpr uint32_t XH_SETTLE_FIXED = 0;
inline constexpr uint32_t XH_SETTLE_QUIET = 1;

// The largest width or height in pixels the options take for the image and
// for the browser (the smallest is 1).
inline constexpr uint32_t XH_MAX_SIZE_SETTING = 10000;

// Local browser processes at most (zRemote uiLocalBrowsers): one browser
// serves up to four runs, so three cover the largest number of tasks at
// once; 0 leaves every run to remote browsers.
inline constexpr uint32_t XH_LOCAL_BROWSERS_DEFAULT = 3;
inline constexpr uint32_t XH_MAX_LOCAL_BROWSERS = XH_MAX_THREADS;
// Remote browser endpoints the configuration file holds (zRemote
// tcaEndpoint.0 and on).
inline constexpr uint32_t XH_MAX_BROWSER_ENDPOINTS = 8;
