// The host object of one run. It lives on its worker thread for the length of
// the run, owns the run's browser page and event sink, and runs the thread's
// message loop: browser events, the popup closer (timer 1), the delayed
// capture (timer 2), the heartbeat (timer 3), posted close and destroy. The
// object is "created" and "destroyed" like a window, and destroying it ends
// the loop, so a close posted from any thread ends the run where it stands.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/browser/call_bounds.h"
#include "engine/event_loop.h"
#include "engine/event_sink.h"
#include "engine/task_item.h"

class CXH_BrowserPage;
class CXH_BrowserPool;
struct XHSTRU_PAGE_EVENT;

// Messages and timers of the host object.
enum : uint32_t {
    XH_WM_BROWSER_EVENT = 0x8001,  // the page has queued events
};
enum : uintptr_t {
    XH_TIMER_POPUP_CLOSER = 1,  // answers the page's dialogs
    XH_TIMER_DELAYED_CAPTURE = 2,
    XH_TIMER_HEARTBEAT = 3,  // stop and time-out checks while the page is silent
};
inline constexpr uint32_t XH_POPUP_CLOSER_MS = 3000;
inline constexpr uint32_t XH_HEARTBEAT_MS = 250;
// Pages larger than this in either direction are cut to it.
inline constexpr int32_t XH_MAX_PAGE_SIDE = 30000;

class CMain {
public:
    using Clock = std::chrono::steady_clock;

    CMain(XHSTRU_CONVERT_ITEM* item, CXH_BrowserPool* pool);
    ~CMain();
    CMain(const CMain&) = delete;
    CMain& operator=(const CMain&) = delete;

    // Creates the "window": runs OnCreate, which sets m_bInit once the page
    // is open and navigating. The run's time-out counts from the task's
    // tmTimeStart, set before.
    void Create();
    // Destroys the window (OnDestroy) if it exists.
    void DestroyWindow();
    // True from Create until the window is destroyed. Any thread.
    bool IsWindow() const { return m_bWindow.load(); }
    // Queues a message for the loop. Any thread; dropped once the loop ended.
    // Once a close or destroy is posted the run takes no further browser
    // events: it ends through that message.
    void PostMessage(uint32_t message);
    // True once a close or destroy has been posted. Any thread.
    bool IsClosing() const { return m_bClosing.load(); }
    // Gets and dispatches messages until the quit message of OnDestroy.
    void RunMessageLoop();

    // Measures the page and captures it (see capture.cpp). Called for a
    // completed document with fromInvoke true, and by the delay timer with
    // fromInvoke false. True when a bitmap was made and the run may close.
    bool SaveSnapshot(const XHSTRU_PAGE_EVENT& document, bool fromInvoke);

    // The bounds of the run's browser calls and pauses: its time-out and its
    // stop request.
    const XHSTRU_CALL_BOUNDS& GetBounds() const { return m_zBounds; }
    // True once the run's time-out has passed. Any thread.
    bool IsPastDeadline() const { return Clock::now() >= m_zBounds.tmDeadline; }

    XHSTRU_CONVERT_ITEM* m_pItem;  // the task of this run; not owned
    std::unique_ptr<CXH_BrowserPage>
        m_pPage;           // the browser; null before creation and after destruction
    bool m_bInit = false;  // true once OnCreate set up the browser
    std::unique_ptr<CEventSink> m_pEventSink;  // the event sink and download options
    std::string m_tcpPendingFrame;             // the document of a pending delayed capture
    bool m_bPendingMainFrame = false;
    // The capture made the image and posted its close: the run completed,
    // whatever arrives before the close is handled.
    bool m_bCaptured = false;
    // The run's browser went away before the capture (it died, was killed,
    // or its connection dropped): the run need not have failed on its page
    // and may go again on another browser.
    bool m_bConnectionLost = false;
    // Device pixels per CSS pixel of the run's picture.
    double m_dScale = 1;
    // The part of the page the capture takes, in CSS pixels.
    int32_t m_lCaptureWidth = 0;
    int32_t m_lCaptureHeight = 0;

private:
    void ProcessWindowMessage(const XHSTRU_MSG& msg);
    void OnCreate();
    void OnDestroy();
    void OnTimer(uintptr_t id);
    void OnBrowserEvents();
    void ClosePopups();
    // Closes the run's page: its context goes with every window in it, and
    // no event of it reaches this object afterwards. Once the picture is in
    // hand, or when the run ends.
    void ReleasePage();
    // Adds the user's style sheet (and the hide and remove rules) to the
    // completed document.
    void AddUserStyle();

    CXH_BrowserPool* m_pPool;
    CXH_EventLoop m_loop;
    Clock::time_point m_tNavigate;    // when the navigation was asked for
    bool m_bLoaded = false;           // the top-level document has completed once
    Clock::time_point m_tDelayArmed;  // when the delay timer was last set
    std::atomic<bool> m_bWindow{false};
    std::atomic<bool> m_bClosing{false};
    XHSTRU_CALL_BOUNDS m_zBounds;
    bool m_bDialogPending = false;
};
