#include "cli/batch_report.h"

#include <fcntl.h>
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
        default:
            return "stopped";
    }
}

std::string XH_OutcomeJson(const XHSTRU_TASK_OUTCOME& o) {
    nlohmann::ordered_json j;
    j["input"] = o.tcpInput;
    j["status"] = o.tcpStatus;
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
}

CXH_BatchProgress::CXH_BatchProgress(size_t total, bool quiet, bool live)
    : m_total(total), m_quiet(quiet), m_live(live && !quiet) {}

void CXH_BatchProgress::Finished(const XHSTRU_TASK_OUTCOME& o) {
    ++m_finished;
    bool ok = o.tcpStatus == "completed";
    m_completed += ok;
    m_failed += !ok;
    if (m_lineShown) {
        std::fputs("\r\033[K", stderr);
        m_lineShown = false;
    }
    if (m_quiet || !ok) {
        if (!ok && o.tcpError.empty()) {
            std::fprintf(stderr, "%-9s %s\n", o.tcpStatus.c_str(), o.tcpInput.c_str());
        } else if (!ok) {
            std::fprintf(stderr, "%-9s %s (%s)\n", o.tcpStatus.c_str(), o.tcpInput.c_str(),
                         o.tcpError.c_str());
        }
        return;
    }
    if (!m_live) {
        std::fprintf(stdout, "%-9s %s -> %s (%dx%d, %.1f s)\n", o.tcpStatus.c_str(),
                     o.tcpInput.c_str(), o.tcpFile.c_str(), o.lWidth, o.lHeight, o.dSeconds);
        std::fflush(stdout);
    }
}

void CXH_BatchProgress::Update(size_t running, double elapsed) {
    m_running = running;
    if (!m_live) {
        return;
    }
    double perMinute = elapsed > 0 ? m_finished * 60.0 / elapsed : 0;
    std::fprintf(stderr, "\r\033[K%zu/%zu done, %zu running, %zu failed, %.0f s, %.1f pages/min",
                 m_finished, m_total, m_running, m_failed, elapsed, perMinute);
    std::fflush(stderr);
    m_lineShown = true;
}

void CXH_BatchProgress::Done(double elapsed) {
    if (m_lineShown) {
        std::fputs("\r\033[K", stderr);
        m_lineShown = false;
    }
    if (m_quiet) {
        return;
    }
    double perMinute = elapsed > 0 ? m_finished * 60.0 / elapsed : 0;
    std::fprintf(stderr, "%zu of %zu completed, %zu not, in %.1f s (%.1f pages/min)\n", m_completed,
                 m_total, m_failed, elapsed, perMinute);
}
