/*
 * Pairs commands with their replies and passes events on, between calling threads and the
 * transport's reader thread. SendCommand files a callback in m_pending under a new id and then
 * writes the text; OnTransportMessage takes the entry out again when the reply comes. Expiry, a
 * waiter giving up, a failed write and the end of the connection also take entries out. Whoever
 * removes an entry under m_mutex decides that command's outcome, so it is settled once. Call and
 * CallInOrder wait on top of this through a shared Waited, and callbacks run with m_mutex
 * released.
 */
#include "engine/browser/devtools_connection.h"

#include <algorithm>
#include <vector>

#include "app/trace.h"
#include "engine/browser/browser_result.h"

namespace {

using Clock = std::chrono::steady_clock;

// Zero or less gives max(), which no clock reading reaches, so such a command does not expire.
Clock::time_point DeadlineAfter(std::chrono::milliseconds limit) {
    if (limit.count() <= 0) {
        return Clock::time_point::max();
    }
    return Clock::now() + limit;
}

}  // namespace

CXH_DevToolsConnection::CXH_DevToolsConnection(std::unique_ptr<CXH_DevToolsTransport> transport,
                                               CXH_DevToolsListener* browserListener)
    : m_pTransport(std::move(transport)), m_pBrowserListener(browserListener) {}

// Close comes first because the reader uses the maps and mutexes of this object, which must still
// exist until it is joined.
CXH_DevToolsConnection::~CXH_DevToolsConnection() {
    Close();
    // The transport's reader is joined: nothing calls this object any more.
    m_pTransport.reset();
}

void CXH_DevToolsConnection::Start() {
    // Shared with Close, so a reader cannot be started while a close is under way; after it,
    // m_bOpen is false and this does nothing. A second Start does nothing either.
    std::lock_guard<std::mutex> lock(m_closeMutex);
    if (!m_bStarted && m_bOpen.load()) {
        m_bStarted = true;
        m_pTransport->Start(this);
    }
}

bool CXH_DevToolsConnection::Send(std::string_view method, const nlohmann::json& params,
                                  std::string_view sessionId, std::chrono::milliseconds limit,
                                  XH_DEVTOOLS_REPLY_FN done) {
    return SendCommand(method, params, sessionId, DeadlineAfter(limit), std::move(done)) != 0;
}

uint64_t CXH_DevToolsConnection::SendCommand(std::string_view method, const nlohmann::json& params,
                                             std::string_view sessionId, Clock::time_point deadline,
                                             XH_DEVTOOLS_REPLY_FN done) {
    // Ids begin at 1, which leaves 0 free to mean "not sent".
    uint64_t id = m_uiNextId.fetch_add(1);
    std::string text = XH_FormatDevToolsCommand(id, method, params, sessionId);
    {
        // Registered before writing: the reply may arrive before the write
        // call returns.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested under the mutex that FinishClosed holds while it clears the flag and empties the
        // map. A command is thus either filed in time to be failed there or refused here;
        // otherwise it could stay pending with nobody to end it.
        if (!m_bOpen.load()) {
            return 0;
        }
        m_pending.emplace(id, Pending{std::move(done), deadline});
    }
    // Written without m_mutex, so that a slow write does not keep the reader from dispatching.
    if (m_pTransport->Write(std::move(text))) {
        return id;
    }
    XH_TraceLevel(2, "[BROWSER] could not send %.*s\r\n", static_cast<int>(method.size()),
                  method.data());
    // If the entry is still there, erasing it drops `done` uncalled and 0 is returned.
    std::lock_guard<std::mutex> lock(m_mutex);
    // When the reader already took the command (the connection ended in the
    // meantime) it reports the end through `done`, so the command counts as
    // sent.
    return m_pending.erase(id) == 0 ? id : 0;
}

