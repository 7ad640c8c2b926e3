#include "engine/browser/browser_pool.h"

#include <algorithm>
#include <optional>
#include <random>

#include "app/trace.h"
#include "engine/browser/browser.h"
#include "engine/browser/browser_result.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// One browser of the pool and its bookkeeping.
struct XHSTRU_BROWSER_SLOT {
    uint64_t uiId = 0;
    int iEndpoint = -1;                     // the remote endpoint; -1: a local browser
    std::shared_ptr<CXH_Browser> pBrowser;  // null while it is being started
    uint32_t uiActive = 0;                  // runs on it now
    uint32_t uiStarted = 0;                 // runs it has taken in all
    bool bRetired = false;                  // takes no new runs
};

// A remote endpoint and how it has been answering.
struct XHSTRU_ENDPOINT_STATE {
    XHSTRU_REMOTE_ENDPOINT zEntry;
    XHSTRU_ENDPOINT_ADDRESS zAddress;
    std::string tcpToken;
    std::string tcpName;  // the address as it may be shown
    Clock::time_point tmRetryAt{};
    std::chrono::milliseconds tmBackoff{0};
    uint32_t uiBusyCap = 0;  // connections at most until tmBusyUntil (after a 429)
    Clock::time_point tmBusyUntil{};
    bool bEnded = false;     // refused for good (401, 403)
    bool bReached = false;   // a connection to it has been made
    std::string tcpProblem;  // what it answered last, for messages
};

// Shared by the pool and its leases, so a lease given back after the pool
// is gone does no harm.
struct XHSTRU_BROWSER_POOL_STATE {
    XHSTRU_BROWSER_POOL_LIMITS zLimits;
    XHSTRU_BROWSER_LAUNCH zLaunch;
    std::mutex mutex;
    std::condition_variable cv;  // a browser was started, or a start failed
    std::vector<XHSTRU_BROWSER_SLOT> zSlots;
    std::vector<XHSTRU_ENDPOINT_STATE> zEndpoints;
    uint64_t uiNextSlot = 1;
    uint32_t uiStarting = 0;
    bool bShutDown = false;
    // Since when no browser could be had at all; unset while one can.
    std::optional<Clock::time_point> tmDownSince;
    std::string tcpProblem;
    std::vector<std::string> zNotices;  // for the user, taken by TakeNotices
    std::minstd_rand zRandom{std::random_device{}()};
};

