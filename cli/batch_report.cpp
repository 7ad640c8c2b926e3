/*
 * Turns the outcome of a task into one line of JSON and adds it to a file that can be continued by
 * a later run. The file is opened once, either emptied or cut back to its last whole line; after
 * that each Add formats, writes and syncs before it returns. The descriptor is the only state, and
 * while it is -1 Add does nothing, so a batch without a report can call it all the same.
 */
#include "cli/batch_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/task_item.h"

const char* XH_OutcomeStatus(uint32_t status) {
    switch (status) {
        case XHSTATUS_COMPLETED:
            return "completed";
        case XHSTATUS_TIMEOUT:
            return "timeout";
        case XHSTATUS_FAILED:
            return "failed";
        // The batch run also treats XHSTATUS_READY as final, and it comes out here.
        default:
            return "stopped";
    }
}

std::string XH_OutcomeJson(const XHSTRU_TASK_OUTCOME& o) {
    // The ordered type keeps the keys in the order they are set; the plain one would sort them.
    nlohmann::ordered_json j;
    j["input"] = o.tcpInput;
    j["status"] = o.tcpStatus;
    // The key is written even without a file, as null, which the resume code tells from a name by
    // its type.
    j["file"] =
        o.tcpFile.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(o.tcpFile);
    if (!o.tcpError.empty()) {
        j["error"] = o.tcpError;
    }
    j["width"] = o.lWidth;
    j["height"] = o.lHeight;
    j["truncated"] = o.bTruncated;
    if (o.iHttpStatus != 0) {
        j["http_status"] = o.iHttpStatus;
    }
    if (!o.tcpFinalURL.empty()) {
        j["final_url"] = o.tcpFinalURL;
        j["title"] = o.tcpTitle;
    }
    auto millis = [](double seconds) {
        // Adding 0.5 before the cut rounds to the nearest millisecond: 1.2346 s gives 1235.1, cut
        // to 1235, so 1.235.
        return static_cast<double>(static_cast<int64_t>(seconds * 1000 + 0.5)) / 1000;
    };
    j["seconds"] = millis(o.dSeconds);
    if (!o.zPhases.empty()) {
        nlohmann::ordered_json phases = nlohmann::ordered_json::object();
        for (const auto& [name, seconds] : o.zPhases) {
            phases[name] = millis(seconds);
        }
        j["phases"] = phases;
    }
    // Invalid UTF-8 in a name is replaced rather than ending the program.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CXH_BatchReport::~CXH_BatchReport() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CXH_BatchReport::Open(const std::string& path) {
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    return m_fd >= 0;
}

bool CXH_BatchReport::OpenToAppend(const std::string& path, uint64_t wholeBytes) {
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        return false;
    }
    // A line cut short by the interruption would run into the first new one.
    struct stat st;
    // Only a longer file is cut, since ftruncate would fill a shorter one up with zero bytes.
    if (::fstat(m_fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > wholeBytes &&
        ::ftruncate(m_fd, static_cast<off_t>(wholeBytes)) != 0) {
        ::close(m_fd);
        // Keeps the destructor from closing the descriptor a second time.
        m_fd = -1;
        return false;
    }
    return true;
}

void CXH_BatchReport::Add(const XHSTRU_TASK_OUTCOME& outcome) {
    if (m_fd < 0) {
        return;
    }
    // One write per line: a line is either in the file whole or not at all.
    std::string line = XH_OutcomeJson(outcome) + "\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::fdatasync(m_fd);
}
