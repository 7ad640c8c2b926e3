#include "engine/browser/browser_page.h"

#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <vector>

#include "app/text.h"
#include "app/trace.h"
#include "engine/browser/browser.h"
#include "engine/browser/browser_pool.h"
#include "engine/browser/browser_result.h"
#include "engine/browser/capture_image.h"
#include "engine/browser/lazy_content.h"
#include "engine/browser/url_text.h"

// The part of a page that the reader thread reaches: the tracker, the event
// queue and the owner's notifier. Shared between the page and the
// connection, so an event being dispatched while the page closes never
// touches freed memory; once detached it ignores everything.
class CXH_PageCore final : public CXH_DevToolsListener,
                           public CXH_BrowserPageSink,
                           public std::enable_shared_from_this<CXH_PageCore> {
public:
    CXH_PageCore(CXH_DevToolsConnection* connection, const std::string& targetId,
                 const std::string& contextId, const std::string& sessionId)
        : m_pConnection(connection),
          m_tcpSessionId(sessionId),
          m_tcpTargetId(targetId),
          m_tracker(targetId, contextId, sessionId) {}

    // Reader thread.
    void OnDevToolsEvent(XHSTRU_DEVTOOLS_MESSAGE& event) override {
        Update([&](auto* events, auto* actions) {
            if (event.tcpMethod == "Fetch.requestPaused") {
                m_gate.OnRequestPaused(event.zPayload, &actions->zCommands);
                return;
            }
            if (event.tcpMethod == "Fetch.authRequired") {
                if (m_gate.OnAuthRequired(event.zPayload, m_tcpTargetId, &actions->zCommands)) {
                    XHSTRU_PAGE_EVENT refused;
                    refused.uiType = XH_PAGEEVENT_AUTH_REFUSED;
                    events->push_back(std::move(refused));
                }
                return;
            }
            const size_t requests = m_tracker.RequestsInFlight();
            m_tracker.OnSessionEvent(event, m_iBusy > 0, events, actions);
            if (requests > 0 && m_tracker.RequestsInFlight() == 0) {
                m_cv.notify_all();  // for WaitForNoRequests
            }
        });
    }
    void OnDevToolsClosed() override {
        Update([&](auto* events, auto*) { m_tracker.OnBrowserDied(events); });
    }
    void OnBrowserEvent(XHSTRU_DEVTOOLS_MESSAGE& event) override {
        Update(
            [&](auto* events, auto* actions) { m_tracker.OnBrowserEvent(event, events, actions); });
    }
    void OnBrowserDied() override {
        Update([&](auto* events, auto*) { m_tracker.OnBrowserDied(events); });
    }
    void OnNavigateReply(int result, XHSTRU_DEVTOOLS_MESSAGE& reply) {
        Update([&](auto* events, auto*) { m_tracker.OnNavigateReply(result, reply, events); });
    }

    // Owner's thread.
    // Sets the gate up for the address; returns the address to navigate to
    // and, when the browser must hold requests back, the Fetch.enable
    // parameters.
    std::string SetupGate(const std::string& url,
                          std::vector<std::pair<std::string, std::string>> headers,
                          nlohmann::json* fetch) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string address = m_gate.Setup(url, std::move(headers));
        *fetch = m_gate.IsActive() ? m_gate.FetchParams() : nlohmann::json();
        return address;
    }
    bool HasCredentials() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_gate.HasCredentials();
    }
    void OnNavigateSent(const std::string& url) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tracker.OnNavigateSent(url);
    }
    void SetNotifier(std::function<void()> notify) {
        std::lock_guard<std::mutex> lock(m_notifyMutex);
        m_notify = std::move(notify);
    }
    bool Pop(XHSTRU_PAGE_EVENT* event, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (limit.count() > 0) {
            m_cv.wait_for(lock, limit, [&] { return !m_events.empty(); });
        }
        if (m_events.empty()) {
            return false;
        }
        *event = std::move(m_events.front());
        m_events.pop_front();
        return true;
    }
    // Waits until no request of the page is in flight; false when `until`
    // or the bounds came first.
    bool WaitForNoRequests(std::chrono::steady_clock::time_point until,
                           const XHSTRU_CALL_BOUNDS* bounds) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return XH_WaitWithin(m_cv, lock, until, bounds,
                             [&] { return m_tracker.RequestsInFlight() == 0; });
    }
    // The owner starts waiting for a command: dialogs must not block it.
    void BeginCommand() {
        bool dismiss;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_iBusy;
            dismiss = m_tracker.TakeDialogToDismiss();
        }
        if (dismiss) {
            DismissDialog();
        }
    }
    void EndCommand() {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_iBusy;
    }
    void OnDialogAnswered() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tracker.OnDialogAnswered();
    }
    // After this, nothing reaches the owner any more.
    void Detach() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDetached = true;
            m_events.clear();
        }
        std::lock_guard<std::mutex> lock(m_notifyMutex);
        m_notify = nullptr;
    }

