// The terminal side of pageloom-batch: one line per finished page (on
// standard output; those that did not complete on standard error), and,
// when standard error is a terminal, a status line at its bottom that says
// where the batch stands.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "cli/batch_report.h"

// Where a batch stands, as its status line shows it.
struct XHSTRU_BATCH_STANDING {
    size_t uiTotal = 0;
    size_t uiFinished = 0;  // of them, with a final status
    size_t uiFailed = 0;    // of the finished, timed out or failed
    size_t uiRunning = 0;
    double dPerMinute = 0;     // pages finished per minute, lately
    double dSecondsLeft = -1;  // until the last page; below 0 while unknown
};

// The status line, cut to `width` columns: "412/10000 done, 3 failed,
// 8 running, 67.3 pages/min, 2 h 24 min left".
std::string XH_StatusLine(const XHSTRU_BATCH_STANDING& standing, size_t width);

// Pages per minute over the last minute (over the time so far while the
// batch is younger than that), from the moments pages finished.
class CXH_RecentRate {
public:
    void Add(double now);
    double PerMinute(double now);

private:
    std::deque<double> m_times;  // within the last minute, oldest first
};

// How often the status line is drawn at most.
inline constexpr double XH_STATUS_LINE_PERIOD = 0.25;

class CXH_BatchProgress {
public:
    // `statusLine`: standard error is a terminal that shows one (see
    // XH_CanShowStatusLine). In quiet mode only the tasks that did not
    // complete are told, and no status line is drawn.
    CXH_BatchProgress(size_t total, bool quiet, bool statusLine);
    // A task ended, `now` seconds after the batch began.
    void Finished(const XHSTRU_TASK_OUTCOME& outcome, double now);
    // Draws the status line again, unless it was drawn less than
    // XH_STATUS_LINE_PERIOD ago.
    void Update(size_t running, double now);
    // A message line on standard error, above the status line.
    void Notice(const std::string& line);
    // Takes the status line away and prints the summary.
    void Done(double elapsedSeconds);

    size_t Completed() const { return m_completed; }
    size_t Finished() const { return m_finished; }
    // Timed out or failed; stopped tasks are not counted.
    size_t Failed() const { return m_failed; }

private:
    void ClearStatusLine();

    size_t m_total;
    bool m_quiet;
    bool m_statusLine;
    bool m_outputIsTerminal;
    size_t m_finished = 0;
    size_t m_completed = 0;
    size_t m_failed = 0;
    size_t m_stopped = 0;
    CXH_RecentRate m_rate;
    bool m_lineShown = false;
    double m_lastDrawn = -1;
};

// Whether standard error shows a status line: a terminal that understands
// moving to the start of the line and erasing it, and no trace lines that
// other threads write there.
bool XH_CanShowStatusLine();
