#include "engine/browser/browser.h"

#include <algorithm>

#include "app/trace.h"
#include "engine/browser/browser_result.h"
#include "engine/browser/pipe_transport.h"

std::shared_ptr<CXH_Browser> CXH_Browser::Launch(const XHSTRU_BROWSER_LAUNCH& launch, int* result,
                                                 const XHSTRU_CALL_BOUNDS* bounds) {
    *result = XH_BROWSER_E_LAUNCH;
    int fdWrite = -1;
    int fdRead = -1;
    std::unique_ptr<CXH_BrowserProcess> process =
        CXH_BrowserProcess::Start(launch, &fdWrite, &fdRead);
    if (!process) {
        return nullptr;
    }
    std::shared_ptr<CXH_Browser> browser(new CXH_Browser);
    auto transport =
        std::make_unique<CXH_PipeTransport>(fdWrite, fdRead, process->GetExitWatchFd());
    browser->m_pProcess = std::move(process);
    int opened = browser->Open(std::move(transport), launch.tmStartLimit, bounds);
    if (opened != XH_BROWSER_OK) {
        XH_TraceLevel(1, "[BROWSER] %s did not answer (%s)\r\n", browser->GetExecutable().c_str(),
                      XH_BrowserResultText(opened));
        // It has not answered yet, so it would not answer a request to close.
        browser->Shutdown(false);
        *result = opened == XH_BROWSER_E_TIMEOUT || opened == XH_BROWSER_E_ABANDONED
                      ? opened
                      : XH_BROWSER_E_LAUNCH;
        return nullptr;
    }
    *result = XH_BROWSER_OK;
    return browser;
}

std::shared_ptr<CXH_Browser> CXH_Browser::Connect(const XHSTRU_ENDPOINT_ADDRESS& address,
                                                  const std::string& token, const std::string& name,
                                                  const XHSTRU_WEBSOCKET_LIMITS& limits,
                                                  int* result, XHSTRU_CONNECT_FAILURE* failure,
                                                  const XHSTRU_CALL_BOUNDS* bounds) {
    *result = XH_BROWSER_E_LAUNCH;
    std::unique_ptr<CXH_WebSocketTransport> transport =
        CXH_WebSocketTransport::Connect(address, token, limits, failure);
    if (!transport) {
        XH_TraceLevel(1, "[BROWSER] %s: %s\r\n", name.c_str(), failure->tcpText.c_str());
        return nullptr;
    }
    std::shared_ptr<CXH_Browser> browser(new CXH_Browser);
    browser->m_tcpName = name;
    int opened = browser->Open(std::move(transport), limits.tmConnect, bounds);
    if (opened != XH_BROWSER_OK) {
        XH_TraceLevel(1, "[BROWSER] %s did not answer (%s)\r\n", name.c_str(),
                      XH_BrowserResultText(opened));
        failure->iHttpStatus = 0;
        failure->tcpText = std::string("no answer: ") + XH_BrowserResultText(opened);
        browser->Shutdown(false);
        *result = opened;
        return nullptr;
    }
    XH_TraceLevel(3, "[BROWSER] connected to %s\r\n", name.c_str());
    *result = XH_BROWSER_OK;
    return browser;
}

int CXH_Browser::Open(std::unique_ptr<CXH_DevToolsTransport> transport,
                      std::chrono::milliseconds limit, const XHSTRU_CALL_BOUNDS* bounds) {
    m_pConnection = std::make_unique<CXH_DevToolsConnection>(
        std::move(transport), static_cast<CXH_DevToolsListener*>(this));
    m_pConnection->Start();
    if (IsRemote()) {
        // A browser elsewhere may be any build behind any server: its
        // version comes first, so the trace shows what answered.
        nlohmann::json version;
        int r = m_pConnection->Call("Browser.getVersion", nlohmann::json::object(), "", limit,
                                    &version, nullptr, bounds);
        if (r != XH_BROWSER_OK) {
            return r;
        }
        XH_TraceLevel(3, "[BROWSER] %s is %s\r\n", m_tcpName.c_str(),
                      XH_JsonText(version, "product").c_str());
    }
    // The first reply of a local browser shows that it is up. Discovery
    // makes the browser announce every new target, which is how windows that
    // a page opens are seen.
    return m_pConnection->Call("Target.setDiscoverTargets", {{"discover", true}}, "", limit,
                               nullptr, nullptr, bounds);
}

CXH_Browser::~CXH_Browser() {
    Shutdown();
}

