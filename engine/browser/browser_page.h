// The page of one run: an isolated browser context with one page target of
// the run's browser size, and everything the run does with it.
//
// The run's owner (the host object on its worker thread) navigates, takes
// the events of its page from a queue, and asks for measurements and the
// capture. Events are queued on the browser connection's reader thread; the
// owner drains them on its own thread (PollEvent or WaitEvent) and may ask to
// be woken when one arrives (SetEventNotifier), for instance to post into
// its event loop.
//
// Closing the page (or destroying it) disposes the context, with every
// window and frame in it, on every path, and returns the run's place in the
// pool. The page may be destroyed while events for it are arriving: it
// unregisters first, and no notifier call or event reaches the owner after
// Close returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/browser/browser_lease.h"
#include "engine/browser/call_bounds.h"
#include "engine/browser/devtools_connection.h"
#include "engine/browser/page_controls.h"
#include "engine/browser/page_tracker.h"
#include "imaging/bitmap_handle.h"

class CXH_Browser;
class CXH_PageCore;

struct XHSTRU_PAGE_OPTIONS {
    uint32_t uiBrowserWidth = 1024;  // the page's viewport, which stays this size
    uint32_t uiBrowserHeight = 768;
    bool bEnableJS = true;  // false: the page's scripts do not run
    // User agent, headers, cookies, style, script, scale, colour scheme and
    // media of the run.
    XHSTRU_PAGE_CONTROLS zControls;
    // Content that loads when it comes into view is to be loaded before the
    // capture: the page is watched from its first script on (see
    // lazy_content.h).
    bool bLoadLazy = true;
    // Follow the page's requests, so SettleQuietly knows when none is in
    // flight.
    bool bWatchRequests = false;
    // The run's deadline and stop: no call of the page (nor the wait for a
    // browser to open it on) outlasts them.
    XHSTRU_CALL_BOUNDS zBounds;
};

// Scroll sizes of the document's body and root element.
struct XHSTRU_SCROLL_SIZES {
    int32_t lBodyWidth = 0;
    int32_t lBodyHeight = 0;
    int32_t lRootWidth = 0;
    int32_t lRootHeight = 0;
};

// What the page says about its main document.
struct XHSTRU_DOCUMENT_INFO {
    int32_t iHttpStatus = 0;  // of the response; 0 when there was none (a local file)
    std::string tcpURL;       // where the document ended up, after redirects
    std::string tcpTitle;
};

// Limits of the page's commands.
inline constexpr std::chrono::milliseconds XH_EVALUATE_LIMIT{10000};
// A navigation's reply that has not come by then is forgotten (no event:
// whether the run waits that long is its own time-out's decision).
inline constexpr std::chrono::milliseconds XH_NAVIGATE_REPLY_LIMIT{600000};
// A capture of 1024 x 30000 pixels takes about 2.5 s; heavy pages longer.
inline constexpr std::chrono::milliseconds XH_CAPTURE_LIMIT{60000};
// How long closing a page waits for the browser to dispose of it. Disposing
// takes a few milliseconds; a browser that takes longer is not waited for
// (the run is over, and the browser goes on disposing), but checked.
inline constexpr std::chrono::milliseconds XH_DISPOSE_WAIT{500};

class CXH_BrowserPage {
public:
    // Creates the context and the page on the browser and attaches to it.
    // The lease, when given, is the run's place in the pool; it is returned
    // when the page closes. nullptr with *result set on failure (nothing is
    // left behind in the browser).
    static std::unique_ptr<CXH_BrowserPage> Open(std::shared_ptr<CXH_Browser> browser,
                                                 const XHSTRU_PAGE_OPTIONS& options, int* result,
                                                 std::unique_ptr<CXH_BrowserLease> lease = nullptr);
    ~CXH_BrowserPage();
    CXH_BrowserPage(const CXH_BrowserPage&) = delete;
    CXH_BrowserPage& operator=(const CXH_BrowserPage&) = delete;

    // Starts loading an address (or a local path, which becomes a file
    // address). Returns at once; the outcome arrives as events: the frames'
    // completions, NAVIGATION_FAILED, or AUTH_REFUSED when the server refuses
    // the credentials of the address. The credentials are given to the
    // address's own site whenever it asks, and the run's headers go with each
    // request to it; the page's own address holds neither.
    int Navigate(std::u16string_view address);

    // Called on the reader thread after an event was queued. It must only
    // wake the owner (post a message, signal a descriptor): no blocking, no
    // calls into the page. Replaces the previous one; nullptr removes it.
    void SetEventNotifier(std::function<void()> notify);
    // The oldest queued event; false when there is none.
    bool PollEvent(XHSTRU_PAGE_EVENT* event);
    // As PollEvent, waiting up to `limit` for one to arrive.
    bool WaitEvent(XHSTRU_PAGE_EVENT* event, std::chrono::milliseconds limit);

