// The report file of pageloom-batch: one JSON object per task and line,
// written as each task ends.
#pragma once

#include <cstdint>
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
    // Opens the report of an earlier run to add to it, cut after its first
    // `wholeBytes` bytes (the end of its last whole line); creates it when
    // there is none. False when it cannot be written.
    bool OpenToAppend(const std::string& path, uint64_t wholeBytes);
    // Appends one line and waits until it is on the disk, so the file is
    // complete whenever the program or the system stops: a line stands for
    // an image that is there for good.
    void Add(const XHSTRU_TASK_OUTCOME& outcome);

private:
    int m_fd = -1;
};
