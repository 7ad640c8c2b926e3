#include "engine/browser/devtools_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/trace.h"
#include "engine/browser/browser_result.h"

namespace {

using Clock = std::chrono::steady_clock;

// A command that cannot even be written within this time means the browser
// stopped reading its input; the connection is then given up.
constexpr std::chrono::seconds kWriteLimit{30};
// The reader wakes at least this often to end commands whose time is up.
constexpr int kMaxPollMs = 1000;
constexpr size_t kReadChunk = 256u << 10;

Clock::time_point DeadlineAfter(std::chrono::milliseconds limit) {
    if (limit.count() <= 0) {
        return Clock::time_point::max();
    }
    return Clock::now() + limit;
}

}  // namespace

CXH_DevToolsConnection::CXH_DevToolsConnection(int fdWrite, int fdRead, int fdWatch,
                                               CXH_DevToolsListener* browserListener)
    : m_fdWrite(fdWrite),
      m_fdRead(fdRead),
      m_fdWatch(fdWatch),
      m_pBrowserListener(browserListener) {}

CXH_DevToolsConnection::~CXH_DevToolsConnection() {
    Close();
}

void CXH_DevToolsConnection::Start() {
    std::lock_guard<std::mutex> lock(m_closeMutex);
    if (!m_reader.joinable() && m_bOpen.load()) {
        m_reader = std::thread([this] { ReaderMain(); });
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
    uint64_t id = m_uiNextId.fetch_add(1);
    std::string text = XH_FormatDevToolsCommand(id, method, params, sessionId);
    {
        // Registered before writing: the reply may arrive before the write
        // call returns.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bOpen.load()) {
            return 0;
        }
        m_pending.emplace(id, Pending{std::move(done), deadline});
    }
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        // The write has a limit of its own, apart from the reply's: a short
        // reply limit must not cut a command in half.
        if (m_fdWrite >= 0 && WriteAll(text, Clock::now() + kWriteLimit)) {
            return id;
        }
        // Half a command may have gone out, which leaves the stream unusable.
        XH_TraceLevel(2, "[BROWSER] could not write %.*s\r\n", static_cast<int>(method.size()),
                      method.data());
        BreakConnection();
    }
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
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool bDone = false;
        int iResult = XH_BROWSER_E_CLOSED;
        XHSTRU_DEVTOOLS_MESSAGE reply;
    };
    auto state = std::make_shared<State>();
    Clock::time_point deadline = DeadlineAfter(limit);
    uint64_t id = SendCommand(method, params, sessionId, deadline,
                              [state](int r, XHSTRU_DEVTOOLS_MESSAGE& reply) {
                                  std::lock_guard<std::mutex> lock(state->mutex);
                                  state->iResult = r;
                                  state->reply = std::move(reply);
                                  state->bDone = true;
                                  state->cv.notify_all();
                              });
    if (id == 0) {
        return XH_BROWSER_E_CLOSED;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    // The reader ends the command when its own time is up; waiting here with
    // the same deadline only covers a reader that is itself held up. The
    // run's bounds end the wait sooner when the run is over.
    auto done = [&] { return state->bDone; };
    if (!XH_WaitWithin(state->cv, lock, deadline, bounds, done)) {
        lock.unlock();
        bool removed;
        {
            std::lock_guard<std::mutex> pendingLock(m_mutex);
            removed = m_pending.erase(id) == 1;
        }
        lock.lock();
        if (removed) {
            state->iResult =
                Clock::now() >= deadline ? XH_BROWSER_E_TIMEOUT : XH_BROWSER_E_ABANDONED;
            state->bDone = true;
            if (m_pBrowserListener) {
                m_pBrowserListener->OnDevToolsUnanswered();
            }
        }
        // Otherwise the reader is delivering the outcome right now.
        state->cv.wait(lock, done);
    }
    if (state->iResult == XH_BROWSER_E_TIMEOUT) {
        XH_TraceLevel(2, "[BROWSER] %.*s: no reply in time\r\n", static_cast<int>(method.size()),
                      method.data());
    } else if (state->iResult == XH_BROWSER_E_ABANDONED) {
        XH_TraceLevel(3, "[BROWSER] %.*s: abandoned, the run is over\r\n",
                      static_cast<int>(method.size()), method.data());
    }
    if (state->iResult == XH_BROWSER_OK && result) {
        *result = std::move(state->reply.zPayload);
    }
    if (state->iResult == XH_BROWSER_E_PROTOCOL && errorText) {
        *errorText = state->reply.tcpErrorText;
    }
    return state->iResult;
}