int CXH_DevToolsConnection::Call(std::string_view method, const nlohmann::json& params,
                                 std::string_view sessionId, std::chrono::milliseconds limit,
                                 nlohmann::json* result, std::string* errorText,
                                 const XHSTRU_CALL_BOUNDS* bounds) {
    if (OnReaderThread()) {
        // The reply could only be read by this very thread.
        return XH_BROWSER_E_ARGUMENT;
    }
    if (bounds && bounds->IsOver()) {
        return XH_BROWSER_E_ABANDONED;
    }
    // Shared with the reader's callback, which still holds the mutex inside when it sets bDone.
    // The caller may return as soon as that mutex is released, so a Waited on its stack could
    // vanish too early.
    auto waited = std::make_shared<Waited>();
    // Taken before sending, so time spent in the write counts against the limit.
    const Clock::time_point deadline = DeadlineAfter(limit);
    const uint64_t id = SendWaited(method, params, sessionId, deadline, waited);
    if (id == 0) {
        return XH_BROWSER_E_CLOSED;
    }
    const int code = WaitFor(id, *waited, method, deadline, bounds);
    // Read without the lock: once WaitFor has returned, the outcome is settled and nobody writes
    // to it again.
    if (code == XH_BROWSER_OK && result) {
        *result = std::move(waited->reply.zPayload);
    }
    if (code == XH_BROWSER_E_PROTOCOL && errorText) {
        *errorText = waited->reply.tcpErrorText;
    }
    return code;
}

int CXH_DevToolsConnection::CallInOrder(const std::vector<Command>& commands,
                                        std::string_view sessionId, std::chrono::milliseconds limit,
                                        std::vector<nlohmann::json>* results, size_t* failed,
                                        const XHSTRU_CALL_BOUNDS* bounds) {
    if (results) {
        results->assign(commands.size(), nlohmann::json());
    }
    if (failed) {
        *failed = 0;
    }
    if (OnReaderThread()) {
        return XH_BROWSER_E_ARGUMENT;
    }
    if (bounds && bounds->IsOver()) {
        return XH_BROWSER_E_ABANDONED;
    }
    // One deadline for the whole batch: with a limit of 5 seconds, a second command whose
    // predecessor took 4 has 1 left.
    const Clock::time_point deadline = DeadlineAfter(limit);
    std::vector<std::pair<uint64_t, std::shared_ptr<Waited>>> sent;
    sent.reserve(commands.size());
    for (const Command& command : commands) {
        auto waited = std::make_shared<Waited>();
        const uint64_t id = SendWaited(command.method, command.params, sessionId, deadline, waited);
        if (id == 0) {
            // Later commands are not sent once one fails to go out, so `sent` is a leading part of
            // `commands` and index i means the same command in both.
            break;
        }
        sent.emplace_back(id, std::move(waited));
    }
    // Every command that went out is waited for, so none is left pending
    // on the caller's behalf.
    int first = XH_BROWSER_OK;
    for (size_t i = 0; i < sent.size(); ++i) {
        const int code =
            WaitFor(sent[i].first, *sent[i].second, commands[i].method, deadline, bounds);
        if (code == XH_BROWSER_OK && results) {
            (*results)[i] = std::move(sent[i].second->reply.zPayload);
        }
        // Later failures are waited for but not reported: outcomes OK, PROTOCOL, TIMEOUT return
        // PROTOCOL with *failed = 1.
        if (code != XH_BROWSER_OK && first == XH_BROWSER_OK) {
            first = code;
            if (failed) {
                *failed = i;
            }
        }
    }
    // An unsent command comes after all the sent ones, so it counts only when those succeeded.
    // With two of three sent, *failed is 2.
    if (first == XH_BROWSER_OK && sent.size() < commands.size()) {
        first = XH_BROWSER_E_CLOSED;
        if (failed) {
            *failed = sent.size();
        }
    }
    return first;
}