private:
    template <typename Fn>
    void Update(Fn&& fn) {
        std::vector<XHSTRU_PAGE_EVENT> events;
        XHSTRU_PAGE_ACTIONS actions;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bDetached) {
                return;
            }
            fn(&events, &actions);
            for (XHSTRU_PAGE_EVENT& event : events) {
                m_events.push_back(std::move(event));
            }
            if (!events.empty()) {
                m_cv.notify_all();
            }
        }
        // Commands are only sent here, never waited for: this may be the
        // reader thread.
        for (const std::string& target : actions.zCloseTargets) {
            m_pConnection->Send("Target.closeTarget", {{"targetId", target}}, "",
                                XH_BROWSER_COMMAND_LIMIT, [](int, XHSTRU_DEVTOOLS_MESSAGE&) {});
        }
        if (actions.bDismissDialog) {
            DismissDialog();
        }
        for (const XHSTRU_PAGE_COMMAND& command : actions.zCommands) {
            m_pConnection->Send(command.tcpMethod, command.zParams, m_tcpSessionId,
                                XH_BROWSER_COMMAND_LIMIT, [](int, XHSTRU_DEVTOOLS_MESSAGE&) {});
        }
        if (!events.empty()) {
            std::lock_guard<std::mutex> lock(m_notifyMutex);
            if (m_notify) {
                m_notify();
            }
        }
    }
    void DismissDialog() {
        m_pConnection->Send("Page.handleJavaScriptDialog", {{"accept", false}}, m_tcpSessionId,
                            XH_BROWSER_COMMAND_LIMIT, [](int, XHSTRU_DEVTOOLS_MESSAGE&) {});
    }

    CXH_DevToolsConnection* m_pConnection;  // outlives every call into the core
    std::string m_tcpSessionId;
    std::string m_tcpTargetId;  // also the id of the page's main frame

    std::mutex m_mutex;  // tracker, gate, queue, busy count
    std::condition_variable m_cv;
    CXH_PageTracker m_tracker;
    CXH_RequestGate m_gate;
    std::deque<XHSTRU_PAGE_EVENT> m_events;
    int m_iBusy = 0;
    bool m_bDetached = false;

    std::mutex m_notifyMutex;
    std::function<void()> m_notify;
};

