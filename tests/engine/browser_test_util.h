// Helpers shared by the tests that drive the real browser.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/browser/browser_page.h"
#include "imaging/bitmap_handle.h"

// Collects the page's events until one of `type` arrives (true) or the
// limit passes (false). Dialogs are answered with "OK" on the way, as the
// host object's closer would, so pages with dialogs go on loading.
inline bool WaitForEvent(CXH_BrowserPage& page, uint32_t type,
                         std::vector<XHSTRU_PAGE_EVENT>* seen = nullptr,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        XHSTRU_PAGE_EVENT event;
        if (left.count() <= 0 || !page.WaitEvent(&event, left)) {
            return false;
        }
        if (event.uiType == XH_PAGEEVENT_DIALOG_OPENING && !event.bAnswered) {
            page.HandleDialog(true);
        }
        bool match =
            event.uiType == type && (type != XH_PAGEEVENT_FRAME_COMPLETED || event.bMainFrame);
        if (seen) {
            seen->push_back(event);
        }
        if (match) {
            return true;
        }
    }
}

// Every event that arrives within the time given.
inline std::vector<XHSTRU_PAGE_EVENT> DrainEvents(CXH_BrowserPage& page,
                                                  std::chrono::milliseconds limit) {
    std::vector<XHSTRU_PAGE_EVENT> events;
    auto deadline = std::chrono::steady_clock::now() + limit;
    XHSTRU_PAGE_EVENT event;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !page.WaitEvent(&event, left)) {
            return events;
        }
        events.push_back(event);
    }
}

// The colour of a pixel of a 32-bit bitmap as 0xRRGGBB, y counted from the
// top of the picture.
inline uint32_t PixelAt(XH_HBITMAP bitmap, int32_t x, int32_t y) {
    const uint8_t* p = XH_BitmapRow(bitmap, y) + static_cast<size_t>(x) * 4;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// Deletes a bitmap at the end of a scope.
struct BitmapGuard {
    XH_HBITMAP bitmap = nullptr;
    ~BitmapGuard() { XH_DeleteBitmap(bitmap); }
};
