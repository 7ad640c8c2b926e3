#include "engine/convert_thread.h"

#include <ctime>

#include "app/large_block.h"
#include "app/text.h"
#include "app/trace.h"
#include "engine/browser/browser_pool.h"
#include "engine/browser/url_text.h"
#include "engine/host_window.h"
#include "engine/worker_thread.h"

namespace {

// How long the memory of the last capture is kept for the next run once
// nothing runs.
constexpr std::chrono::seconds kKeepLargeBlocks{2};

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

void TimeoutMonitor(XHSTRU_CONVERT_ITEM* task, CXH_Thread* self) {
    // The first check comes 1.8 s after the start, then one every 0.8 s.
    // The worker wakes the monitor when the run ends, so it never waits out
    // a period for nothing.
    if (self->SleepFor(std::chrono::milliseconds(1000))) {
        return;
    }
    for (;;) {
        if (self->SleepFor(std::chrono::milliseconds(800))) {
            return;
        }
        CMain* host = task->hIEWnd.load();
        if (!host || !host->IsWindow()) {
            return;
        }
        if (host->IsPastDeadline()) {
            host->PostMessage(XH_WM_CLOSE);
            host->PostMessage(XH_WM_DESTROY);
            task->bTimedOut = 1;
            return;
        }
    }
}

void ConvertThread(XHSTRU_CONVERT_ITEM* task, CXH_BrowserPool* pool) {
    XH_SetTaskBitmap(task, nullptr);
    task->zRunTimes = XHSTRU_RUN_TIMES();
    task->tcpError.clear();
    task->bTruncated = 0;
    task->iHttpStatus = 0;
    task->tcpFinalURL.clear();
    task->tcpTitle.clear();
    XH_Trace("[ENGINE] run starts: %s\r\n", XH_MaskURLPassword(task->tcpURL).c_str());
    bool captured = false;
    bool connectionLost = false;
    {
        CMain host(task, pool);
        task->tmTimeStart = Now();
        task->bTimedOut = 0;

        std::unique_ptr<CXH_Thread> monitor;
        host.Create();
        if (!host.m_bInit) {
            host.DestroyWindow();
            task->tmTimeEnd = Now();
        } else {
            task->hIEWnd = &host;
            if (task->tmTimeout > 0) {
                monitor = std::make_unique<CXH_Thread>();
                CXH_Thread* self = monitor.get();
                if (monitor->Start([task, self] { TimeoutMonitor(task, self); })) {
                    task->hTimeoutMonitor = self;
                } else {
                    monitor.reset();
                }
            }
            host.RunMessageLoop();
            task->hIEWnd = nullptr;
            task->tmTimeEnd = Now();
        }
        if (monitor) {
            monitor->Wake();
            monitor->Join();
            task->hTimeoutMonitor = nullptr;
        }
        captured = host.m_bCaptured;
        connectionLost = host.m_bConnectionLost;
    }

    // A run whose capture wrote the image and posted its close completed,
    // even when a stop or the time-out came before the close was handled:
    // the image is there.
    uint32_t status;
    if (captured && task->hBitmap.load()) {
        status = XHSTATUS_COMPLETED;
    } else if (task->bStopRequest) {
        status = XHSTATUS_READY;
    } else if (task->bTimedOut) {
        status = XHSTATUS_TIMEOUT;
    } else if (connectionLost && !task->bRetried) {
        // The page need not be at fault: its browser died, was killed or
        // hung, or the connection to it dropped, and took every run on it
        // along. The run goes again once, on a new browser, under the name
        // it was given; nothing was written.
        task->bRetried = 1;
        status = XHSTATUS_WAITING;
    } else if (connectionLost) {
        status = XHSTATUS_FAILED;
    } else if (!task->hBitmap.load()) {
        status = XHSTATUS_FAILED;
    } else {
        status = XHSTATUS_COMPLETED;
    }
    switch (status) {
        case XHSTATUS_COMPLETED:
        case XHSTATUS_WAITING:  // it goes again, and says why if it fails then
            task->tcpError.clear();
            break;
        case XHSTATUS_READY:
            task->tcpError = u"stopped";
            break;
        case XHSTATUS_TIMEOUT:
            // The time-out is the reason, whatever it interrupted.
            task->tcpError =
                u"timed out after " + XH_Utf8ToUtf16(std::to_string(task->tmTimeout)) + u" s";
            break;
        default:
            if (connectionLost) {
                // Twice in a row is no longer bad luck: the page itself may
                // bring its browser down. It is not tried a third time.
                task->tcpError =
                    u"the browser ended twice on this page (run again once, on a new "
                    u"browser)";
            }
            XH_SetTaskError(task, "no picture of the page was taken");
            break;
    }
    XH_Trace("[ENGINE] run ends with status %u: %s\r\n", status,
             XH_MaskURLPassword(task->tcpURL).c_str());
    // The record belongs to the scheduler's thread again once the final
    // status is written, so that is the very last write.
    task->hThread = nullptr;
    task->uiStatus = status;
}

bool XH_ConfigureBrowserPool(const XHSTRU_SETTINGS& settings, CXH_BrowserPool* pool,
                             std::string* error) {
    std::vector<std::string> endpoints;
    for (const auto& entry : settings.zRemote.tcaEndpoint) {
        if (entry[0] != 0) {
            endpoints.push_back(XH_U8(entry));
        }
    }
    XHSTRU_BROWSER_POOL_LIMITS limits;
    if (!XH_RemotePoolLimits(settings.zRemote.uiLocalBrowsers, endpoints, &limits, error)) {
        return false;
    }
    pool->Configure(limits);
    return true;
}

CXH_ConvertRunner::CXH_ConvertRunner(CXH_BrowserPool* pool) : m_pPool(pool) {}

CXH_ConvertRunner::~CXH_ConvertRunner() {
    Shutdown();
}

void CXH_ConvertRunner::Reap() {
    std::vector<std::unique_ptr<CXH_Thread>> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if ((*it)->IsFinished()) {
                done.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Destroying a finished thread object joins it at once.
    done.clear();
    bool idle = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        idle = m_workers.empty();
    }
    if (idle) {
        // Nothing runs: the last capture's memory, kept for the next one,
        // goes back once no run has come for it a while.
        XH_TrimLargeBlocks(kKeepLargeBlocks);
    }
}

bool CXH_ConvertRunner::StartRun(XHSTRU_CONVERT_ITEM* task) {
    Reap();
    auto worker = std::make_unique<CXH_Thread>();
    CXH_Thread* self = worker.get();
    // The handle is recorded before the thread runs, so the worker can never
    // end before the scheduler's record of it exists.
    task->hThread = self;
    CXH_BrowserPool* pool = m_pPool;
    // The runner outlives its workers (Shutdown joins them), so the worker
    // may tell it of its end after the task's final status is written.
    if (!worker->Start([this, task, pool] {
            ConvertThread(task, pool);
            RunEnded();
        })) {
        task->hThread = nullptr;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workers.push_back(std::move(worker));
    return true;
}

void CXH_ConvertRunner::RunEnded() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_uiEnded;
    m_ended.notify_all();
}

bool CXH_ConvertRunner::WaitForRunEnd(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool ended = m_ended.wait_for(lock, limit, [this] { return m_uiEnded != m_uiEndedSeen; });
    m_uiEndedSeen = m_uiEnded;
    return ended;
}

size_t CXH_ConvertRunner::Running() {
    Reap();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_workers.size();
}

void CXH_ConvertRunner::Shutdown() {
    std::vector<std::unique_ptr<CXH_Thread>> all;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        all.swap(m_workers);
    }
    for (auto& worker : all) {
        worker->Join();
    }
    XH_TrimLargeBlocks();
}
