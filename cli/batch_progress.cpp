/*
 * Keeps the tally of a running batch and turns it into terminal output. Each ended task goes
 * through Finished, which updates the counters and the recent rate and prints a result line;
 * Update combines those numbers with the running count into a redrawn status line. Finished,
 * Notice and Done take a visible status line away before they write to the terminal, and a later
 * Update brings it back. The counters and drawing state are plain members without a lock, and
 * times are seconds since the batch began.
 */
#include "cli/batch_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kMinute = 60;

// Rounds up at each step, so the estimate doesn't reach zero early: 61 s gives (61 + 59) / 60 = 2
// min, and 8640 s gives 144 minutes, shown as "2 h 24 min left".
std::string TimeLeft(double seconds) {
    char text[48];
    const long whole = std::lround(std::ceil(seconds));
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%ld s left", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%ld min left", (whole + 59) / 60);
    } else {
        const long minutes = (whole + 59) / 60;
        std::snprintf(text, sizeof text, "%ld h %02ld min left", minutes / 60, minutes % 60);
    }
    return text;
}

// The terminal's width in columns; 80 when it does not say.
size_t TerminalWidth() {
    struct winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

}  // namespace

std::string XH_StatusLine(const XHSTRU_BATCH_STANDING& s, size_t width) {
    char text[160];
    std::snprintf(text, sizeof text, "%zu/%zu done, %zu failed, %zu running, %.1f pages/min, ",
                  s.uiFinished, s.uiTotal, s.uiFailed, s.uiRunning, s.dPerMinute);
    std::string line = text;
    line += s.dSecondsLeft < 0 ? std::string("time left unknown") : TimeLeft(s.dSecondsLeft);
    // The last column stays free: a terminal that wraps there would move the
    // next redraw a line down.
    if (width > 0 && line.size() >= width) {
        // With 80 columns, at most 79 characters remain. A width of 0 leaves the line uncut.
        line.resize(width - 1);
    }
    return line;
}

void CXH_RecentRate::Add(double now) {
    m_times.push_back(now);
}

double CXH_RecentRate::PerMinute(double now) {
    // Only the front is checked, so Add must be given times that never go backwards. A page
    // exactly 60 s old is dropped.
    while (!m_times.empty() && m_times.front() <= now - kMinute) {
        m_times.pop_front();
    }
    // A young batch is measured over its time so far; the first second is
    // too short to say anything.
    const double span = std::min(kMinute, std::max(now, 1.0));
    // Five pages after 10 s give 5 * 60 / 10 = 30 per minute.
    return static_cast<double>(m_times.size()) * kMinute / span;
}

bool XH_CanShowStatusLine() {
    const char* term = std::getenv("TERM");
    return ::isatty(STDERR_FILENO) == 1 && term && *term && std::strcmp(term, "dumb") != 0 &&
           !std::getenv("PAGELOOM_TRACE");
}

CXH_BatchProgress::CXH_BatchProgress(size_t total, bool quiet, bool statusLine)
    : m_total(total),
      m_quiet(quiet),
      m_statusLine(statusLine && !quiet),
      m_outputIsTerminal(::isatty(STDOUT_FILENO) == 1) {}

void CXH_BatchProgress::ClearStatusLine() {
    // Without a drawn line nothing is written, which keeps escape codes out of a redirected
    // standard error.
    if (m_lineShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_lineShown = false;
    }
}

void CXH_BatchProgress::Finished(const XHSTRU_TASK_OUTCOME& o, double now) {
    ++m_finished;
    const bool ok = o.tcpStatus == "completed";
    const bool stopped = o.tcpStatus == "stopped";
    // The flags add 0 or 1, so completed, stopped and failed always sum to finished.
    m_completed += ok;
    m_stopped += stopped;
    m_failed += !ok && !stopped;
    m_rate.Add(now);
    if (!ok) {
        // On standard error, the status line's own terminal.
        ClearStatusLine();
        if (o.tcpError.empty()) {
            std::fprintf(stderr, "%-9s %s\n", o.tcpStatus.c_str(), o.tcpInput.c_str());
        } else {
            std::fprintf(stderr, "%-9s %s (%s)\n", o.tcpStatus.c_str(), o.tcpInput.c_str(),
                         o.tcpError.c_str());
        }
        std::fflush(stderr);
        return;
    }
    if (m_quiet) {
        return;
    }
    // Redirected output can't collide with the status line, which then stays in place.
    if (m_outputIsTerminal) {
        ClearStatusLine();
    }
    std::fprintf(stdout, "%-9s %s -> %s (%dx%d, %.1f s)\n", o.tcpStatus.c_str(), o.tcpInput.c_str(),
                 o.tcpFile.c_str(), o.lWidth, o.lHeight, o.dSeconds);
    std::fflush(stdout);
}

void CXH_BatchProgress::Update(size_t running, double now) {
    // The negative start value of m_lastDrawn lets the first call draw at once.
    if (!m_statusLine || (m_lastDrawn >= 0 && now - m_lastDrawn < XH_STATUS_LINE_PERIOD)) {
        return;
    }
    XHSTRU_BATCH_STANDING standing;
    standing.uiTotal = m_total;
    standing.uiFinished = m_finished;
    standing.uiFailed = m_failed;
    standing.uiRunning = running;
    standing.dPerMinute = m_rate.PerMinute(now);
    // At a rate of zero the time left keeps its default of -1, shown as unknown. Otherwise 100
    // open pages at 50 per minute give 120 s. The subtraction is unsigned, so finished tasks must
    // not outnumber the total.
    if (standing.dPerMinute > 0) {
        standing.dSecondsLeft =
            static_cast<double>(m_total - m_finished) * kMinute / standing.dPerMinute;
    }
    std::fprintf(stderr, "\r\033[K%s", XH_StatusLine(standing, TerminalWidth()).c_str());
    std::fflush(stderr);
    m_lineShown = true;
    m_lastDrawn = now;
}

void CXH_BatchProgress::Notice(const std::string& line) {
    ClearStatusLine();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void CXH_BatchProgress::Done(double elapsed) {
    ClearStatusLine();
    if (m_quiet) {
        return;
    }
    // Averages over the whole run, unlike the status line's last minute.
    const double perMinute = elapsed > 0 ? static_cast<double>(m_finished) * kMinute / elapsed : 0;
    std::fprintf(stderr, "%zu of %zu completed, %zu not, in %.1f s (%.1f pages/min)\n", m_completed,
                 m_total, m_failed + m_stopped, elapsed, perMinute);
}
