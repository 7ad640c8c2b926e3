#include "app/trace.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::atomic<std::string*> g_capture{nullptr};
std::mutex g_captureMutex;

bool EnvEnabled() {
    static const bool enabled = std::getenv("PAGELOOM_TRACE") != nullptr;
    return enabled;
}

void Emit(const char* format, va_list args) {
    char buffer[4096];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) {
        return;
    }
    size_t len =
        static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    if (std::string* capture = g_capture.load()) {
        std::lock_guard<std::mutex> lock(g_captureMutex);
        capture->append(buffer, len);
        return;
    }
    // One write per line keeps lines of several threads from interleaving.
    ssize_t ignored = ::write(STDERR_FILENO, buffer, len);
    (void)ignored;
}

}  // namespace

bool XH_TraceEnabled() {
    return g_capture.load() != nullptr || EnvEnabled();
}

void XH_SetTraceCapture(std::string* capture) {
    g_capture.store(capture);
}

int XH_Trace(const char* format, ...) {
    if (!XH_TraceEnabled()) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    Emit(format, args);
    va_end(args);
    return 0;
}

void XH_TraceLevel(int level, const char* format, ...) {
    if (level > XH_TRACE_THRESHOLD || !XH_TraceEnabled()) {
        return;
    }
    va_list args;
    va_start(args, format);
    Emit(format, args);
    va_end(args);
}
