#include "engine/browser/browser_pool.h"

#include <algorithm>

#include "app/trace.h"
#include "engine/browser/browser.h"
#include "engine/browser/browser_result.h"

// One browser of the pool and its bookkeeping.
struct XHSTRU_BROWSER_SLOT {
    uint64_t uiId = 0;
    std::shared_ptr<CXH_Browser> pBrowser;  // null while it is being started
    uint32_t uiActive = 0;                  // runs on it now
    uint32_t uiStarted = 0;                 // runs it has taken in all
    bool bRetired = false;                  // takes no new runs
};

// Shared by the pool and its leases, so a lease given back after the pool
// is gone does no harm.
struct XHSTRU_BROWSER_POOL_STATE {
    XHSTRU_BROWSER_POOL_LIMITS zLimits;
    XHSTRU_BROWSER_LAUNCH zLaunch;
    std::mutex mutex;
    std::condition_variable cv;  // a browser was started, or a start failed
    std::vector<XHSTRU_BROWSER_SLOT> zSlots;
    uint64_t uiNextSlot = 1;
    uint32_t uiStarting = 0;
    bool bShutDown = false;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRecheck{200};

// Takes out of the pool what is done for: browsers that died, and retired
// browsers without runs. Their processes are ended by the caller, outside
// the lock.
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
    m_pState->zLimits = limits;
    m_pState->zLimits.uiRunsPerBrowser = std::max(1u, limits.uiRunsPerBrowser);
    m_pState->zLimits.uiMaxBrowsers = std::max(1u, limits.uiMaxBrowsers);
    m_pState->zLimits.uiRunsBeforeReplace = std::max(1u, limits.uiRunsBeforeReplace);
    m_pState->zLaunch = launch;
}

CXH_BrowserPool::~CXH_BrowserPool() {
    Shutdown();
}

std::unique_ptr<CXH_BrowserLease> CXH_BrowserPool::Acquire(int* result,
                                                           const XHSTRU_CALL_BOUNDS* bounds) {
    XHSTRU_BROWSER_POOL_STATE* state = m_pState.get();
    const XHSTRU_BROWSER_POOL_LIMITS& limits = state->zLimits;
    std::vector<std::shared_ptr<CXH_Browser>> finished;
    std::unique_lock<std::mutex> lock(state->mutex);
    // A browser's check ends without a word to the pool, so a wait for a
    // change looks again after a while.
    auto waitForChange = [&] { XH_WaitOnce(state->cv, lock, Clock::now() + kRecheck, bounds); };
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
        // The least busy browser that takes runs; one being started counts
        // with the runs already promised to it.
        XHSTRU_BROWSER_SLOT* best = nullptr;
        size_t open = 0;
        bool checking = false;
        for (XHSTRU_BROWSER_SLOT& slot : state->zSlots) {
            if (slot.bRetired) {
                continue;
            }
            ++open;
            if (slot.pBrowser && !slot.pBrowser->TakesRuns()) {
                checking = true;  // takes no run until its check is over
                continue;
            }
            if (!best || slot.uiActive < best->uiActive) {
                best = &slot;
            }
        }
        bool full = !best || best->uiActive >= limits.uiRunsPerBrowser;
        if (full && open < limits.uiMaxBrowsers) {
            if (!checking) {
                break;  // start another browser below
            }
            // The browser being checked either goes on or is ended in a
            // moment; another one is started only when it is needed.
            waitForChange();
            continue;
        }
        if (!best) {
            // Every browser is retired and waits for its last runs, or is
            // being checked; either changes soon.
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

    // Start a browser, promised to this run; others may queue on it.
    uint64_t id = state->uiNextSlot++;
    XHSTRU_BROWSER_SLOT slot;
    slot.uiId = id;
    slot.uiActive = 1;
    slot.uiStarted = 1;
    slot.bRetired = limits.uiRunsBeforeReplace <= 1;
    state->zSlots.push_back(slot);
    ++state->uiStarting;
    lock.unlock();

    int launched = XH_BROWSER_E_LAUNCH;
    std::shared_ptr<CXH_Browser> browser = CXH_Browser::Launch(state->zLaunch, &launched, bounds);

    lock.lock();
    --state->uiStarting;
    auto it = std::find_if(state->zSlots.begin(), state->zSlots.end(),
                           [id](const XHSTRU_BROWSER_SLOT& s) { return s.uiId == id; });
    if (!browser || state->bShutDown || it == state->zSlots.end()) {
        if (it != state->zSlots.end()) {
            state->zSlots.erase(it);
        }
        bool shutDown = state->bShutDown;
        state->cv.notify_all();
        lock.unlock();
        if (browser) {
            browser->Shutdown();
        }
        *result = shutDown ? XH_BROWSER_E_CLOSED : launched;
        return nullptr;
    }
    it->pBrowser = browser;
    state->cv.notify_all();
    XH_TraceLevel(3, "[BROWSER] pool: browser %d started (%zu in the pool)\r\n",
                  static_cast<int>(browser->GetPid()), state->zSlots.size());
    *result = XH_BROWSER_OK;
    return std::unique_ptr<CXH_BrowserLease>(new CXH_BrowserLease(m_pState, id, browser));
}

std::unique_ptr<CXH_BrowserPage> CXH_BrowserPool::OpenPage(const XHSTRU_PAGE_OPTIONS& options,
                                                           int* result) {
    std::unique_ptr<CXH_BrowserLease> lease = Acquire(result, &options.zBounds);
    if (!lease) {
        return nullptr;
    }
    std::shared_ptr<CXH_Browser> browser = lease->GetBrowser();
    return CXH_BrowserPage::Open(std::move(browser), options, result, std::move(lease));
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
        if (slot.pBrowser) {
            pids.push_back(slot.pBrowser->GetPid());
        }
    }
    return pids;
}

namespace {

CXH_BrowserPool& ProgramPool() {
    static CXH_BrowserPool pool;
    return pool;
}

}  // namespace

CXH_BrowserPool& XH_GetBrowserPool() {
    return ProgramPool();
}

void XH_ShutdownBrowserPool(bool graceful) {
    ProgramPool().Shutdown(graceful);
}
