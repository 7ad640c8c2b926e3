// A run's place on one browser of the pool (see browser_pool.h).
#pragma once

#include <cstdint>
#include <memory>

class CXH_Browser;
class CXH_BrowserPool;
struct XHSTRU_BROWSER_POOL_STATE;

// A run's place on one browser of the pool; given back when destroyed.
class CXH_BrowserLease {
public:
    ~CXH_BrowserLease();
    CXH_BrowserLease(const CXH_BrowserLease&) = delete;
    CXH_BrowserLease& operator=(const CXH_BrowserLease&) = delete;

    const std::shared_ptr<CXH_Browser>& GetBrowser() const { return m_pBrowser; }

private:
    friend class CXH_BrowserPool;
    CXH_BrowserLease(std::shared_ptr<XHSTRU_BROWSER_POOL_STATE> state, uint64_t slot,
                     std::shared_ptr<CXH_Browser> browser);

    std::shared_ptr<XHSTRU_BROWSER_POOL_STATE> m_pState;
    uint64_t m_uiSlot;
    std::shared_ptr<CXH_Browser> m_pBrowser;
};