void CXH_DevToolsConnection::SetSessionListener(const std::string& sessionId,
                                                std::shared_ptr<CXH_DevToolsListener> listener) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners[sessionId] = std::move(listener);
}

void CXH_DevToolsConnection::RemoveSessionListener(const std::string& sessionId) {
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
    if (OnReaderThread()) {
        BreakConnection();
        return;
    }
    std::lock_guard<std::mutex> lock(m_closeMutex);
    if (m_reader.joinable()) {
        BreakConnection();
        m_reader.join();
    } else if (m_bOpen.load()) {
        FinishClosed();
    }
    // Writers check the descriptor under the write lock, so none of them
    // can use a number that is closed here and handed out again.
    std::lock_guard<std::mutex> writeLock(m_writeMutex);
    if (m_fdWrite >= 0) {
        ::close(m_fdWrite);
        m_fdWrite = -1;
    }
    if (m_fdRead >= 0) {
        ::close(m_fdRead);
        m_fdRead = -1;
    }
}

void CXH_DevToolsConnection::BreakConnection() {
    // Shutting the sockets down wakes the reader with an end of stream and
    // makes every further write fail; the descriptors stay valid until the
    // reader is joined.
    ::shutdown(m_fdRead, SHUT_RDWR);
    ::shutdown(m_fdWrite, SHUT_RDWR);
}

bool CXH_DevToolsConnection::WriteAll(const std::string& text, Clock::time_point deadline) {
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL: a browser that has gone away must not raise SIGPIPE
        // in this process.
        ssize_t n =
            ::send(m_fdWrite, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd fd{m_fdWrite, POLLOUT, 0};
            ::poll(&fd, 1, static_cast<int>(std::min<int64_t>(left.count(), kMaxPollMs)));
            continue;
        }
        return false;
    }
    return true;
}

void CXH_DevToolsConnection::ReaderMain() {
    m_readerId.store(std::this_thread::get_id());
    bool open = true;
    while (open) {
        pollfd fds[2] = {{m_fdRead, POLLIN, 0}, {m_fdWatch, POLLIN, 0}};
        nfds_t count = m_fdWatch >= 0 ? 2 : 1;
        int n = ::poll(fds, count, PollTimeoutMs());
        if (n < 0 && errno != EINTR) {
            break;
        }
        if (n > 0 && fds[0].revents != 0) {
            open = ReadAvailable();
        }
        if (open && n > 0 && count == 2 && fds[1].revents != 0) {
            // The process is gone; take what it wrote before it went.
            ReadAvailable();
            XH_TraceLevel(2, "[BROWSER] the browser process has exited\r\n");
            open = false;
        }
        if (m_framer.Overflowed()) {
            XH_TraceLevel(1, "[BROWSER] message from the browser too long; giving up\r\n");
            open = false;
        }
        ExpireCommands();
    }
    FinishClosed();
}

bool CXH_DevToolsConnection::ReadAvailable() {
    while (true) {
        char* buffer = m_framer.PrepareRead(kReadChunk);
        ssize_t n = ::read(m_fdRead, buffer, m_framer.Room());
        if (n > 0) {
            m_framer.CommitRead(static_cast<size_t>(n));
            std::string_view message;
            while (m_framer.Next(&message)) {
                Dispatch(message);
            }
            if (m_framer.Overflowed()) {
                return false;
            }
            continue;
        }
        if (n == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void CXH_DevToolsConnection::Dispatch(std::string_view text) {
    XHSTRU_DEVTOOLS_MESSAGE message;
    if (!XH_ParseDevToolsMessage(text, &message)) {
        XH_TraceLevel(2, "[BROWSER] dropped a message that is not a reply or an event\r\n");
        return;
    }
    if (message.bReply) {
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
    if (!expired.empty() && m_pBrowserListener) {
        m_pBrowserListener->OnDevToolsUnanswered();
    }
}

int CXH_DevToolsConnection::PollTimeoutMs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, pending] : m_pending) {
        next = std::min(next, pending.deadline);
    }
    if (next == Clock::time_point::max()) {
        return kMaxPollMs;
    }
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 0, kMaxPollMs));
}

void CXH_DevToolsConnection::FinishClosed() {
    std::map<uint64_t, Pending> pending;
    std::unordered_map<std::string, std::shared_ptr<CXH_DevToolsListener>> listeners;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bOpen.exchange(false)) {
            return;
        }
        pending.swap(m_pending);
        listeners.swap(m_listeners);
    }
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
