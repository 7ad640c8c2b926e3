#include "engine/browser/pipe_transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/trace.h"

namespace {

using Clock = std::chrono::steady_clock;

// A message that cannot even be written within this time means the browser
// stopped reading its input; the transport is then given up.
constexpr std::chrono::seconds kWriteLimit{30};
constexpr int kMaxPollMs = static_cast<int>(XH_TRANSPORT_TICK.count());
constexpr size_t kReadChunk = 256u << 10;

}  // namespace

CXH_PipeTransport::CXH_PipeTransport(int fdWrite, int fdRead, int fdWatch)
    : m_fdWrite(fdWrite), m_fdRead(fdRead), m_fdWatch(fdWatch) {}

CXH_PipeTransport::~CXH_PipeTransport() {
    Break();
    Join();
    // Writers check the descriptor under the write lock, so none of them can
    // use a number that is closed here and handed out again.
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (m_fdWrite >= 0) {
        ::close(m_fdWrite);
        m_fdWrite = -1;
    }
    if (m_fdRead >= 0) {
        ::close(m_fdRead);
        m_fdRead = -1;
    }
}

void CXH_PipeTransport::Start(CXH_DevToolsTransportSink* sink) {
    m_pSink = sink;
    m_reader = std::thread([this] { ReaderMain(); });
}

bool CXH_PipeTransport::Write(std::string text) {
    if (m_bEnded.load()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_writeMutex);
    // The NUL ends the message on the pipe.
    text.push_back('\0');
    if (m_fdWrite >= 0 && WriteAll(text, Clock::now() + kWriteLimit)) {
        return true;
    }
    // Half a message may have gone out, which leaves the stream unusable.
    Break();
    return false;
}

void CXH_PipeTransport::Break() {
    m_bEnded.store(true);
    // Shutting the sockets down wakes the reader with an end of stream and
    // makes every further write fail; the descriptors stay valid until the
    // transport is destroyed.
    ::shutdown(m_fdRead, SHUT_RDWR);
    ::shutdown(m_fdWrite, SHUT_RDWR);
}

void CXH_PipeTransport::Join() {
    if (m_reader.joinable() && !OnIoThread()) {
        m_reader.join();
    }
}

bool CXH_PipeTransport::OnIoThread() const {
    return std::this_thread::get_id() == m_readerId.load();
}

bool CXH_PipeTransport::WriteAll(const std::string& text, Clock::time_point deadline) {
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

void CXH_PipeTransport::ReaderMain() {
    m_readerId.store(std::this_thread::get_id());
    int timeoutMs = kMaxPollMs;
    bool open = true;
    while (open) {
        pollfd fds[2] = {{m_fdRead, POLLIN, 0}, {m_fdWatch, POLLIN, 0}};
        nfds_t count = m_fdWatch >= 0 ? 2 : 1;
        int n = ::poll(fds, count, timeoutMs);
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
        timeoutMs = static_cast<int>(
            std::clamp<int64_t>(m_pSink->OnTransportTick().count(), 0, kMaxPollMs));
    }
    m_bEnded.store(true);
    m_pSink->OnTransportClosed();
}

bool CXH_PipeTransport::ReadAvailable() {
    while (true) {
        char* buffer = m_framer.PrepareRead(kReadChunk);
        ssize_t n = ::read(m_fdRead, buffer, m_framer.Room());
        if (n > 0) {
            m_framer.CommitRead(static_cast<size_t>(n));
            std::string_view message;
            while (m_framer.Next(&message)) {
                m_pSink->OnTransportMessage(message);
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