namespace {

// Marks the owner as waiting for a command of the page for one scope.
class BusyScope {
public:
    explicit BusyScope(CXH_PageCore* core) : m_pCore(core) { m_pCore->BeginCommand(); }
    ~BusyScope() { m_pCore->EndCommand(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    CXH_PageCore* m_pCore;
};

// What tells a settled page from one still changing, in one round trip: its
// fonts' state and the sizes of its layout.
constexpr const char* kLayoutStateExpression =
    "(() => { const b = document.body, r = document.documentElement;"
    " return [document.fonts.status, r ? r.scrollWidth : 0, r ? r.scrollHeight : 0,"
    " b ? b.scrollWidth : 0, b ? b.scrollHeight : 0]; })()";

// One frame of the browser's compositor at 60 frames a second.
constexpr std::chrono::microseconds kFrame{16667};

// The four scroll sizes in one round trip; null when there is no body or no
// root element to measure.
constexpr const char* kScrollSizesExpression =
    "(() => { const b = document.body, r = document.documentElement;"
    " return b && r ? [b.scrollWidth, b.scrollHeight, r.scrollWidth, r.scrollHeight] : null; })()";

// The main document's status (0 without an HTTP response), address and
// title. The browser keeps the status of the response that gave the
// document, after any redirects, in its navigation entry; it says 200 for a
// local file too, which has no status.
constexpr const char* kDocumentInfoExpression =
    "(() => { const n = performance.getEntriesByType('navigation')[0];"
    " const http = /^https?:$/.test(location.protocol);"
    " return [http && n && n.responseStatus || 0, String(location.href),"
    " String(document.title)]; })()";

}  // namespace

std::unique_ptr<CXH_BrowserPage> CXH_BrowserPage::Open(std::shared_ptr<CXH_Browser> browser,
                                                       const XHSTRU_PAGE_OPTIONS& options,
                                                       int* result,
                                                       std::unique_ptr<CXH_BrowserLease> lease) {
    if (!browser) {
        *result = XH_BROWSER_E_CLOSED;
        return nullptr;
    }
    if (options.uiBrowserWidth == 0 || options.uiBrowserHeight == 0) {
        *result = XH_BROWSER_E_ARGUMENT;
        return nullptr;
    }
    bool spare = false;
    std::unique_ptr<CXH_BrowserPage> page = OpenOn(browser, options, true, &spare, result);
    if (!page && spare && browser->IsAlive() && !options.zBounds.IsOver()) {
        // The page made ahead did not serve (its renderer may have ended
        // while it waited): a page of the run's own.
        XH_TraceLevel(2, "[BROWSER] the page made ahead failed (%s); opening another\r\n",
                      XH_BrowserResultText(*result));
        page = OpenOn(browser, options, false, &spare, result);
    }
    if (page) {
        page->m_pLease = std::move(lease);
    }
    return page;
}

std::unique_ptr<CXH_BrowserPage> CXH_BrowserPage::OpenOn(
    const std::shared_ptr<CXH_Browser>& browser, const XHSTRU_PAGE_OPTIONS& options, bool takeSpare,
    bool* tookSpare, int* result) {
    std::unique_ptr<CXH_BrowserPage> page(new CXH_BrowserPage);
    page->m_pBrowser = browser;
    page->m_options = options;
    CXH_DevToolsConnection& connection = page->m_pBrowser->Connection();

    // From here on every failure goes through Close, which disposes the
    // context once it exists.
    const XHSTRU_CALL_BOUNDS* bounds = &page->m_options.zBounds;
    // One browser-level step: the text under `key` of its reply.
    auto step = [&](const char* method, const nlohmann::json& params, const char* key,
                    std::string* text) {
        nlohmann::json reply;
        int r =
            connection.Call(method, params, "", XH_BROWSER_COMMAND_LIMIT, &reply, nullptr, bounds);
        *text = r == XH_BROWSER_OK ? XH_JsonText(reply, key) : "";
        return r == XH_BROWSER_OK && text->empty() ? XH_BROWSER_E_REPLY : r;
    };
    // A page made ahead on this browser spares the run the start of a
    // renderer.
    *tookSpare =
        takeSpare && browser->TakeSparePage(options.uiBrowserWidth, options.uiBrowserHeight,
                                            &page->m_tcpContextId, &page->m_tcpTargetId);
    if (*tookSpare) {
        page->m_pBrowser->AddContext(page->m_tcpContextId);
        *result = XH_BROWSER_OK;
    } else {
        *result = step("Target.createBrowserContext", XH_NewContextParams(), "browserContextId",
                       &page->m_tcpContextId);
        if (*result == XH_BROWSER_OK) {
            page->m_pBrowser->AddContext(page->m_tcpContextId);
            // Sent together: the browser takes them in order.
            std::vector<nlohmann::json> replies;
            *result = connection.CallInOrder(
                XH_NewPageCommands(page->m_tcpContextId, options.uiBrowserWidth,
                                   options.uiBrowserHeight),
                "", XH_BROWSER_COMMAND_LIMIT, &replies, nullptr, bounds);
            if (*result == XH_BROWSER_OK) {
                page->m_tcpTargetId = XH_JsonText(replies[1], "targetId");
                *result = page->m_tcpTargetId.empty() ? XH_BROWSER_E_REPLY : XH_BROWSER_OK;
            }
        }
    }
    if (*result == XH_BROWSER_OK) {
        *result =
            step("Target.attachToTarget", {{"targetId", page->m_tcpTargetId}, {"flatten", true}},
                 "sessionId", &page->m_tcpSessionId);
    }
    if (*result == XH_BROWSER_OK) {
        // The next run's page is made while this one goes on; made once
        // this run's own page stands, so it never waits behind it.
        browser->PrepareSparePage(options.uiBrowserWidth, options.uiBrowserHeight);
    }
    if (*result != XH_BROWSER_OK) {
        return nullptr;
    }

    page->m_pCore = std::make_shared<CXH_PageCore>(&connection, page->m_tcpTargetId,
                                                   page->m_tcpContextId, page->m_tcpSessionId);
    connection.SetSessionListener(page->m_tcpSessionId, page->m_pCore);
    page->m_pBrowser->AddPageSink(page->m_pCore);

    // The page's set-up goes out in one flight, all before the navigation.
    // The size and scale factor with hidden scroll bars are the run's,
    // whatever flags the browser was started with, so a browser of this
    // program, a plain remote Chromium and a farm's browser draw the same
    // pixels.
    std::vector<CXH_DevToolsConnection::Command> setup = {
        {"Page.enable", nlohmann::json::object()},
        {"Page.setLifecycleEventsEnabled", {{"enabled", true}}},
    };
    if (options.bWatchRequests) {
        // Only the requests' events are wanted: the browser keeps no
        // response bodies for this client.
        setup.push_back(
            {"Network.enable", {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}}});
    }
    setup.push_back({"Emulation.setDeviceMetricsOverride",
                     {{"width", options.uiBrowserWidth},
                      {"height", options.uiBrowserHeight},
                      {"deviceScaleFactor", options.zControls.dScale},
                      {"mobile", false}}});
    setup.push_back({"Emulation.setScrollbarsHidden", {{"hidden", true}}});
    if (options.bLoadLazy && options.bEnableJS) {
        // So the page's first script is watched.
        setup.push_back(
            {"Page.addScriptToEvaluateOnNewDocument", {{"source", XH_LAZY_WATCH_SCRIPT}}});
    }
    if (!options.bEnableJS) {
        // Takes effect for the next document.
        setup.push_back({"Emulation.setScriptExecutionDisabled", {{"value", true}}});
    }
    *result = page->CallInOrder(setup);
    if (*result == XH_BROWSER_OK) {
        *result = page->ApplyControls();
    }
    if (*result != XH_BROWSER_OK) {
        return nullptr;
    }
    return page;
}

int CXH_BrowserPage::ApplyControls() {
    const XHSTRU_PAGE_CONTROLS& controls = m_options.zControls;
    int result = XH_BROWSER_OK;
    if (!controls.tcpUserAgent.empty()) {
        result = Call("Emulation.setUserAgentOverride", {{"userAgent", controls.tcpUserAgent}},
                      XH_BROWSER_COMMAND_LIMIT, nullptr);
    }
    const nlohmann::json media = XH_EmulatedMediaParams(controls.uiColorScheme, controls.uiMedia);
    if (result == XH_BROWSER_OK && !media.is_null()) {
        result = Call("Emulation.setEmulatedMedia", media, XH_BROWSER_COMMAND_LIMIT, nullptr);
    }
    if (result == XH_BROWSER_OK && !controls.zCookies.empty()) {
        // Into the run's own context: the cookies go nowhere else, and are
        // gone with the run.
        nlohmann::json cookies =
            XH_CookieParams(controls.zCookies, static_cast<int64_t>(std::time(nullptr)));
        if (!cookies.empty()) {
            std::string error;
            result = m_pBrowser->Connection().Call(
                "Storage.setCookies", {{"browserContextId", m_tcpContextId}, {"cookies", cookies}},
                "", XH_BROWSER_COMMAND_LIMIT, nullptr, &error, &m_options.zBounds);
        }
    }
    if (result == XH_BROWSER_OK && !controls.tcpStyle.empty()) {
        // A page whose content security policy allows no style elements
        // would refuse the user's sheet.
        result = Call("Page.setBypassCSP", {{"enabled", true}}, XH_BROWSER_COMMAND_LIMIT, nullptr);
    }
    if (result == XH_BROWSER_OK && !controls.tcpScript.empty() && m_options.bEnableJS) {
        result = Call("Page.addScriptToEvaluateOnNewDocument", {{"source", controls.tcpScript}},
                      XH_BROWSER_COMMAND_LIMIT, nullptr);
    }
    return result;
}

CXH_BrowserPage::~CXH_BrowserPage() {
    Close();
}

int CXH_BrowserPage::Navigate(std::u16string_view address) {
    if (m_bClosed || !m_pCore) {
        return XH_BROWSER_E_CLOSED;
    }
    std::string url = XH_NavigableURL(address);
    XH_TraceLevel(3, "[BROWSER] navigating to %s\r\n", XH_MaskURLPassword(url).c_str());
    nlohmann::json fetch;
    url = m_pCore->SetupGate(url, m_options.zControls.zHeaders, &fetch);
    if (!fetch.is_null()) {
        int result = Call("Fetch.enable", fetch, XH_BROWSER_COMMAND_LIMIT, nullptr);
        if (result != XH_BROWSER_OK) {
            return result;
        }
    }
    m_pCore->OnNavigateSent(url);
    std::weak_ptr<CXH_PageCore> core = m_pCore;
    // The reply comes when the server answers, and how long to wait for
    // that is the run's time-out; the command's own limit only keeps a
    // reply that never comes from being remembered for ever.
    bool sent = m_pBrowser->Connection().Send("Page.navigate", {{"url", url}}, m_tcpSessionId,
                                              XH_NAVIGATE_REPLY_LIMIT,
                                              [core](int result, XHSTRU_DEVTOOLS_MESSAGE& reply) {
                                                  if (auto alive = core.lock()) {
                                                      alive->OnNavigateReply(result, reply);
                                                  }
                                              });
    return sent ? XH_BROWSER_OK : XH_BROWSER_E_CLOSED;
}

void CXH_BrowserPage::SetEventNotifier(std::function<void()> notify) {
    if (m_pCore) {
        m_pCore->SetNotifier(std::move(notify));
    }
}

bool CXH_BrowserPage::PollEvent(XHSTRU_PAGE_EVENT* event) {
    return m_pCore && m_pCore->Pop(event, std::chrono::milliseconds(0));
}

bool CXH_BrowserPage::WaitEvent(XHSTRU_PAGE_EVENT* event, std::chrono::milliseconds limit) {
    return m_pCore && m_pCore->Pop(event, limit);
}

int CXH_BrowserPage::HandleDialog(bool accept, std::u16string_view promptText) {
    if (m_bClosed) {
        return XH_BROWSER_E_CLOSED;
    }
    nlohmann::json params = {{"accept", accept}};
    if (!promptText.empty()) {
        params["promptText"] = XH_Utf16ToUtf8(promptText);
    }
    m_pCore->OnDialogAnswered();
    std::string error;
    int result = m_pBrowser->Connection().Call("Page.handleJavaScriptDialog", params,
                                               m_tcpSessionId, XH_BROWSER_COMMAND_LIMIT, nullptr,
                                               &error, &m_options.zBounds);
    if (result != XH_BROWSER_OK) {
        XH_TraceLevel(3, "[BROWSER] dialog not answered: %s %s\r\n", XH_BrowserResultText(result),
                      error.c_str());
    }
    return result;
}

int CXH_BrowserPage::Evaluate(const std::string& expression, nlohmann::json* value) {
    nlohmann::json reply;
    int result = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}},
                      XH_EVALUATE_LIMIT, &reply);
    return result == XH_BROWSER_OK ? EvaluateResult(reply, value) : result;
}

