// Content that a page loads only when it comes into view, loaded before the
// picture is taken; and the wait until what the page has started to load
// (its fonts, its images) has arrived.
//
// A capture draws the whole page in one pass without moving it, so nothing
// below the window ever comes into view: native lazy images and frames stay
// empty, and so do the images that an IntersectionObserver or a scroll or
// resize handler would fill in. The lazy step
//  - turns lazy images and frames eager, which loads them without moving
//    the page (cheap, and enough for most pages);
//  - where the page watches the window (observers, scroll or resize
//    handlers, which a script installed before the page's own ones
//    counts), steps the scroll position down one window at a time, two
//    frames each, so every part of the page is in view once; a page that
//    grows as it is scrolled (a feed) is followed until it stops growing or
//    reaches the side limit;
//  - returns to the top, so the page is drawn as it stands there (a sticky
//    header at its place, fixed elements once).
// The window keeps its size throughout, so sections sized by the window
// (100vh) keep their height.
#pragma once

#include <chrono>
#include <cstdint>

class CXH_BrowserPage;

// Installed before the navigation (Page.addScriptToEvaluateOnNewDocument):
// counts the page's observed elements and its window scroll and resize
// handlers, which tell the lazy step whether it has to scroll.
extern const char* const XH_LAZY_WATCH_SCRIPT;

struct XHSTRU_LAZY_RESULT {
    int32_t iEager = 0;  // lazy images and frames made eager
    int32_t iSteps = 0;  // scroll steps taken
    bool bDone = false;  // the page was followed to its end or to the limit
};

// How long the lazy step and the wait for fonts and images may take at most
// on their own (the run's time-out may leave them less).
inline constexpr std::chrono::milliseconds XH_LAZY_LIMIT{20000};
inline constexpr std::chrono::milliseconds XH_READY_LIMIT{10000};

// Loads the page's lazy content, scrolling no further down than maxSide
// pixels, and leaves the page scrolled to the top. Ends by `until` (the
// page is then returned to the top as far as it was followed).
int XH_LoadLazyContent(CXH_BrowserPage& page, int32_t maxSide,
                       std::chrono::steady_clock::time_point until, XHSTRU_LAZY_RESULT* result);

// Waits until the page's fonts have loaded and every image that has started
// loading has arrived or failed (images still waiting to come into view do
// not count), and the frames of its own origin have loaded; at most
// until `until`. *pending, when given, receives what was still loading
// when the wait ended (0 when everything arrived).
int XH_WaitForPageReady(CXH_BrowserPage& page, std::chrono::steady_clock::time_point until,
                        int32_t* pending = nullptr);
