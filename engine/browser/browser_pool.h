// A small pool of browser processes shared by all runs.
//
// Browsers are started on first use. Each run goes to the least busy
// browser that has room; a new browser is started while there are fewer
// than the maximum, and once all are full the least busy one takes more. A
// browser is replaced after a fixed number of runs (a long-lived browser
// slowly gathers memory) and whenever it dies: the runs on a dead browser
// fail, and the next run gets a new one. Shutting the pool down ends every
// browser, so no process and no profile folder remains.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/browser/browser_lease.h"
#include "engine/browser/browser_page.h"
#include "engine/browser/browser_process.h"

class CXH_Browser;

// Runs one browser takes at the same time before another browser is started
// (one browser for up to four runs measured well; several browser processes
// scale better than one, whose compositor becomes the bottleneck).
inline constexpr uint32_t XH_BROWSER_RUNS_PER_PROCESS = 4;
// Browsers at most; enough for the largest number of parallel runs at four
// runs each.
inline constexpr uint32_t XH_BROWSER_MAX_PROCESSES = 3;
// Runs after which a browser takes no new run and is ended once its last
// run is done.
inline constexpr uint32_t XH_BROWSER_RUNS_BEFORE_REPLACE = 300;

struct XHSTRU_BROWSER_POOL_LIMITS {
    uint32_t uiRunsPerBrowser = XH_BROWSER_RUNS_PER_PROCESS;
    uint32_t uiMaxBrowsers = XH_BROWSER_MAX_PROCESSES;
    uint32_t uiRunsBeforeReplace = XH_BROWSER_RUNS_BEFORE_REPLACE;
};

class CXH_BrowserPool {
public:
    explicit CXH_BrowserPool(const XHSTRU_BROWSER_POOL_LIMITS& limits = {},
                             const XHSTRU_BROWSER_LAUNCH& launch = {});
    ~CXH_BrowserPool();
    CXH_BrowserPool(const CXH_BrowserPool&) = delete;
    CXH_BrowserPool& operator=(const CXH_BrowserPool&) = delete;

    // A place for one run on the least busy browser, starting a browser when
    // needed. nullptr with *result set when no browser can be had, the pool
    // is shut down (XH_BROWSER_E_CLOSED) or the run's bounds end first
    // (XH_BROWSER_E_ABANDONED).
    std::unique_ptr<CXH_BrowserLease> Acquire(int* result,
                                              const XHSTRU_CALL_BOUNDS* bounds = nullptr);

    // Acquire, then open the run's page on that browser, both within the
    // bounds of the options.
    std::unique_ptr<CXH_BrowserPage> OpenPage(const XHSTRU_PAGE_OPTIONS& options, int* result);

    // Ends every browser (pages still open on them are told) and refuses
    // new runs. Waits for browsers being started, so nothing is left.
    // Without `graceful` the browsers are killed at once instead of being
    // asked to close first.
    void Shutdown(bool graceful = true);

    // The processes of the browsers the pool holds now (for tests and
    // diagnostics).
    std::vector<pid_t> GetBrowserPids() const;

private:
    std::shared_ptr<XHSTRU_BROWSER_POOL_STATE> m_pState;
};

// The pool of the program's runs, created on first use. XH_ShutdownBrowserPool
// ends its browsers (at the end of the program); the pool can be used again
// afterwards only by a new program run.
CXH_BrowserPool& XH_GetBrowserPool();
void XH_ShutdownBrowserPool(bool graceful = true);