int CXH_BrowserPage::EvaluateAsync(const std::string& expression, nlohmann::json* value,
                                   std::chrono::milliseconds limit) {
    nlohmann::json reply;
    int result = Call("Runtime.evaluate",
                      {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}},
                      limit, &reply);
    return result == XH_BROWSER_OK ? EvaluateResult(reply, value) : result;
}

int CXH_BrowserPage::EvaluateResult(nlohmann::json& reply, nlohmann::json* value) {
    if (reply.contains("exceptionDetails")) {
        return XH_BROWSER_E_SCRIPT;
    }
    auto object = reply.find("result");
    if (object == reply.end() || !object->is_object()) {
        return XH_BROWSER_E_REPLY;
    }
    auto found = object->find("value");
    *value = found != object->end() ? std::move(*found) : nlohmann::json();
    return XH_BROWSER_OK;
}

int CXH_BrowserPage::GetScrollSizes(XHSTRU_SCROLL_SIZES* sizes) {
    nlohmann::json value;
    int result = Evaluate(kScrollSizesExpression, &value);
    if (result != XH_BROWSER_OK) {
        return result;
    }
    if (value.is_null()) {
        return XH_BROWSER_E_NO_BODY;
    }
    if (!value.is_array() || value.size() != 4) {
        return XH_BROWSER_E_REPLY;
    }
    int32_t numbers[4];
    for (size_t i = 0; i < 4; ++i) {
        if (!value[i].is_number()) {
            return XH_BROWSER_E_REPLY;
        }
        double number = value[i].get<double>();
        numbers[i] = number < 0 ? 0 : number > INT32_MAX ? INT32_MAX : static_cast<int32_t>(number);
    }
    sizes->lBodyWidth = numbers[0];
    sizes->lBodyHeight = numbers[1];
    sizes->lRootWidth = numbers[2];
    sizes->lRootHeight = numbers[3];
    return XH_BROWSER_OK;
}