    // Answers the open JavaScript dialog: accept is "OK", otherwise "Cancel";
    // promptText is the answer of a prompt. XH_BROWSER_E_PROTOCOL when no
    // dialog is open (it may have been dismissed meanwhile).
    int HandleDialog(bool accept, std::u16string_view promptText = {});

    // Evaluates an expression in the page and returns its value (JSON). Works
    // with the page's scripts disabled. XH_BROWSER_E_SCRIPT when it throws.
    int Evaluate(const std::string& expression, nlohmann::json* value);
    // As Evaluate, for an expression whose value is a promise: waits until
    // it settles, at most `limit`, and returns the value it resolved to.
    int EvaluateAsync(const std::string& expression, nlohmann::json* value,
                      std::chrono::milliseconds limit);
    // The scroll sizes of body and root; XH_BROWSER_E_NO_BODY when the
    // document has no body or no root element.
    int GetScrollSizes(XHSTRU_SCROLL_SIZES* sizes);
    // The main document's HTTP status, address and title.
    int GetDocumentInfo(XHSTRU_DOCUMENT_INFO* info);

    // Adds the run's style sheet to the document, once per document; nothing
    // without one.
    int AddStyle();
    // True when the address navigated to carried credentials.
    bool HasCredentials() const;

    // Waits until the page is quiet: no request in flight (the page must
    // have been opened with bWatchRequests), its fonts loaded, and its
    // layout unchanged over two frames. Returns XH_BROWSER_OK when it is, or
    // when `limit` has passed first; XH_BROWSER_E_ABANDONED when the run's
    // bounds ended the wait; another code when the page could not be asked.
    int SettleQuietly(std::chrono::milliseconds limit);

    // Captures the rectangle (0, 0, width, height) of the page, in CSS
    // pixels, beyond the viewport, while the viewport itself keeps the
    // browser size (so sections sized in viewport units keep their height).
    // The image has the run's scale: XH_DevicePixels of each side. *png
    // receives the browser's PNG bytes; browserSeconds, when given, the
    // seconds the browser took to draw and send them.
    int CapturePng(int32_t width, int32_t height, std::string* png,
                   double* browserSeconds = nullptr);
    // CapturePng, the PNG decoded straight into a new 32-bit bottom-up bitmap
    // of exactly the image's size, which the caller owns. decodeSeconds, when
    // given, receives the seconds the decoding took.
    int CaptureRect(int32_t width, int32_t height, XH_HBITMAP* bitmap,
                    double* browserSeconds = nullptr, double* decodeSeconds = nullptr);

    // Disposes the context and returns the run's place in the pool. Later
    // calls fail with XH_BROWSER_E_CLOSED. Safe to call more than once. Waits
    // at most XH_DISPOSE_WAIT for the browser.
    void Close();
    // The first half of Close: takes no more events and asks the browser to
    // dispose of the context, without waiting for its answer; Close then
    // waits only for what is left of XH_DISPOSE_WAIT. For a run that has its
    // picture and goes on decoding and saving it while the browser disposes.
    void StartClose();

    const std::string& GetTargetId() const { return m_tcpTargetId; }
    const std::string& GetContextId() const { return m_tcpContextId; }
    const std::string& GetSessionId() const { return m_tcpSessionId; }
    CXH_Browser& GetBrowser() const { return *m_pBrowser; }

private:
    CXH_BrowserPage() = default;
    // Sends a command of this page's session and waits for the reply, within
    // the run's bounds; a dialog left open is dismissed first, since it would
    // block the page.
    int Call(const char* method, const nlohmann::json& params, std::chrono::milliseconds limit,
             nlohmann::json* result, std::string* errorText = nullptr);
    // Open without the lease; with takeSpare, on the page the browser made
    // ahead when it has one (*tookSpare tells).
    static std::unique_ptr<CXH_BrowserPage> OpenOn(const std::shared_ptr<CXH_Browser>& browser,
                                                   const XHSTRU_PAGE_OPTIONS& options,
                                                   bool takeSpare, bool* tookSpare, int* result);
    // Commands of the page's session sent in one flight (see
    // CXH_DevToolsConnection::CallInOrder); the first failure.
    int CallInOrder(const std::vector<CXH_DevToolsConnection::Command>& commands);
    // The value of a Runtime.evaluate reply.
    static int EvaluateResult(nlohmann::json& reply, nlohmann::json* value);
    // Sends the context's disposal; WaitDisposed takes the answer.
    void DisposeContext();
    void WaitDisposed();
    // The run's controls that take effect before the navigation.
    int ApplyControls();

    std::shared_ptr<CXH_Browser> m_pBrowser;
    std::shared_ptr<CXH_PageCore> m_pCore;
    std::unique_ptr<CXH_BrowserLease> m_pLease;
    std::string m_tcpContextId;
    std::string m_tcpTargetId;
    std::string m_tcpSessionId;
    XHSTRU_PAGE_OPTIONS m_options;
    bool m_bClosed = false;
    // The disposal's outcome, while it is awaited.
    std::future<int> m_fDisposed;
    std::chrono::steady_clock::time_point m_tDisposeSent;
};
