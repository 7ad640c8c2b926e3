// One browser: a process this program started and its pipe, or a browser
// elsewhere reached over a WebSocket; its DevTools connection, and the pages
// (runs) open on it.
//
// A remote browser is not ours: it is never asked to close (only the
// connection ends, and with it the contexts the runs made), and events of
// contexts that other clients of it made are ignored.
//
// Events of the browser itself (a window opened, a page's renderer
// crashed) are handed to the page they concern; when the browser dies,
// every page open on it is told and every pending command fails.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/browser/browser_process.h"
#include "engine/browser/call_bounds.h"
#include "engine/browser/devtools_connection.h"
#include "engine/browser/websocket_transport.h"

// Receives the browser-level events of one page and the death of its
// browser; called on the connection's reader thread (see
// CXH_DevToolsListener for the rules).
class CXH_BrowserPageSink {
public:
    virtual void OnBrowserEvent(XHSTRU_DEVTOOLS_MESSAGE& event) = 0;
    virtual void OnBrowserDied() = 0;

protected:
    ~CXH_BrowserPageSink() = default;
};

// Time limits of commands that should answer at once.
inline constexpr std::chrono::milliseconds XH_BROWSER_COMMAND_LIMIT{10000};
// How long a browser asked to close may take before it is killed.
inline constexpr std::chrono::milliseconds XH_BROWSER_CLOSE_LIMIT{2000};
// How long a browser that left a command unanswered has to answer a question
// of its own before it counts as hung.
inline constexpr std::chrono::milliseconds XH_BROWSER_PROBE_LIMIT{5000};

// How a run's context is made: it goes with the connection that made it, so
// a run on a remote browser leaves nothing behind when its connection is cut.
nlohmann::json XH_NewContextParams();
// The commands that make a run's page in its new context, in this order: the
// download rule (a page that turns out to be a download must not land on the
// browser's disk, which may be another machine's), then the blank page of the
// run's window size, whose reply holds its "targetId".
std::vector<CXH_DevToolsConnection::Command> XH_NewPageCommands(const std::string& contextId,
                                                                uint32_t width, uint32_t height);

class CXH_Browser final : private CXH_DevToolsListener {
public:
    // Starts a browser and waits until it answers. nullptr with *result set
    // (XH_BROWSER_E_LAUNCH, XH_BROWSER_E_TIMEOUT, ...) when it does not;
    // XH_BROWSER_E_ABANDONED when the bounds of the run that waits for it
    // ended first.
    static std::shared_ptr<CXH_Browser> Launch(const XHSTRU_BROWSER_LAUNCH& launch, int* result,
                                               const XHSTRU_CALL_BOUNDS* bounds = nullptr);
    // Connects to a browser elsewhere, asks its version first and waits until
    // it answers. nullptr with *result set when it cannot be had:
    // XH_BROWSER_E_LAUNCH with *failure saying why the connection was not
    // made (its HTTP status when the server refused), XH_BROWSER_E_TIMEOUT or
    // XH_BROWSER_E_CLOSED when it did not answer. `name` is the masked
    // address, for trace lines.
    static std::shared_ptr<CXH_Browser> Connect(const XHSTRU_ENDPOINT_ADDRESS& address,
                                                const std::string& token, const std::string& name,
                                                const XHSTRU_WEBSOCKET_LIMITS& limits, int* result,
                                                XHSTRU_CONNECT_FAILURE* failure,
                                                const XHSTRU_CALL_BOUNDS* bounds = nullptr);
    ~CXH_Browser();
    CXH_Browser(const CXH_Browser&) = delete;
    CXH_Browser& operator=(const CXH_Browser&) = delete;

    // A remote browser: only its connection ends. A local one: asks the
    // browser to close, kills its process group when it does not
    // within a short time, reaps it, ends the connection (every open page is
    // told) and removes the profile folder. Without `graceful` the group is
    // killed at once. Safe to call more than once; not on the connection's
    // reader thread.
    void Shutdown(bool graceful = true);

    // False once the browser has died or is being shut down.
    bool IsAlive() const { return !m_bClosing.load() && m_pConnection->IsOpen(); }
    // False while the browser is being checked after a command it left
    // unanswered, and once it has died: it takes no new runs then.
    bool TakesRuns() const { return IsAlive() && !m_bProbing.load(); }

