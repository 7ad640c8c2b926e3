// Measuring and capturing the loaded page of a run.

#include <algorithm>
#include <chrono>
#include <string>

#include "app/text.h"
#include "app/trace.h"
#include "engine/browser/browser_page.h"
#include "engine/browser/browser_result.h"
#include "engine/browser/capture_image.h"
#include "engine/browser/lazy_content.h"
#include "engine/browser/page_controls.h"
#include "engine/event_sink.h"
#include "engine/host_window.h"
#include "imaging/saver.h"
#include "settings/setting_values.h"

namespace {

// The pause before every measurement of the page: scripts and images that
// the load event did not wait for get a moment to settle. The quiet settle
// ends it as soon as the page is quiet, and never later.
constexpr std::chrono::milliseconds kSettle{1000};

// Lets the page settle after its load, by the run's choice: the whole pause,
// or until the page is quiet. False when the run was stopped or ran out of
// time meanwhile.
bool Settle(CXH_BrowserPage* page, const XHSTRU_CONVERT_ITEM& item,
            const XHSTRU_CALL_BOUNDS& bounds) {
    if (item.uiSettle != XH_SETTLE_QUIET) {
        return XH_PauseWithin(kSettle, &bounds);
    }
    const auto start = std::chrono::steady_clock::now();
    const int result = page->SettleQuietly(kSettle);
    if (result == XH_BROWSER_OK) {
        return true;
    }
    if (result == XH_BROWSER_E_ABANDONED) {
        return false;
    }
    // A page that cannot say whether it is quiet gets the rest of the pause;
    // the measurement after it finds out whether the page can be asked at
    // all.
    XH_Trace("[ENGINE] the page cannot say whether it is quiet: %s\r\n",
             XH_BrowserResultText(result));
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return XH_PauseWithin(kSettle - std::min(spent, kSettle), &bounds);
}

// Writes the task's capture to its output file. The capture moves into the
// saver's request for the save and back into the task afterwards, also when
// the save fails.
int SaveTaskImage(XHSTRU_CONVERT_ITEM* item) {
    XHSTRU_SAVE_REQUEST request;
    request.pCapture.reset(item->hBitmap.exchange(nullptr));
    request.lFullWidth = item->lFullWidth;
    request.lFullHeight = item->lFullHeight;
    request.rcClip = item->rcClip;
    request.uiResizeWidth = item->uiResizeWidth;
    request.uiResizeHeight = item->uiResizeHeight;
    request.bIsRatioWidth = item->bIsRatioWidth;
    request.lTimestamp = item->lTimestamp;
    request.uiJpegQuality = item->uiJpegQuality;
    request.tcpSaveFile = item->tcpSaveFile;
    request.uiFormat = XH_ImageFormatOfFile(item->tcpSaveFile);
    const int result = XHAPI_SaveImage(&request);
    XH_SetTaskBitmap(item, request.pCapture.release());
    if (result != XH_SAVE_OK) {
        XH_SetTaskError(item, "image not saved: " + XH_U8(request.tcpError));
    }
    return result;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The moment a step before the capture must end: its own limit, and never
// more than half of what is left of the run's time, so the capture itself
// still fits into the time-out.
std::chrono::steady_clock::time_point StepEnd(std::chrono::milliseconds limit,
                                              const XHSTRU_CALL_BOUNDS& bounds) {
    const auto now = std::chrono::steady_clock::now();
    auto end = now + limit;
    if (bounds.tmDeadline != std::chrono::steady_clock::time_point::max()) {
        end = std::min(end, now + (bounds.tmDeadline - now) / 2);
    }
    return end;
}

// Brings the page to what the picture should show: content that loads when
// it comes into view loaded (when the run asks for it), then the fonts and
// the images it has started arrived. Neither step stops the capture: a page
// that keeps something back is drawn as it stands.
void PreparePage(CXH_BrowserPage* page, XHSTRU_CONVERT_ITEM* item,
                 const XHSTRU_CALL_BOUNDS& bounds) {
    XHSTRU_RUN_TIMES& times = item->zRunTimes;
    if (item->bLoadLazy && item->bEnableJS) {
        // Pages without scripts load no image lazily: the browser loads
        // lazy images at once when scripts are off.
        const auto start = std::chrono::steady_clock::now();
        XHSTRU_LAZY_RESULT lazy;
        int result =
            XH_LoadLazyContent(*page, XH_MAX_PAGE_SIDE, StepEnd(XH_LAZY_LIMIT, bounds), &lazy);
        times.dLazy = SecondsSince(start);
        XH_TraceLevel(3, "[ENGINE] lazy content: %d made eager, %d scroll steps%s (%s)\r\n",
                      lazy.iEager, lazy.iSteps, lazy.bDone ? "" : ", not to the end",
                      XH_BrowserResultText(result));
    }
    const auto start = std::chrono::steady_clock::now();
    int32_t pending = 0;
    int result = XH_WaitForPageReady(*page, StepEnd(XH_READY_LIMIT, bounds), &pending);
    times.dReady = SecondsSince(start);
    if (result != XH_BROWSER_OK || pending != 0) {
        XH_TraceLevel(2, "[ENGINE] drawn with %d fonts and images still loading (%s)\r\n", pending,
                      XH_BrowserResultText(result));
    }
}

// What the report and the window tell about the page besides its picture.
void ReadDocumentInfo(CXH_BrowserPage* page, XHSTRU_CONVERT_ITEM* item) {
    XHSTRU_DOCUMENT_INFO info;
    if (page->GetDocumentInfo(&info) != XH_BROWSER_OK) {
        return;
    }
    item->iHttpStatus = info.iHttpStatus;
    item->tcpFinalURL = XH_Utf8ToUtf16(info.tcpURL);
    item->tcpTitle = XH_Utf8ToUtf16(info.tcpTitle);
}

}  // namespace

void CMain::AddUserStyle() {
    // Before the pause, so the page has settled with the style in place
    // when it is measured. A document that has the style keeps it.
    int result = m_pPage->AddStyle();
    if (result != XH_BROWSER_OK) {
        XH_Trace("[ENGINE] the style sheet was not added: %s\r\n", XH_BrowserResultText(result));
    }
}

bool CMain::SaveSnapshot(const XHSTRU_PAGE_EVENT& document, bool fromInvoke) {
    // Only the top-level document is captured; a frame's completion is not
    // the page's and costs the run nothing (a frame that reloads all the
    // time would otherwise hold the run up a second per load).
    if (!m_pPage || !IsWindow() || IsClosing() || !document.bMainFrame) {
        return false;
    }
    XHSTRU_RUN_TIMES& times = m_pItem->zRunTimes;
    AddUserStyle();
    const Clock::time_point pausing = Clock::now();
    const bool paused = Settle(m_pPage.get(), *m_pItem, m_zBounds);
    times.dSettle += std::chrono::duration<double>(Clock::now() - pausing).count();
    if (!paused) {
        // Stopped or out of time during the pause.
        m_pEventSink->CheckStopAndTimeout();
        return false;
    }

    // A delayed capture prepares the page once its delay is over.
    XHSTRU_CONVERT_ITEM* item = m_pItem;
    const bool delaying = item->uiDelayTime != 0 && fromInvoke;
    if (!delaying) {
        PreparePage(m_pPage.get(), item, m_zBounds);
        if (m_pEventSink->CheckStopAndTimeout()) {
            return false;
        }
    }

    XHSTRU_SCROLL_SIZES sizes;
    int result = m_pPage->GetScrollSizes(&sizes);
    if (result != XH_BROWSER_OK) {
        XH_Trace("[ENGINE] the page cannot be measured: %s\r\n", XH_BrowserResultText(result));
        m_pEventSink->CheckStopAndTimeout();
        return false;
    }

    // The body's scroll width leaves out the body's margins in standards
    // mode, so the root's width counts as well: a standards page in a
    // 1024-pixel browser is 1024 pixels wide, not 1008.
    int32_t width = std::max(sizes.lBodyWidth, sizes.lRootWidth);
    int32_t height = std::max(sizes.lRootHeight, sizes.lBodyHeight);
    if (height <= static_cast<int32_t>(item->uiBrowserHeight)) {
        height = static_cast<int32_t>(item->uiBrowserHeight);
    }
    // The limit holds for the picture's pixels: drawn at a higher density,
    // less of the page fits. The page's size is kept in CSS pixels for the
    // capture, the task's in the picture's pixels.
    const int32_t limit = static_cast<int32_t>(XH_MAX_PAGE_SIDE / m_dScale);
    m_lCaptureWidth = std::min(width, limit);
    m_lCaptureHeight = std::min(height, limit);
    item->lFullWidth = XH_DevicePixels(m_lCaptureWidth, m_dScale);
    item->lFullHeight = XH_DevicePixels(m_lCaptureHeight, m_dScale);
    item->bTruncated = width > limit || height > limit;

    if (delaying) {
        // Measured again when the timer fires; a later completion of the
        // page restarts the full delay.
        m_tcpPendingFrame = document.tcpFrameId;
        m_bPendingMainFrame = document.bMainFrame;
        m_loop.SetTimer(XH_TIMER_DELAYED_CAPTURE, item->uiDelayTime);
        m_tDelayArmed = Clock::now();
        return false;
    }

    ReadDocumentInfo(m_pPage.get(), item);
    if (m_pPage->HasCredentials() && item->iHttpStatus == 401) {
        // A picture of the server's refusal is not a picture of the page.
        XH_Trace("[ENGINE] the server refused the credentials of the address\r\n");
        XH_SetTaskError(item, XH_AUTH_REFUSED);
        PostMessage(XH_WM_CLOSE);
        return false;
    }
    bool captured = false;
    XH_HBITMAP bitmap = nullptr;
    XH_SetTaskBitmap(item, nullptr);
    std::string png;
    result = m_pPage->CapturePng(m_lCaptureWidth, m_lCaptureHeight, &png, &times.dScreenshot);
    if (result == XH_BROWSER_OK) {
        // The picture is in hand: the page goes now, and the browser frees
        // its memory while the picture is decoded and saved. The run takes
        // the browser's answer when it ends.
        const Clock::time_point closing = Clock::now();
        m_pPage->StartClose();
        times.dClose = std::chrono::duration<double>(Clock::now() - closing).count();
        const Clock::time_point decoding = Clock::now();
        result = XH_DecodePngToBitmap(reinterpret_cast<const uint8_t*>(png.data()), png.size(),
                                      item->lFullWidth, item->lFullHeight, &bitmap);
        std::string().swap(png);
        times.dDecode = std::chrono::duration<double>(Clock::now() - decoding).count();
    }
    if (result != XH_BROWSER_OK || !bitmap) {
        XH_Trace("[ENGINE] the page cannot be captured (%dx%d): %s\r\n", item->lFullWidth,
                 item->lFullHeight, XH_BrowserResultText(result));
        if (!m_pEventSink->CheckStopAndTimeout()) {
            XH_SetTaskError(item,
                            std::string("page not captured: ") + XH_BrowserResultText(result));
        }
    } else {
        XH_SetTaskBitmap(item, bitmap);
        captured = true;
        if (item->uiTaskFlags & XH_TASK_SAVE_IMAGE) {
            const Clock::time_point saving = Clock::now();
            int saved = SaveTaskImage(item);
            times.dSave = std::chrono::duration<double>(Clock::now() - saving).count();
            if (saved != 0) {
                // An image that was not written is not a completed run.
                XH_Trace("[ENGINE] the image was not saved (result %d)\r\n", saved);
                XH_SetTaskBitmap(item, nullptr);
            }
        }
        item->uiImageWidth = static_cast<uint32_t>(item->lFullWidth);
        item->uiImageHeight = static_cast<uint32_t>(item->lFullHeight);
        m_bCaptured = item->hBitmap.load() != nullptr;
    }
    PostMessage(XH_WM_CLOSE);
    return captured;
}