namespace {

constexpr std::chrono::milliseconds kRecheck{200};
constexpr std::chrono::milliseconds kFirstRetry{1000};
constexpr std::chrono::milliseconds kLongestRetry{60000};
// How long an endpoint that answered 429 keeps its lowered capacity.
constexpr std::chrono::milliseconds kBusyHold{60000};

// The endpoint is tried again after a wait that doubles with every failure
// in a row, from 1 s up to 60 s; the jitter (the wait is half to all of it)
// keeps many clients of one farm from coming back at the same moment.
void ScheduleRetry(XHSTRU_BROWSER_POOL_STATE* state, XHSTRU_ENDPOINT_STATE* endpoint) {
    endpoint->tmBackoff = std::clamp(endpoint->tmBackoff * 2, kFirstRetry, kLongestRetry);
    std::uniform_int_distribution<int64_t> jitter(endpoint->tmBackoff.count() / 2,
                                                  endpoint->tmBackoff.count());
    endpoint->tmRetryAt = Clock::now() + std::chrono::milliseconds(jitter(state->zRandom));
}

uint32_t RunsOf(const XHSTRU_BROWSER_POOL_STATE& state, const XHSTRU_BROWSER_SLOT& slot) {
    if (slot.iEndpoint >= 0) {
        uint32_t runs = state.zEndpoints[slot.iEndpoint].zEntry.uiRunsPerConnection;
        if (runs > 0) {
            return runs;
        }
    }
    return state.zLimits.uiRunsPerBrowser;
}

uint32_t ConnectionsOf(const XHSTRU_BROWSER_POOL_STATE& state, int endpoint) {
    return static_cast<uint32_t>(std::count_if(
        state.zSlots.begin(), state.zSlots.end(),
        [endpoint](const XHSTRU_BROWSER_SLOT& s) { return s.iEndpoint == endpoint; }));
}

// The endpoint that takes a new connection now: the one with the fewest,
// among those not refused, not waiting to be tried again and below their
// capacity. -1 when none does.
int EndpointWithRoom(const XHSTRU_BROWSER_POOL_STATE& state) {
    Clock::time_point now = Clock::now();
    int best = -1;
    uint32_t fewest = 0;
    for (size_t i = 0; i < state.zEndpoints.size(); ++i) {
        const XHSTRU_ENDPOINT_STATE& e = state.zEndpoints[i];
        if (e.bEnded || now < e.tmRetryAt) {
            continue;
        }
        // Until one connection has been made, one attempt at a time: a
        // refusal (a wrong token) then costs one handshake, not one per run.
        bool starting = std::any_of(state.zSlots.begin(), state.zSlots.end(),
                                    [i](const XHSTRU_BROWSER_SLOT& s) {
                                        return s.iEndpoint == static_cast<int>(i) && !s.pBrowser;
                                    });
        if (!e.bReached && starting) {
            continue;
        }
        uint32_t capacity = e.zEntry.uiConnections;
        if (now < e.tmBusyUntil) {
            capacity = std::min(capacity, e.uiBusyCap);
        }
        uint32_t connections = ConnectionsOf(state, static_cast<int>(i));
        if (connections < capacity && (best < 0 || connections < fewest)) {
            best = static_cast<int>(i);
            fewest = connections;
        }
    }
    return best;
}

// The message of runs that get no browser: every endpoint and what it said.
std::string DownMessage(const XHSTRU_BROWSER_POOL_STATE& state) {
    std::string text = "no remote browser reachable:";
    for (const XHSTRU_ENDPOINT_STATE& e : state.zEndpoints) {
        text += " " + e.tcpName + " (" + (e.tcpProblem.empty() ? "busy" : e.tcpProblem) + ");";
    }
    text.pop_back();
    return text;
}

// Takes out of the pool what is done for: browsers that died, and retired
// browsers without runs. Their processes are ended by the caller, outside
// the lock. An endpoint whose connection was lost is tried again after a
// while.
void CollectFinished(XHSTRU_BROWSER_POOL_STATE* state,
                     std::vector<std::shared_ptr<CXH_Browser>>* finished) {
    auto done = [](const XHSTRU_BROWSER_SLOT& slot) {
        if (!slot.pBrowser) {
            return false;  // still starting
        }
        return !slot.pBrowser->IsAlive() || (slot.bRetired && slot.uiActive == 0);
    };
    // A partition, not remove_if: the finished slots must reach the tail
    // whole, with their browsers, and the slots that stay keep their order.
    auto end = std::stable_partition(state->zSlots.begin(), state->zSlots.end(),
                                     [&](const XHSTRU_BROWSER_SLOT& slot) { return !done(slot); });
    for (auto it = end; it != state->zSlots.end(); ++it) {
        if (it->iEndpoint >= 0 && it->pBrowser->LostConnection()) {
            XHSTRU_ENDPOINT_STATE& endpoint = state->zEndpoints[it->iEndpoint];
            endpoint.tcpProblem = "connection lost";
            ScheduleRetry(state, &endpoint);
        }
        finished->push_back(std::move(it->pBrowser));
    }
    state->zSlots.erase(end, state->zSlots.end());
}

void EndBrowsers(std::vector<std::shared_ptr<CXH_Browser>>* browsers) {
    for (const auto& browser : *browsers) {
        browser->Shutdown();
    }
    browsers->clear();
}

// What a failed connection attempt means for its endpoint.
void OnConnectFailed(XHSTRU_BROWSER_POOL_STATE* state, int index,
                     const XHSTRU_CONNECT_FAILURE& failure) {
    XHSTRU_ENDPOINT_STATE& endpoint = state->zEndpoints[index];
    int status = failure.iHttpStatus;
    if (status == 401 || status == 403) {
        endpoint.bEnded = true;
        endpoint.tcpProblem =
            "refused with " + std::to_string(status) +
            (status == 401 ? ": the token is missing or wrong" : ": the token is not allowed here");
        XH_TraceLevel(1, "[BROWSER] %s %s; it is not used again\r\n", endpoint.tcpName.c_str(),
                      endpoint.tcpProblem.c_str());
        state->zNotices.push_back("remote browser " + endpoint.tcpName + " " + endpoint.tcpProblem +
                                  "; it is not used again");
        return;
    }
    if (status == 429) {
        // Busy: no more connections than it holds now, for a while.
        uint32_t open = static_cast<uint32_t>(std::count_if(
            state->zSlots.begin(), state->zSlots.end(),
            [index](const XHSTRU_BROWSER_SLOT& s) { return s.iEndpoint == index && s.pBrowser; }));
        endpoint.uiBusyCap = std::max(1u, open);
        endpoint.tmBusyUntil = Clock::now() + kBusyHold;
        endpoint.tcpProblem = "busy (429)";
    } else {
        endpoint.tcpProblem = failure.tcpText;
    }
    ScheduleRetry(state, &endpoint);
    XH_TraceLevel(2, "[BROWSER] %s: %s; tried again in %lld ms\r\n", endpoint.tcpName.c_str(),
                  endpoint.tcpProblem.c_str(),
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             endpoint.tmRetryAt - Clock::now())
                                             .count()));
}

}  // namespace

