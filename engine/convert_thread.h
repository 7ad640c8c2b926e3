// The run of a task on a worker thread of its own, with an optional time-out
// monitor, and the runner that starts runs for the scheduler.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/scheduler.h"
#include "engine/task_item.h"
#include "engine/worker_thread.h"
#include "settings/settings.h"

class CXH_BrowserPool;

// One run, from the creation of the host object to the final status. Runs
// on the task's worker thread.
void ConvertThread(XHSTRU_CONVERT_ITEM* task, CXH_BrowserPool* pool);

// Closes the host object of a run that exceeds its time-out. Runs on its
// own thread, `self`, until the run's host object is gone or closed.
void TimeoutMonitor(XHSTRU_CONVERT_ITEM* task, CXH_Thread* self);

// Sets the pool's browsers from the settings: local ones, the remote
// endpoints, or both. False with a message (no token in it), and the pool
// left as it was, when an endpoint entry cannot be used.
bool XH_ConfigureBrowserPool(const XHSTRU_SETTINGS& settings, CXH_BrowserPool* pool,
                             std::string* error);

// Starts the scheduler's runs on worker threads, each run on the browser
// pool. Finished threads are joined as new runs start and on Shutdown.
class CXH_ConvertRunner : public CXH_TaskRunner {
public:
    explicit CXH_ConvertRunner(CXH_BrowserPool* pool);
    // Waits for every worker (see Shutdown).
    ~CXH_ConvertRunner() override;

    bool StartRun(XHSTRU_CONVERT_ITEM* task) override;
    // Workers that have not ended yet.
    size_t Running();
    // Waits until every worker has ended. Runs end by themselves, by their
    // time-out, or when asked to stop; callers ask first.
    void Shutdown();
    // Waits at most `limit` for a run to end; true at once when one has
    // ended since the last call. A caller that ticks the scheduler waits
    // here, so a finished run's slot goes to the next task at once.
    bool WaitForRunEnd(std::chrono::milliseconds limit);

private:
    void Reap();
    void RunEnded();

    CXH_BrowserPool* m_pPool;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    uint64_t m_uiEnded = 0;      // runs ended, under m_mutex
    uint64_t m_uiEndedSeen = 0;  // of them, noticed by WaitForRunEnd
    std::vector<std::unique_ptr<CXH_Thread>> m_workers;
};
