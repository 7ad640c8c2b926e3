#include "app/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <utility>

#include "app/trace.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe between the handler and the user-interface thread: [0] read,
// [1] write; -1 while no object catches the signals.
int g_aPipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int signal) {
    // Only async-signal-safe calls here; errno belongs to the interrupted code.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (g_aPipe[1] >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(g_aPipe[1], &byte, 1);
    }
    errno = saved;
}

void SetHandler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

CXH_QuitSignals::CXH_QuitSignals(std::function<void()> onQuit) : m_onQuit(std::move(onQuit)) {
    if (g_aPipe[0] >= 0 || ::pipe2(g_aPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        XH_Trace("[APP] quit signals are not caught, errno %d\r\n", errno);
        return;
    }
    m_pNotifier = std::make_unique<QSocketNotifier>(g_aPipe[0], QSocketNotifier::Read);
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, m_pNotifier.get(),
                     [this] { OnSignal(); });
    SetHandler(OnQuitSignal);
}

CXH_QuitSignals::~CXH_QuitSignals() {
    if (!m_pNotifier) {
        return;
    }
    SetHandler(SIG_DFL);
    m_pNotifier.reset();
    ::close(g_aPipe[0]);
    ::close(g_aPipe[1]);
    g_aPipe[0] = g_aPipe[1] = -1;
}

void CXH_QuitSignals::OnSignal() {
    unsigned char received[16];
    const ssize_t count = ::read(g_aPipe[0], received, sizeof received);
    for (ssize_t i = 0; i < count; ++i) {
        XH_Trace("[APP] signal %d: the program ends\r\n", received[i]);
        if (m_onQuit) {
            m_onQuit();
        }
    }
}