CXH_BrowserLease::CXH_BrowserLease(std::shared_ptr<XHSTRU_BROWSER_POOL_STATE> state, uint64_t slot,
                                   std::shared_ptr<CXH_Browser> browser)
    : m_pState(std::move(state)), m_uiSlot(slot), m_pBrowser(std::move(browser)) {}

CXH_BrowserLease::~CXH_BrowserLease() {
    std::vector<std::shared_ptr<CXH_Browser>> finished;
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        for (XHSTRU_BROWSER_SLOT& slot : m_pState->zSlots) {
            if (slot.uiId == m_uiSlot && slot.uiActive > 0) {
                --slot.uiActive;
            }
        }
        CollectFinished(m_pState.get(), &finished);
        m_pState->cv.notify_all();
    }
    // A retired browser is ended by its last run, on that run's thread.
    m_pBrowser.reset();
    EndBrowsers(&finished);
}

CXH_BrowserPool::CXH_BrowserPool(const XHSTRU_BROWSER_POOL_LIMITS& limits,
                                 const XHSTRU_BROWSER_LAUNCH& launch)
    : m_pState(std::make_shared<XHSTRU_BROWSER_POOL_STATE>()) {
    m_pState->zLaunch = launch;
    Configure(limits);
}

CXH_BrowserPool::~CXH_BrowserPool() {
    Shutdown();
}

void CXH_BrowserPool::Configure(const XHSTRU_BROWSER_POOL_LIMITS& limits) {
    XHSTRU_BROWSER_POOL_STATE* state = m_pState.get();
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->zSlots.empty() || state->uiStarting > 0) {
        return;
    }
    state->zLimits = limits;
    state->zLimits.uiRunsPerBrowser = std::max(1u, limits.uiRunsPerBrowser);
    // Without endpoints there must be a local browser to run on.
    if (limits.zEndpoints.empty()) {
        state->zLimits.uiMaxBrowsers = std::max(1u, limits.uiMaxBrowsers);
    }
    state->zLimits.uiRunsBeforeReplace = std::max(1u, limits.uiRunsBeforeReplace);
    state->zEndpoints.clear();
    for (const XHSTRU_POOL_ENDPOINT& endpoint : limits.zEndpoints) {
        XHSTRU_ENDPOINT_STATE e;
        e.zEntry = endpoint.zEntry;
        e.zEntry.uiConnections = std::max(1u, e.zEntry.uiConnections);
        e.tcpToken = endpoint.tcpToken;
        e.tcpName = XH_MaskEndpointURL(endpoint.zEntry.tcpURL);
        if (!XH_ParseEndpointAddress(endpoint.zEntry.tcpURL, &e.zAddress)) {
            e.bEnded = true;
            e.tcpProblem = "not a valid address";
        }
        state->zEndpoints.push_back(std::move(e));
    }
    state->tmDownSince.reset();
}