    // A browser elsewhere, reached over a WebSocket.
    bool IsRemote() const { return !m_pProcess; }
    // True once the browser went away without this program ending it: a
    // local browser that died, was killed by somebody else or was ended
    // because it hung, or a remote browser whose connection dropped. The
    // runs on it did not fail on their pages.
    bool LostConnection() const { return !m_pConnection->IsOpen() && !m_bEndedHere.load(); }

    // 0 for a remote browser.
    pid_t GetPid() const { return m_pProcess ? m_pProcess->GetPid() : 0; }
    // The program, or the masked address of a remote browser.
    const std::string& GetExecutable() const {
        return m_pProcess ? m_pProcess->GetExecutable() : m_tcpName;
    }
    // Empty once the folder has been removed, and for a remote browser.
    const std::string& GetProfileDir() const {
        return m_pProcess ? m_pProcess->GetProfileDir() : kNone;
    }

    CXH_DevToolsConnection& Connection() { return *m_pConnection; }

    // Browser-level events that concern no other page go to every sink; each
    // sink picks what is its own. Removing takes effect for new events.
    void AddPageSink(const std::shared_ptr<CXH_BrowserPageSink>& sink);
    void RemovePageSink(const CXH_BrowserPageSink* sink);

    // The contexts the runs on this browser made; on a remote browser, target
    // events of any other context belong to another client.
    void AddContext(const std::string& contextId);
    void RemoveContext(const std::string& contextId);

    // A context with a blank page made ahead for the next run of a local
    // browser: starting the page's renderer is most of what opening a page
    // costs, and it happens while the current runs go on. Prepare starts
    // one when there is none (it does not wait); Take hands it out once it
    // stands, when its window has the size asked for (one of another size
    // is disposed of). The caller registers the context when it takes it.
    // Only a browser with no other run open makes one.
    void PrepareSparePage(uint32_t width, uint32_t height);
    bool TakeSparePage(uint32_t width, uint32_t height, std::string* contextId,
                       std::string* targetId);

private:
    CXH_Browser() = default;
    // Starts the connection and waits for the browser's first answers.
    int Open(std::unique_ptr<CXH_DevToolsTransport> transport, std::chrono::milliseconds limit,
             const XHSTRU_CALL_BOUNDS* bounds);
    bool IsForeignEvent(const XHSTRU_DEVTOOLS_MESSAGE& event);
    void OnDevToolsEvent(XHSTRU_DEVTOOLS_MESSAGE& event) override;
    void OnDevToolsClosed() override;
    // A command was left without its reply. The browser takes no new runs
    // until a short question shows whether it still answers at all (a
    // healthy browser answers at once, even while a page of it hangs). One
    // that does not is ended, so the runs still on it fail at once instead of
    // each waiting out its limits, and the pool starts another.
    void OnDevToolsUnanswered() override;

    static inline const std::string kNone;
    std::unique_ptr<CXH_BrowserProcess> m_pProcess;  // null for a remote browser
    std::string m_tcpName;                           // masked address of a remote browser
    std::unique_ptr<CXH_DevToolsConnection> m_pConnection;
    std::atomic<bool> m_bClosing{false};
    // This program ended the connection while it was open (Shutdown); a
    // connection that ended before is lost, whoever cleans up after it.
    std::atomic<bool> m_bEndedHere{false};
    std::atomic<bool> m_bProbing{false};
    std::mutex m_shutdownMutex;
    bool m_bShutDown = false;

    struct XHSTRU_SPARE_PAGE {
        std::mutex mutex;
        enum { NONE, MAKING, READY } eState = NONE;
        uint32_t uiWidth = 0;
        uint32_t uiHeight = 0;
        std::string tcpContextId;
        std::string tcpTargetId;
        bool bDownloadsDenied = false;
    };
    // Shared with the replies that make it, which may come after this
    // object is gone.
    std::shared_ptr<XHSTRU_SPARE_PAGE> m_pSpare = std::make_shared<XHSTRU_SPARE_PAGE>();

    std::mutex m_sinkMutex;
    std::vector<std::shared_ptr<CXH_BrowserPageSink>> m_sinks;
    std::set<std::string> m_contexts;
};