uint64_t CXH_DevToolsConnection::SendWaited(std::string_view method, const nlohmann::json& params,
                                            std::string_view sessionId, Clock::time_point deadline,
                                            const std::shared_ptr<Waited>& waited) {
    return SendCommand(method, params, sessionId, deadline,
                       [waited](int r, XHSTRU_DEVTOOLS_MESSAGE& reply) {
                           // Result and reply are stored before bDone under one mutex, so a waiter
                           // that sees bDone sees both.
                           std::lock_guard<std::mutex> lock(waited->mutex);
                           waited->iResult = r;
                           waited->reply = std::move(reply);
                           waited->bDone = true;
                           waited->cv.notify_all();
                       });
}

int CXH_DevToolsConnection::WaitFor(uint64_t id, Waited& waited, std::string_view method,
                                    Clock::time_point deadline, const XHSTRU_CALL_BOUNDS* bounds) {
    std::unique_lock<std::mutex> lock(waited.mutex);
    // The reader ends the command when its own time is up; waiting here with
    // the same deadline only covers a reader that is itself held up. The
    // run's bounds end the wait sooner when the run is over.
    auto done = [&] { return waited.bDone; };
    if (!XH_WaitWithin(waited.cv, lock, deadline, bounds, done)) {
        // Let go before m_mutex is taken, so the two are not held together and the reader can
        // deliver meanwhile.
        lock.unlock();
        bool removed;
        {
            std::lock_guard<std::mutex> pendingLock(m_mutex);
            // One entry erased means this thread won: the callback will not run, and a late reply
            // finds no entry and is dropped.
            removed = m_pending.erase(id) == 1;
        }
        lock.lock();
        if (removed) {
            // The clock tells the two causes apart. Without a limit the deadline is max(), so
            // giving up then always means the run's bounds ended the wait.
            waited.iResult =
                Clock::now() >= deadline ? XH_BROWSER_E_TIMEOUT : XH_BROWSER_E_ABANDONED;
            waited.bDone = true;
            if (m_pBrowserListener) {
                m_pBrowserListener->OnDevToolsUnanswered();
            }
        }
        // Otherwise the reader is delivering the outcome right now.
        waited.cv.wait(lock, done);
    }
    if (waited.iResult == XH_BROWSER_E_TIMEOUT) {
        XH_TraceLevel(2, "[BROWSER] %.*s: no reply in time\r\n", static_cast<int>(method.size()),
                      method.data());
    } else if (waited.iResult == XH_BROWSER_E_ABANDONED) {
        XH_TraceLevel(3, "[BROWSER] %.*s: abandoned, the run is over\r\n",
                      static_cast<int>(method.size()), method.data());
    }
    return waited.iResult;
}

void CXH_DevToolsConnection::SetSessionListener(const std::string& sessionId,
                                                std::shared_ptr<CXH_DevToolsListener> listener) {
    // A second listener for the same session replaces the first.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners[sessionId] = std::move(listener);
}

void CXH_DevToolsConnection::RemoveSessionListener(const std::string& sessionId) {
    // If this is the last owner, the listener's destructor runs here; under m_mutex, which is not
    // recursive, a call back into the connection would deadlock.
    std::shared_ptr<CXH_DevToolsListener> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_listeners.find(sessionId);
        if (it == m_listeners.end()) {
            return;
        }
        old = std::move(it->second);
        m_listeners.erase(it);
    }
    // `old` is released here, outside the lock.
}

void CXH_DevToolsConnection::Close() {
    // The reader cannot join itself. It must not wait for m_closeMutex either, since another
    // thread may hold that while joining it.
    if (OnReaderThread()) {
        m_pTransport->Break();
        return;
    }
    std::lock_guard<std::mutex> lock(m_closeMutex);
    m_pTransport->Break();
    if (m_bStarted) {
        // The reader fails every pending command as it ends.
        m_pTransport->Join();
    }
    // Does nothing if the reader has already reported the end. For a connection that was never
    // started, this is what fails the pending commands and tells the listeners.
    FinishClosed();
}

void CXH_DevToolsConnection::OnTransportClosed() {
    FinishClosed();
}