std::unique_ptr<CXH_BrowserLease> CXH_BrowserPool::Acquire(int* result,
                                                           const XHSTRU_CALL_BOUNDS* bounds) {
    XHSTRU_BROWSER_POOL_STATE* state = m_pState.get();
    const XHSTRU_BROWSER_POOL_LIMITS& limits = state->zLimits;
    std::vector<std::shared_ptr<CXH_Browser>> finished;
    std::unique_lock<std::mutex> lock(state->mutex);
    // A browser's check ends without a word to the pool, nor does the wait
    // of an endpoint to be tried again, so a wait for a change looks again
    // after a while.
    auto waitForChange = [&] { XH_WaitOnce(state->cv, lock, Clock::now() + kRecheck, bounds); };
    int endpoint = -1;
    for (;;) {
        while (true) {
            if (state->bShutDown) {
                *result = XH_BROWSER_E_CLOSED;
                return nullptr;
            }
            if (bounds && bounds->IsOver()) {
                *result = XH_BROWSER_E_ABANDONED;
                return nullptr;
            }
            CollectFinished(state, &finished);
            if (!finished.empty()) {
                lock.unlock();
                EndBrowsers(&finished);
                lock.lock();
                continue;
            }
            // The least busy browser that takes runs and has room; one being
            // started counts with the runs already promised to it.
            XHSTRU_BROWSER_SLOT* best = nullptr;
            XHSTRU_BROWSER_SLOT* leastBusyLocal = nullptr;
            size_t local = 0;
            bool checking = false;
            for (XHSTRU_BROWSER_SLOT& slot : state->zSlots) {
                if (slot.bRetired) {
                    continue;
                }
                if (slot.iEndpoint < 0) {
                    ++local;
                }
                if (slot.pBrowser && !slot.pBrowser->TakesRuns()) {
                    checking = true;  // takes no run until its check is over
                    continue;
                }
                if (slot.iEndpoint < 0 &&
                    (!leastBusyLocal || slot.uiActive < leastBusyLocal->uiActive)) {
                    leastBusyLocal = &slot;
                }
                if (slot.uiActive < RunsOf(*state, slot) &&
                    (!best || slot.uiActive < best->uiActive)) {
                    best = &slot;
                }
            }
            endpoint = -1;
            if (!best) {
                if (local < limits.uiMaxBrowsers || (endpoint = EndpointWithRoom(*state)) >= 0) {
                    if (!checking) {
                        break;  // start another browser, or connect, below
                    }
                    // The browser being checked either goes on or is ended in a
                    // moment; another one is started only when it is needed.
                    waitForChange();
                    continue;
                }
                // Once every browser is full, the least busy local one takes
                // more; a remote one takes no more than its endpoint allows.
                best = leastBusyLocal;
            }
            if (!best) {
                if (state->zSlots.empty() && !AnyBrowserToCome()) {
                    *result = XH_BROWSER_E_UNREACHABLE;
                    return nullptr;
                }
                // Every browser is busy, retired, being checked or being
                // started, or every endpoint waits to be tried again.
                waitForChange();
                continue;
            }
            if (!best->pBrowser) {
                // It is being started; take it once it is up (or start anew if
                // the start fails).
                waitForChange();
                continue;
            }
            ++best->uiActive;
            if (++best->uiStarted >= limits.uiRunsBeforeReplace) {
                best->bRetired = true;
            }
            *result = XH_BROWSER_OK;
            return std::unique_ptr<CXH_BrowserLease>(
                new CXH_BrowserLease(m_pState, best->uiId, best->pBrowser));
        }
        bool again = false;
        std::unique_ptr<CXH_BrowserLease> lease =
            StartBrowser(endpoint, lock, result, bounds, &again);
        if (lease || !again) {
            return lease;
        }
    }
}