void CXH_Browser::Shutdown(bool graceful) {
    std::lock_guard<std::mutex> lock(m_shutdownMutex);
    if (m_bShutDown || !m_pConnection) {
        return;
    }
    m_bShutDown = true;
    if (m_pConnection->IsOpen()) {
        m_bEndedHere.store(true);
    }
    m_bClosing.store(true);
    if (IsRemote()) {
        // Not ours to close: ending the connection disposes of the contexts
        // the runs made on it.
        m_pConnection->Close();
        return;
    }
    if (graceful && m_pConnection->IsOpen() && !m_bProbing.load()) {
        // Closing by request lets the browser finish its writes; the group is
        // killed after a short wait either way.
        m_pConnection->Send("Browser.close", nlohmann::json::object(), "", XH_BROWSER_CLOSE_LIMIT,
                            [](int, XHSTRU_DEVTOOLS_MESSAGE&) {});
        m_pProcess->WaitForExit(XH_BROWSER_CLOSE_LIMIT);
    }
    m_pProcess->KillAndReap();
    m_pConnection->Close();
    m_pProcess->RemoveProfile();
}

void CXH_Browser::OnDevToolsUnanswered() {
    if (!IsAlive() || m_bProbing.exchange(true)) {
        return;
    }
    XH_TraceLevel(3, "[BROWSER] a command of browser %d %s went unanswered; checking it\r\n",
                  static_cast<int>(GetPid()), m_tcpName.c_str());
    // The reply comes on the reader thread, or when the connection ends, on
    // the thread ending it; the browser outlives both.
    m_pConnection->Send("Browser.getVersion", nlohmann::json::object(), "", XH_BROWSER_PROBE_LIMIT,
                        [this](int result, XHSTRU_DEVTOOLS_MESSAGE&) {
                            if (result == XH_BROWSER_E_TIMEOUT) {
                                // Hung: ending it closes the connection, which
                                // fails every command and every page still on
                                // it. A remote browser is only let go.
                                XH_TraceLevel(
                                    1, "[BROWSER] browser %d %s does not answer; ending it\r\n",
                                    static_cast<int>(GetPid()), m_tcpName.c_str());
                                if (m_pProcess) {
                                    m_pProcess->KillAndReap();
                                } else {
                                    m_pConnection->Close();
                                }
                            } else {
                                m_bProbing.store(false);
                            }
                        });
}

void CXH_Browser::AddPageSink(const std::shared_ptr<CXH_BrowserPageSink>& sink) {
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_sinks.push_back(sink);
}

void CXH_Browser::RemovePageSink(const CXH_BrowserPageSink* sink) {
    std::shared_ptr<CXH_BrowserPageSink> old;
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    auto it = std::find_if(m_sinks.begin(), m_sinks.end(),
                           [sink](const auto& s) { return s.get() == sink; });
    if (it != m_sinks.end()) {
        old = std::move(*it);
        m_sinks.erase(it);
    }
}

void CXH_Browser::AddContext(const std::string& contextId) {
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_contexts.insert(contextId);
}

void CXH_Browser::RemoveContext(const std::string& contextId) {
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_contexts.erase(contextId);
}

nlohmann::json XH_NewContextParams() {
    return {{"disposeOnDetach", true}};
}

std::vector<CXH_DevToolsConnection::Command> XH_NewPageCommands(const std::string& contextId,
                                                                uint32_t width, uint32_t height) {
    return {
        {"Browser.setDownloadBehavior", {{"behavior", "deny"}, {"browserContextId", contextId}}},
        {"Target.createTarget",
         {{"url", "about:blank"},
          {"browserContextId", contextId},
          {"width", width},
          {"height", height}}}};
}

namespace {

// Disposes of a context made ahead and not wanted, without waiting.
void DisposeUnused(CXH_DevToolsConnection* connection, const std::string& contextId) {
    connection->Send("Target.disposeBrowserContext", {{"browserContextId", contextId}}, "",
                     XH_BROWSER_COMMAND_LIMIT, [](int, XHSTRU_DEVTOOLS_MESSAGE&) {});
}

}  // namespace