std::chrono::milliseconds CXH_DevToolsConnection::OnTransportTick() {
    // Expired commands go first, so the time returned is measured against those still waiting.
    ExpireCommands();
    return UntilNextDeadline();
}

void CXH_DevToolsConnection::OnTransportMessage(std::string_view text) {
    XHSTRU_DEVTOOLS_MESSAGE message;
    if (!XH_ParseDevToolsMessage(text, &message)) {
        XH_TraceLevel(2, "[BROWSER] dropped a message that is not a reply or an event\r\n");
        return;
    }
    if (message.bReply) {
        // Moved out and called after the lock is released, since the callback may send another
        // command. It stays empty for an unknown id, such as that of a command already given up.
        XH_DEVTOOLS_REPLY_FN done;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_pending.find(message.uiId);
            if (it != m_pending.end()) {
                done = std::move(it->second.done);
                m_pending.erase(it);
            }
        }
        if (done) {
            done(message.bError ? XH_BROWSER_E_PROTOCOL : XH_BROWSER_OK, message);
        }
        return;
    }
    if (message.tcpSessionId.empty()) {
        if (m_pBrowserListener) {
            m_pBrowserListener->OnDevToolsEvent(message);
        }
        return;
    }
    // The copy keeps the listener alive during the call even if it is removed meanwhile. Events of
    // a session without a listener are dropped.
    std::shared_ptr<CXH_DevToolsListener> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_listeners.find(message.tcpSessionId);
        if (it != m_listeners.end()) {
            listener = it->second;
        }
    }
    if (listener) {
        listener->OnDevToolsEvent(message);
    }
}

void CXH_DevToolsConnection::ExpireCommands() {
    std::vector<XH_DEVTOOLS_REPLY_FN> expired;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Clock::time_point now = Clock::now();
        // The map is ordered by id, not by deadline, so every entry has to be looked at.
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second.deadline <= now) {
                expired.push_back(std::move(it->second.done));
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (XH_DEVTOOLS_REPLY_FN& done : expired) {
        XHSTRU_DEVTOOLS_MESSAGE empty;
        done(XH_BROWSER_E_TIMEOUT, empty);
    }
    // Told once per pass, however many commands expired in it.
    if (!expired.empty() && m_pBrowserListener) {
        m_pBrowserListener->OnDevToolsUnanswered();
    }
}

std::chrono::milliseconds CXH_DevToolsConnection::UntilNextDeadline() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, pending] : m_pending) {
        next = std::min(next, pending.deadline);
    }
    // Nothing is pending, or nothing with a limit.
    if (next == Clock::time_point::max()) {
        return XH_TRANSPORT_TICK;
    }
    // Rounded up: 0.4 ms left becomes 1 ms. Rounded down it would be 0, and the reader would come
    // back before the deadline with nothing to expire.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
    // A deadline that has just passed gives a negative time, raised to 0; a distant one is cut to
    // the usual tick.
    return std::clamp(ms, std::chrono::milliseconds(0), XH_TRANSPORT_TICK);
}

void CXH_DevToolsConnection::FinishClosed() {
    std::map<uint64_t, Pending> pending;
    std::unordered_map<std::string, std::shared_ptr<CXH_DevToolsListener>> listeners;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The reader and Close may both arrive here; the exchange lets only the first go on, so
        // nobody is told twice.
        if (!m_bOpen.exchange(false)) {
            return;
        }
        // Emptied under the lock but called outside it, so a callback may use the connection; a
        // Send from there is refused because m_bOpen is already false.
        pending.swap(m_pending);
        listeners.swap(m_listeners);
    }
    // Commands end before listeners are told, in the order their ids were given out.
    for (auto& [id, command] : pending) {
        XHSTRU_DEVTOOLS_MESSAGE empty;
        command.done(XH_BROWSER_E_CLOSED, empty);
    }
    for (auto& [session, listener] : listeners) {
        listener->OnDevToolsClosed();
    }
    if (m_pBrowserListener) {
        m_pBrowserListener->OnDevToolsClosed();
    }
}
