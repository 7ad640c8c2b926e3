// The DevTools connection to one browser, over the pipe of a browser this
// program started or over a WebSocket to a browser elsewhere
// (devtools_transport.h).
//
// The transport's reader thread does nothing but drain the browser's output
// and dispatch what arrives: replies go to the command that is waiting for
// them (matched by id), events go to the listener of their session, or to
// the browser's listener when they carry no session. The browser stops when
// its output is not drained, so nothing on the reader thread may wait for
// the browser.
//
// Every command has a time limit: a reply that never comes ends the command
// with XH_BROWSER_E_TIMEOUT instead of blocking its caller. A command of a
// run also keeps the run's bounds (call_bounds.h): once the run is over the
// caller stops waiting with XH_BROWSER_E_ABANDONED. Either way the browser's
// listener is told, since the browser may have stopped answering. When the pipe
// or socket closes or the browser process exits, every pending command ends with
// XH_BROWSER_E_CLOSED and every listener is told.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/browser/browser_result.h"
#include "engine/browser/call_bounds.h"
#include "engine/browser/devtools_message.h"
#include "engine/browser/devtools_transport.h"

// Receives the events of one session, or of the browser itself. The calls
// come on the reader thread (OnDevToolsUnanswered also on a caller's); they
// must not block and must not make synchronous calls on the connection.
class CXH_DevToolsListener {
public:
    virtual void OnDevToolsEvent(XHSTRU_DEVTOOLS_MESSAGE& event) = 0;
    virtual void OnDevToolsClosed() = 0;
    // The browser's listener only: a command was left without its reply (its
    // limit passed, or its run gave up on it).
    virtual void OnDevToolsUnanswered() {}

protected:
    ~CXH_DevToolsListener() = default;
};

// Called once per command that was sent: with XH_BROWSER_OK and the reply,
// or with the error that ended the command (the message is then empty, or
// holds the browser's error for XH_BROWSER_E_PROTOCOL).
using XH_DEVTOOLS_REPLY_FN = std::function<void(int result, XHSTRU_DEVTOOLS_MESSAGE& reply)>;

class CXH_DevToolsConnection final : private CXH_DevToolsTransportSink {
public:
    // Takes over the transport. browserListener receives events without a
    // session and the end of the connection; it must outlive the connection.
    CXH_DevToolsConnection(std::unique_ptr<CXH_DevToolsTransport> transport,
                           CXH_DevToolsListener* browserListener);
    ~CXH_DevToolsConnection();
    CXH_DevToolsConnection(const CXH_DevToolsConnection&) = delete;
    CXH_DevToolsConnection& operator=(const CXH_DevToolsConnection&) = delete;

    void Start();

    // Sends a command without waiting. A limit of zero means no limit. True
    // when the command went out; `done` is then called exactly once, on the
    // reader thread or, when the connection ends, on the thread that ends it.
    // False when the connection is closed; `done` is then not called.
    bool Send(std::string_view method, const nlohmann::json& params, std::string_view sessionId,
              std::chrono::milliseconds limit, XH_DEVTOOLS_REPLY_FN done);

    // Sends a command and waits for its reply. The reply's result goes into
    // *result (when not null), the browser's error text into *errorText.
    // With bounds, the wait also ends when the run is over
    // (XH_BROWSER_E_ABANDONED; the reply is dropped when it comes).
    // Must not be called on the reader thread (XH_BROWSER_E_ARGUMENT).
    int Call(std::string_view method, const nlohmann::json& params, std::string_view sessionId,
             std::chrono::milliseconds limit, nlohmann::json* result = nullptr,
             std::string* errorText = nullptr, const XHSTRU_CALL_BOUNDS* bounds = nullptr);

    // One command of CallInOrder.
    struct Command {
        std::string_view method;
        nlohmann::json params;
    };
    // Sends the commands of one session one after another without waiting
    // for each reply (the browser carries them out in that order), then
    // waits for all of them, within one limit counted from the start and the
    // bounds. Returns XH_BROWSER_OK when every command succeeded, else the
    // first failure in order, with its index in *failed. The replies go into
    // *results (when not null), one a command, empty where a command failed.
    int CallInOrder(const std::vector<Command>& commands, std::string_view sessionId,
                    std::chrono::milliseconds limit, std::vector<nlohmann::json>* results = nullptr,
                    size_t* failed = nullptr, const XHSTRU_CALL_BOUNDS* bounds = nullptr);

    // Events carrying this session id go to the listener. Removing takes
    // effect at once for new events; an event already being dispatched may
    // still reach the old listener, which shared ownership keeps alive.
    void SetSessionListener(const std::string& sessionId,
                            std::shared_ptr<CXH_DevToolsListener> listener);
    void RemoveSessionListener(const std::string& sessionId);

    // Ends the connection: breaks the transport and joins its reader
    // thread, which fails every pending command. Safe to call more than once
    // and from any thread; on the reader thread it only breaks the
    // transport, and the rest follows when that thread is done.
    void Close();

    bool IsOpen() const { return m_bOpen.load(); }
    bool OnReaderThread() const { return m_pTransport->OnIoThread(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        XH_DEVTOOLS_REPLY_FN done;
        Clock::time_point deadline;  // max() = none
    };

    // A command waited for by Call or CallInOrder.
    struct Waited {
        std::mutex mutex;
        std::condition_variable cv;
        bool bDone = false;
        int iResult = XH_BROWSER_E_CLOSED;
        XHSTRU_DEVTOOLS_MESSAGE reply;
    };
    // Sends a command whose outcome lands in *waited; its id, or 0.
    uint64_t SendWaited(std::string_view method, const nlohmann::json& params,
                        std::string_view sessionId, Clock::time_point deadline,
                        const std::shared_ptr<Waited>& waited);
    // Waits for the outcome of the command `id`; its result.
    int WaitFor(uint64_t id, Waited& waited, std::string_view method, Clock::time_point deadline,
                const XHSTRU_CALL_BOUNDS* bounds);

    // The id of the command, or 0 when it was not sent.
    uint64_t SendCommand(std::string_view method, const nlohmann::json& params,
                         std::string_view sessionId, Clock::time_point deadline,
                         XH_DEVTOOLS_REPLY_FN done);
    // The transport's sink, on its reader thread.
    void OnTransportMessage(std::string_view text) override;
    std::chrono::milliseconds OnTransportTick() override;
    void OnTransportClosed() override;

    void ExpireCommands();
    std::chrono::milliseconds UntilNextDeadline();
    void FinishClosed();

    std::unique_ptr<CXH_DevToolsTransport> m_pTransport;
    CXH_DevToolsListener* m_pBrowserListener;

    std::mutex m_mutex;  // pending commands, listeners, m_bOpen changes
    std::map<uint64_t, Pending> m_pending;
    std::unordered_map<std::string, std::shared_ptr<CXH_DevToolsListener>> m_listeners;
    std::atomic<bool> m_bOpen{true};
    std::atomic<uint64_t> m_uiNextId{1};

    std::mutex m_closeMutex;
    bool m_bStarted = false;
};