void CXH_Browser::PrepareSparePage(uint32_t width, uint32_t height) {
    if (IsRemote() || !TakesRuns()) {
        // A remote browser may be shared and count its contexts.
        return;
    }
    {
        // With other runs open the browser's cores are busy anyway: their
        // renderers start while the others work, and a blank one more would
        // only hold memory. The page made ahead is for a browser that serves
        // one run at a time, where each opening waits for its renderer.
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        if (m_contexts.size() > 1) {
            return;
        }
    }
    std::shared_ptr<XHSTRU_SPARE_PAGE> spare = m_pSpare;
    {
        std::lock_guard<std::mutex> lock(spare->mutex);
        if (spare->eState != XHSTRU_SPARE_PAGE::NONE) {
            return;
        }
        spare->eState = XHSTRU_SPARE_PAGE::MAKING;
        spare->uiWidth = width;
        spare->uiHeight = height;
        spare->bDownloadsDenied = false;
    }
    CXH_DevToolsConnection* connection = m_pConnection.get();
    auto fail = [spare] {
        std::lock_guard<std::mutex> lock(spare->mutex);
        spare->eState = XHSTRU_SPARE_PAGE::NONE;
    };
    // The replies come on the connection's reader thread, which may send
    // but not wait; the connection outlives them (it fails what is pending
    // when it closes).
    bool sent = connection->Send(
        "Target.createBrowserContext", XH_NewContextParams(), "", XH_BROWSER_COMMAND_LIMIT,
        [spare, connection, fail](int result, XHSTRU_DEVTOOLS_MESSAGE& reply) {
            const std::string context =
                result == XH_BROWSER_OK ? XH_JsonText(reply.zPayload, "browserContextId") : "";
            if (context.empty()) {
                fail();
                return;
            }
            uint32_t width, height;
            {
                std::lock_guard<std::mutex> lock(spare->mutex);
                spare->tcpContextId = context;
                width = spare->uiWidth;
                height = spare->uiHeight;
            }
            const auto commands = XH_NewPageCommands(context, width, height);
            const bool denied = connection->Send(commands[0].method, commands[0].params, "",
                                                 XH_BROWSER_COMMAND_LIMIT,
                                                 [spare](int r, XHSTRU_DEVTOOLS_MESSAGE&) {
                                                     std::lock_guard<std::mutex> lock(spare->mutex);
                                                     spare->bDownloadsDenied = r == XH_BROWSER_OK;
                                                 });
            const bool created =
                denied &&
                connection->Send(
                    commands[1].method, commands[1].params, "", XH_BROWSER_COMMAND_LIMIT,
                    [spare, connection, context](int r, XHSTRU_DEVTOOLS_MESSAGE& created) {
                        const std::string target =
                            r == XH_BROWSER_OK ? XH_JsonText(created.zPayload, "targetId") : "";
                        std::lock_guard<std::mutex> lock(spare->mutex);
                        // The download rule's reply came first: the browser
                        // answers in order.
                        if (target.empty() || !spare->bDownloadsDenied) {
                            spare->eState = XHSTRU_SPARE_PAGE::NONE;
                            DisposeUnused(connection, context);
                            return;
                        }
                        spare->tcpTargetId = target;
                        spare->eState = XHSTRU_SPARE_PAGE::READY;
                    });
            if (!created) {
                fail();
            }
        });
    if (!sent) {
        fail();
    }
}

bool CXH_Browser::TakeSparePage(uint32_t width, uint32_t height, std::string* contextId,
                                std::string* targetId) {
    std::string unwanted;
    {
        std::lock_guard<std::mutex> lock(m_pSpare->mutex);
        if (m_pSpare->eState != XHSTRU_SPARE_PAGE::READY) {
            return false;
        }
        m_pSpare->eState = XHSTRU_SPARE_PAGE::NONE;
        if (m_pSpare->uiWidth == width && m_pSpare->uiHeight == height) {
            *contextId = std::move(m_pSpare->tcpContextId);
            *targetId = std::move(m_pSpare->tcpTargetId);
            return true;
        }
        unwanted = std::move(m_pSpare->tcpContextId);
    }
    DisposeUnused(m_pConnection.get(), unwanted);
    return false;
}

bool CXH_Browser::IsForeignEvent(const XHSTRU_DEVTOOLS_MESSAGE& event) {
    if (!IsRemote() || !event.zPayload.is_object()) {
        return false;
    }
    auto info = event.zPayload.find("targetInfo");
    if (info == event.zPayload.end() || !info->is_object()) {
        return false;
    }
    std::string context = XH_JsonText(*info, "browserContextId");
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    return m_contexts.count(context) == 0;
}

void CXH_Browser::OnDevToolsEvent(XHSTRU_DEVTOOLS_MESSAGE& event) {
    if (event.tcpMethod.rfind("Target.", 0) != 0 || IsForeignEvent(event)) {
        return;
    }
    std::vector<std::shared_ptr<CXH_BrowserPageSink>> sinks;
    {
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        sinks = m_sinks;
    }
    for (const auto& sink : sinks) {
        sink->OnBrowserEvent(event);
    }
}

void CXH_Browser::OnDevToolsClosed() {
    if (!m_bClosing.load() && m_pProcess) {
        // The browser died or its pipe broke. Whatever is left of its group
        // goes now, so no process lingers until the pool notices.
        XH_TraceLevel(1, "[BROWSER] browser process %d died\r\n", static_cast<int>(GetPid()));
        m_pProcess->KillAndReap();
    } else if (!m_bClosing.load()) {
        XH_TraceLevel(1, "[BROWSER] connection to %s lost\r\n", m_tcpName.c_str());
    }
    std::vector<std::shared_ptr<CXH_BrowserPageSink>> sinks;
    {
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        sinks.swap(m_sinks);
    }
    for (const auto& sink : sinks) {
        sink->OnBrowserDied();
    }
}