int CXH_BrowserPage::AddStyle() {
    if (m_options.zControls.tcpStyle.empty()) {
        return XH_BROWSER_OK;
    }
    nlohmann::json value;
    return Evaluate(XH_AddStyleExpression(m_options.zControls.tcpStyle), &value);
}

bool CXH_BrowserPage::HasCredentials() const {
    return m_pCore && m_pCore->HasCredentials();
}

int CXH_BrowserPage::GetDocumentInfo(XHSTRU_DOCUMENT_INFO* info) {
    nlohmann::json value;
    int result = Evaluate(kDocumentInfoExpression, &value);
    if (result != XH_BROWSER_OK) {
        return result;
    }
    if (!value.is_array() || value.size() != 3 || !value[0].is_number() || !value[1].is_string() ||
        !value[2].is_string()) {
        return XH_BROWSER_E_REPLY;
    }
    double status = value[0].get<double>();
    info->iHttpStatus = status >= 100 && status <= 999 ? static_cast<int32_t>(status) : 0;
    info->tcpURL = value[1].get<std::string>();
    info->tcpTitle = value[2].get<std::string>();
    return XH_BROWSER_OK;
}

int CXH_BrowserPage::SettleQuietly(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    if (m_bClosed || !m_pCore) {
        return XH_BROWSER_E_CLOSED;
    }
    const XHSTRU_CALL_BOUNDS* bounds = &m_options.zBounds;
    const Clock::time_point until = Clock::now() + limit;
    // The layout is sampled once a frame; the page is quiet when three
    // samples in a row (two frames) are the same with the fonts loaded and
    // no request in flight at either end.
    nlohmann::json last;
    int same = 0;
    while (Clock::now() < until) {
        if (!m_pCore->WaitForNoRequests(until, bounds)) {
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        nlohmann::json state;
        int result = Evaluate(kLayoutStateExpression, &state);
        if (result != XH_BROWSER_OK) {
            return bounds->IsOver() ? XH_BROWSER_E_ABANDONED : result;
        }
        const bool fontsLoaded = state.is_array() && !state.empty() && state[0] == "loaded";
        same = fontsLoaded && state == last ? same + 1 : 0;
        last = std::move(state);
        if (same >= 2 && m_pCore->WaitForNoRequests(Clock::now(), bounds)) {
            return XH_BROWSER_OK;
        }
        if (!XH_PauseWithin(std::min<std::chrono::milliseconds>(
                                left, std::chrono::ceil<std::chrono::milliseconds>(kFrame)),
                            bounds)) {
            break;
        }
    }
    return bounds->IsOver() ? XH_BROWSER_E_ABANDONED : XH_BROWSER_OK;
}

int CXH_BrowserPage::CapturePng(int32_t width, int32_t height, std::string* png,
                                double* browserSeconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    png->clear();
    if (width <= 0 || height <= 0) {
        return XH_BROWSER_E_ARGUMENT;
    }
    nlohmann::json reply;
    // The PNG is decoded at once, so its compression does not matter: the
    // fast encoder saves the browser time.
    int result =
        Call("Page.captureScreenshot",
             {{"format", "png"},
              {"captureBeyondViewport", true},
              {"optimizeForSpeed", true},
              {"clip", {{"x", 0}, {"y", 0}, {"width", width}, {"height", height}, {"scale", 1}}}},
             XH_CAPTURE_LIMIT, &reply);
    if (result != XH_BROWSER_OK) {
        return result;
    }
    auto data = reply.find("data");
    if (data == reply.end() || !data->is_string()) {
        return XH_BROWSER_E_REPLY;
    }
    if (browserSeconds) {
        *browserSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    // The text is taken out of the reply and decoded where it lies.
    *png = std::move(data->get_ref<std::string&>());
    const size_t size = XH_Base64DecodeInPlace(png->data(), png->size());
    if (size == SIZE_MAX) {
        png->clear();
        return XH_BROWSER_E_IMAGE;
    }
    png->resize(size);
    return XH_BROWSER_OK;
}

int CXH_BrowserPage::CaptureRect(int32_t width, int32_t height, XH_HBITMAP* bitmap,
                                 double* browserSeconds, double* decodeSeconds) {
    using Clock = std::chrono::steady_clock;
    *bitmap = nullptr;
    std::string png;
    int result = CapturePng(width, height, &png, browserSeconds);
    if (result != XH_BROWSER_OK) {
        return result;
    }
    const Clock::time_point received = Clock::now();
    const double scale = m_options.zControls.dScale;
    result =
        XH_DecodePngToBitmap(reinterpret_cast<const uint8_t*>(png.data()), png.size(),
                             XH_DevicePixels(width, scale), XH_DevicePixels(height, scale), bitmap);
    if (decodeSeconds) {
        *decodeSeconds = std::chrono::duration<double>(Clock::now() - received).count();
    }
    if (result != XH_BROWSER_OK) {
        XH_TraceLevel(1, "[BROWSER] capture of %d x %d not decoded: %s\r\n", width, height,
                      XH_BrowserResultText(result));
    }
    return result;
}

void CXH_BrowserPage::Close() {
    StartClose();
    WaitDisposed();
    m_pLease.reset();
    m_pBrowser.reset();
}

void CXH_BrowserPage::StartClose() {
    if (m_bClosed) {
        return;
    }
    m_bClosed = true;
    if (m_pCore) {
        m_pCore->Detach();
        m_pBrowser->Connection().RemoveSessionListener(m_tcpSessionId);
        m_pBrowser->RemovePageSink(m_pCore.get());
    }
    DisposeContext();
    m_pCore.reset();
}

int CXH_BrowserPage::Call(const char* method, const nlohmann::json& params,
                          std::chrono::milliseconds limit, nlohmann::json* result,
                          std::string* errorText) {
    if (m_bClosed || !m_pCore) {
        return XH_BROWSER_E_CLOSED;
    }
    BusyScope busy(m_pCore.get());
    std::string error;
    int code = m_pBrowser->Connection().Call(method, params, m_tcpSessionId, limit, result, &error,
                                             &m_options.zBounds);
    if (code != XH_BROWSER_OK) {
        XH_TraceLevel(2, "[BROWSER] %s: %s %s\r\n", method, XH_BrowserResultText(code),
                      error.c_str());
    }
    if (errorText) {
        *errorText = error;
    }
    return code;
}

int CXH_BrowserPage::CallInOrder(const std::vector<CXH_DevToolsConnection::Command>& commands) {
    if (m_bClosed || !m_pCore) {
        return XH_BROWSER_E_CLOSED;
    }
    BusyScope busy(m_pCore.get());
    size_t failed = 0;
    int code = m_pBrowser->Connection().CallInOrder(
        commands, m_tcpSessionId, XH_BROWSER_COMMAND_LIMIT, nullptr, &failed, &m_options.zBounds);
    if (code != XH_BROWSER_OK) {
        XH_TraceLevel(2, "[BROWSER] %.*s: %s\r\n", static_cast<int>(commands[failed].method.size()),
                      commands[failed].method.data(), XH_BrowserResultText(code));
    }
    return code;
}

void CXH_BrowserPage::DisposeContext() {
    if (m_tcpContextId.empty()) {
        return;
    }
    m_pBrowser->RemoveContext(m_tcpContextId);
    if (m_pBrowser->IsAlive()) {
        // Disposing closes the context's pages without running their unload
        // handlers, and with them every window they opened. It is not a call
        // of the run (a stopped run still closes its page). A browser that
        // does not answer within XH_DISPOSE_WAIT is checked by the
        // connection, as for any command left unanswered.
        auto disposed = std::make_shared<std::promise<int>>();
        m_fDisposed = disposed->get_future();
        m_tDisposeSent = std::chrono::steady_clock::now();
        if (!m_pBrowser->Connection().Send(
                "Target.disposeBrowserContext", {{"browserContextId", m_tcpContextId}}, "",
                XH_DISPOSE_WAIT, [disposed](int result, XHSTRU_DEVTOOLS_MESSAGE&) {
                    disposed->set_value(result);
                })) {
            m_fDisposed = {};
            XH_TraceLevel(2, "[BROWSER] context not disposed: the connection is closed\r\n");
        }
    }
    m_tcpContextId.clear();
}

void CXH_BrowserPage::WaitDisposed() {
    if (!m_fDisposed.valid()) {
        return;
    }
    // The run waits for the answer only briefly; the browser goes on with
    // the disposal either way.
    const int result =
        m_fDisposed.wait_until(m_tDisposeSent + XH_DISPOSE_WAIT) == std::future_status::ready
            ? m_fDisposed.get()
            : XH_BROWSER_E_TIMEOUT;
    if (result != XH_BROWSER_OK) {
        XH_TraceLevel(2, "[BROWSER] context not disposed: %s\r\n", XH_BrowserResultText(result));
    }
    m_fDisposed = {};
}