std::unique_ptr<CXH_BrowserLease> CXH_BrowserPool::StartBrowser(int endpoint,
                                                                std::unique_lock<std::mutex>& lock,
                                                                int* result,
                                                                const XHSTRU_CALL_BOUNDS* bounds,
                                                                bool* again) {
    XHSTRU_BROWSER_POOL_STATE* state = m_pState.get();
    *again = false;
    // Started for this run; others may queue on it.
    uint64_t id = state->uiNextSlot++;
    XHSTRU_BROWSER_SLOT slot;
    slot.uiId = id;
    slot.iEndpoint = endpoint;
    slot.uiActive = 1;
    slot.uiStarted = 1;
    slot.bRetired = state->zLimits.uiRunsBeforeReplace <= 1;
    state->zSlots.push_back(slot);
    ++state->uiStarting;
    XHSTRU_ENDPOINT_STATE remote;
    XHSTRU_WEBSOCKET_LIMITS socketLimits = state->zLimits.zWebSocket;
    if (endpoint >= 0) {
        remote = state->zEndpoints[endpoint];
        // The connection is made on the run's time.
        if (bounds && bounds->tmDeadline != Clock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bounds->tmDeadline -
                                                                              Clock::now());
            socketLimits.tmConnect =
                std::clamp(left, std::chrono::milliseconds(1), socketLimits.tmConnect);
        }
    }
    lock.unlock();

    int started = XH_BROWSER_E_LAUNCH;
    XHSTRU_CONNECT_FAILURE failure;
    std::shared_ptr<CXH_Browser> browser =
        endpoint < 0 ? CXH_Browser::Launch(state->zLaunch, &started, bounds)
                     : CXH_Browser::Connect(remote.zAddress, remote.tcpToken, remote.tcpName,
                                            socketLimits, &started, &failure, bounds);

    lock.lock();
    --state->uiStarting;
    auto it = std::find_if(state->zSlots.begin(), state->zSlots.end(),
                           [id](const XHSTRU_BROWSER_SLOT& s) { return s.uiId == id; });
    if (!browser || state->bShutDown || it == state->zSlots.end()) {
        if (it != state->zSlots.end()) {
            state->zSlots.erase(it);
        }
        bool shutDown = state->bShutDown;
        if (!browser && !shutDown && endpoint >= 0 && started != XH_BROWSER_E_ABANDONED) {
            // The run waits on for another browser, or for this endpoint
            // to come back.
            OnConnectFailed(state, endpoint, failure);
            *again = true;
        }
        state->cv.notify_all();
        if (*again) {
            return nullptr;  // the lock stays held for the caller
        }
        lock.unlock();
        if (browser) {
            browser->Shutdown();
        }
        *result = shutDown ? XH_BROWSER_E_CLOSED : started;
        return nullptr;
    }
    it->pBrowser = browser;
    if (endpoint >= 0) {
        XHSTRU_ENDPOINT_STATE& e = state->zEndpoints[endpoint];
        e.tmBackoff = std::chrono::milliseconds(0);
        e.bReached = true;
        e.tcpProblem.clear();
        state->tmDownSince.reset();
    }
    state->cv.notify_all();
    XH_TraceLevel(3, "[BROWSER] pool: browser %d %s started (%zu in the pool)\r\n",
                  static_cast<int>(browser->GetPid()), remote.tcpName.c_str(),
                  state->zSlots.size());
    *result = XH_BROWSER_OK;
    return std::unique_ptr<CXH_BrowserLease>(new CXH_BrowserLease(m_pState, id, browser));
}

