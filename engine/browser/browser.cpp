#include "engine/browser/browser.h"

#include <algorithm>

#include "app/trace.h"
#include "engine/browser/browser_result.h"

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
    browser->m_bViewportOverride = !XH_IsHeadlessShell(process->GetExecutable());
    browser->m_pConnection =
        std::make_unique<CXH_DevToolsConnection>(fdWrite, fdRead, process->GetExitWatchFd(),
                                                 static_cast<CXH_DevToolsListener*>(browser.get()));
    browser->m_pProcess = std::move(process);
    browser->m_pConnection->Start();

    // The first reply shows that the browser is up. Discovery makes the
    // browser announce every new target, which is how windows that a page
    // opens are seen.
    int discover = browser->m_pConnection->Call("Target.setDiscoverTargets", {{"discover", true}},
                                                "", launch.tmStartLimit, nullptr, nullptr, bounds);
    if (discover != XH_BROWSER_OK) {
        XH_TraceLevel(1, "[BROWSER] %s did not answer (%s)\r\n", browser->GetExecutable().c_str(),
                      XH_BrowserResultText(discover));
        // It has not answered yet, so it would not answer a request to close.
        browser->Shutdown(false);
        *result = discover == XH_BROWSER_E_TIMEOUT || discover == XH_BROWSER_E_ABANDONED
                      ? discover
                      : XH_BROWSER_E_LAUNCH;
        return nullptr;
    }
    *result = XH_BROWSER_OK;
    return browser;
}

CXH_Browser::~CXH_Browser() {
    Shutdown();
}

void CXH_Browser::Shutdown(bool graceful) {
    std::lock_guard<std::mutex> lock(m_shutdownMutex);
    if (m_bShutDown || !m_pProcess) {
        return;
    }
    m_bShutDown = true;
    m_bClosing.store(true);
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
    XH_TraceLevel(3, "[BROWSER] a command of browser %d went unanswered; checking it\r\n",
                  static_cast<int>(GetPid()));
    // The reply comes on the reader thread, or when the connection ends, on
    // the thread ending it; the browser outlives both.
    m_pConnection->Send("Browser.getVersion", nlohmann::json::object(), "", XH_BROWSER_PROBE_LIMIT,
                        [this](int result, XHSTRU_DEVTOOLS_MESSAGE&) {
                            if (result == XH_BROWSER_E_TIMEOUT) {
                                // Hung: ending it closes the pipe, which fails
                                // every command and every page still on it.
                                XH_TraceLevel(1,
                                              "[BROWSER] browser %d does not answer; ending it\r\n",
                                              static_cast<int>(GetPid()));
                                m_pProcess->KillAndReap();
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

void CXH_Browser::OnDevToolsEvent(XHSTRU_DEVTOOLS_MESSAGE& event) {
    if (event.tcpMethod.rfind("Target.", 0) != 0) {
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
    if (!m_bClosing.load()) {
        // The browser died or its pipe broke. Whatever is left of its group
        // goes now, so no process lingers until the pool notices.
        XH_TraceLevel(1, "[BROWSER] browser process %d died\r\n", static_cast<int>(GetPid()));
        m_pProcess->KillAndReap();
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
