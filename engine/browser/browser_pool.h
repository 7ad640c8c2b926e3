// A small pool of browsers shared by all runs: browser processes of its
// own, and connections to browsers elsewhere (remote endpoints), beside or
// instead of them.
//
// Browsers are started (or connected) on first use. Each run goes to the
// least busy browser that has room; a new local browser is started while
// there are fewer than the maximum, then a new connection is made to an
// endpoint that has room for one; once all are full the least busy local
// browser takes more, while remote browsers never take more than their
// endpoint allows. A browser is replaced after a fixed number of runs (a
// long-lived browser slowly gathers memory) and whenever it dies: the runs
// on a dead browser fail, and the next run gets a new one. Shutting the pool
// down ends every local browser and every connection, so no process and no
// profile folder remains.
//
// An endpoint whose connection fails or drops is tried again after a
// growing wait (1 s doubling up to 60 s, with jitter); one that answers 429
// (busy) takes no more connections than it had for a minute; one that
// answers 401 or 403 is not used again. When no browser can be had at all
// for a bounded time, runs fail with XH_BROWSER_E_UNREACHABLE and
// GetProblem says why.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/browser/browser_lease.h"
#include "engine/browser/browser_page.h"
#include "engine/browser/browser_process.h"
#include "engine/browser/remote_endpoint.h"
#include "engine/browser/websocket_transport.h"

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

// How long runs wait while no browser can be had at all (every endpoint down,
// busy or refusing, and no local browsers) before they fail.
inline constexpr std::chrono::milliseconds XH_BROWSER_ALL_DOWN_LIMIT{60000};

// A remote endpoint of the pool, with its token read.
struct XHSTRU_POOL_ENDPOINT {
    XHSTRU_REMOTE_ENDPOINT zEntry;
    std::string tcpToken;
};

struct XHSTRU_BROWSER_POOL_LIMITS {
    uint32_t uiRunsPerBrowser = XH_BROWSER_RUNS_PER_PROCESS;
    // Local browsers at most; 0 leaves every run to the endpoints (at least
    // one is started when there are none).
    uint32_t uiMaxBrowsers = XH_BROWSER_MAX_PROCESSES;
    uint32_t uiRunsBeforeReplace = XH_BROWSER_RUNS_BEFORE_REPLACE;
    std::vector<XHSTRU_POOL_ENDPOINT> zEndpoints;
    XHSTRU_WEBSOCKET_LIMITS zWebSocket;
    std::chrono::milliseconds tmAllDownLimit = XH_BROWSER_ALL_DOWN_LIMIT;
};

// The pool limits of the remote settings: the local browsers, and the
// endpoints of the entries with their tokens read. False with a message (no
// token in it) when an entry is not valid or its token cannot be read.
bool XH_RemotePoolLimits(uint32_t localBrowsers, const std::vector<std::string>& entries,
                         XHSTRU_BROWSER_POOL_LIMITS* limits, std::string* error);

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

    // The processes of the local browsers the pool holds now (for tests and
    // diagnostics).
    std::vector<pid_t> GetBrowserPids() const;
    // Connections to remote browsers the pool holds now.
    size_t GetRemoteConnections() const;

    // Why no browser could be had (after XH_BROWSER_E_UNREACHABLE): the
    // endpoints, masked, and what each answered.
    std::string GetProblem() const;

    // New limits and endpoints, before the first run (ignored while the pool
    // holds browsers).
    void Configure(const XHSTRU_BROWSER_POOL_LIMITS& limits);

    // Messages for the user since the last call: endpoints that refused the
    // program for good.
    std::vector<std::string> TakeNotices();

private:
    // Starts a local browser (endpoint -1) or connects to the endpoint, for
    // the run that asks (lock held, and held again on return). With *again
    // the connection failed and the run should look for another browser.
    std::unique_ptr<CXH_BrowserLease> StartBrowser(int endpoint, std::unique_lock<std::mutex>& lock,
                                                   int* result, const XHSTRU_CALL_BOUNDS* bounds,
                                                   bool* again);
    // Whether waiting can still bring a browser when none is there (lock
    // held): false once every endpoint refused for good, or all of them
    // stayed down for the bounded time; GetProblem then says why.
    bool AnyBrowserToCome();

    std::shared_ptr<XHSTRU_BROWSER_POOL_STATE> m_pState;
};

// The pool of the program's runs, created on first use. XH_ShutdownBrowserPool
// ends its browsers (at the end of the program); the pool can be used again
// afterwards only by a new program run.
CXH_BrowserPool& XH_GetBrowserPool();
void XH_ShutdownBrowserPool(bool graceful = true);