bool CXH_BrowserPool::AnyBrowserToCome() {
    XHSTRU_BROWSER_POOL_STATE* state = m_pState.get();
    bool anyLeft = std::any_of(state->zEndpoints.begin(), state->zEndpoints.end(),
                               [](const XHSTRU_ENDPOINT_STATE& e) { return !e.bEnded; });
    Clock::time_point now = Clock::now();
    if (anyLeft) {
        if (!state->tmDownSince) {
            state->tmDownSince = now;
        }
        anyLeft = now - *state->tmDownSince < state->zLimits.tmAllDownLimit;
    }
    if (!anyLeft) {
        state->tcpProblem = DownMessage(*state);
    }
    return anyLeft;
}

std::unique_ptr<CXH_BrowserPage> CXH_BrowserPool::OpenPage(const XHSTRU_PAGE_OPTIONS& options,
                                                           int* result) {
    std::unique_ptr<CXH_BrowserLease> lease = Acquire(result, &options.zBounds);
    if (!lease) {
        return nullptr;
    }
    std::shared_ptr<CXH_Browser> browser = lease->GetBrowser();
    std::unique_ptr<CXH_BrowserPage> page =
        CXH_BrowserPage::Open(browser, options, result, std::move(lease));
    if (!page && browser->LostConnection()) {
        *result = XH_BROWSER_E_LOST;
    }
    return page;
}

void CXH_BrowserPool::Shutdown(bool graceful) {
    XHSTRU_BROWSER_POOL_STATE* state = m_pState.get();
    std::vector<std::shared_ptr<CXH_Browser>> browsers;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->bShutDown = true;
        state->cv.notify_all();
        // A browser being started is ended by the thread starting it; wait
        // for that, so nothing outlives this call.
        state->cv.wait(lock, [state] { return state->uiStarting == 0; });
        for (XHSTRU_BROWSER_SLOT& slot : state->zSlots) {
            if (slot.pBrowser) {
                browsers.push_back(std::move(slot.pBrowser));
            }
        }
        state->zSlots.clear();
    }
    for (const auto& browser : browsers) {
        browser->Shutdown(graceful);
    }
}

std::vector<pid_t> CXH_BrowserPool::GetBrowserPids() const {
    std::vector<pid_t> pids;
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    for (const XHSTRU_BROWSER_SLOT& slot : m_pState->zSlots) {
        if (slot.pBrowser && slot.iEndpoint < 0) {
            pids.push_back(slot.pBrowser->GetPid());
        }
    }
    return pids;
}

size_t CXH_BrowserPool::GetRemoteConnections() const {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return static_cast<size_t>(
        std::count_if(m_pState->zSlots.begin(), m_pState->zSlots.end(),
                      [](const XHSTRU_BROWSER_SLOT& s) { return s.pBrowser && s.iEndpoint >= 0; }));
}

std::string CXH_BrowserPool::GetProblem() const {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->tcpProblem;
}

std::vector<std::string> CXH_BrowserPool::TakeNotices() {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    std::vector<std::string> notices;
    notices.swap(m_pState->zNotices);
    return notices;
}

bool XH_RemotePoolLimits(uint32_t localBrowsers, const std::vector<std::string>& entries,
                         XHSTRU_BROWSER_POOL_LIMITS* limits, std::string* error) {
    limits->uiMaxBrowsers = localBrowsers;
    limits->zEndpoints.clear();
    for (const std::string& text : entries) {
        XHSTRU_POOL_ENDPOINT endpoint;
        if (!XH_ParseRemoteEndpoint(text, &endpoint.zEntry, error) ||
            !XH_ReadEndpointToken(endpoint.zEntry, &endpoint.tcpToken, error)) {
            return false;
        }
        limits->zEndpoints.push_back(std::move(endpoint));
    }
    return true;
}

CXH_BrowserPool& XH_GetBrowserPool() {
    static CXH_BrowserPool pool;
    return pool;
}

void XH_ShutdownBrowserPool(bool graceful) {
    XH_GetBrowserPool().Shutdown(graceful);
}
