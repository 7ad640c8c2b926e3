// What pageloom-batch tells about the tasks it ran: the report file (one
// JSON object per task and line, written as each task ends) and the lines
// or live progress line on the terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct XHSTRU_TASK_OUTCOME {
    std::string tcpInput;
    std::string tcpStatus;  // "completed", "timeout", "failed" or "stopped"
    std::string tcpFile;    // empty when no file was named
    int32_t lWidth = 0;     // the page's size
    int32_t lHeight = 0;
    double dSeconds = 0;
    // Where the run's time went (open, load, settle, lazy, ready,
    // screenshot, decode, save, close), in seconds; written as the object "phases".
    std::vector<std::pair<std::string, double>> zPhases;
    std::string tcpError;  // why the run did not complete; empty when it did
    // What the run learnt of the page, written after its size.
    bool bTruncated = false;  // a side of the page was cut to the limit
    int32_t iHttpStatus = 0;  // of the main document; 0: none (left out)
    std::string tcpFinalURL;  // after redirects, password masked; empty: not known
    std::string tcpTitle;     // written with the address
};

// The report's status word for a final task status.
const char* XH_OutcomeStatus(uint32_t status);

// One JSON object, without the line end.
std::string XH_OutcomeJson(const XHSTRU_TASK_OUTCOME& outcome);

class CXH_BatchReport {
public:
    CXH_BatchReport() = default;
    ~CXH_BatchReport();
    CXH_BatchReport(const CXH_BatchReport&) = delete;
    CXH_BatchReport& operator=(const CXH_BatchReport&) = delete;

    // Creates (or empties) the report file; false when it cannot be written.
    bool Open(const std::string& path);
    // Appends one line and hands it to the system at once, so the file is
    // complete whenever the program stops.
    void Add(const XHSTRU_TASK_OUTCOME& outcome);

private:
    int m_fd = -1;
};

// The terminal side: a live progress line when standard error is a
// terminal, otherwise one line per finished task on standard output; in
// quiet mode only the tasks that did not complete, on standard error.
class CXH_BatchProgress {
public:
    CXH_BatchProgress(size_t total, bool quiet, bool live);
    void Finished(const XHSTRU_TASK_OUTCOME& outcome);
    // Redraws the live line (no-op otherwise).
    void Update(size_t running, double elapsedSeconds);
    // Ends the live line and prints the summary.
    void Done(double elapsedSeconds);

    size_t Completed() const { return m_completed; }
    size_t Finished() const { return m_finished; }

private:
    size_t m_total;
    bool m_quiet;
    bool m_live;
    size_t m_finished = 0;
    size_t m_completed = 0;
    size_t m_failed = 0;
    size_t m_running = 0;
    bool m_lineShown = false;
};
