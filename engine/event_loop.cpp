#include "engine/event_loop.h"

void CXH_EventLoop::PostMessage(uint32_t message, uintptr_t wParam) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_quit) {
        return;
    }
    m_queue.push_back(XHSTRU_MSG{message, wParam, {}});
    m_wake.notify_one();
}

void CXH_EventLoop::PostCall(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_quit) {
        return;
    }
    m_queue.push_back(XHSTRU_MSG{XH_WM_CALL, 0, std::move(fn)});
    m_wake.notify_one();
}

void CXH_EventLoop::PostQuitMessage() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quitQueued = true;
    m_wake.notify_one();
}

void CXH_EventLoop::SetTimer(uintptr_t id, uint32_t ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto period = std::chrono::milliseconds(ms == 0 ? 1 : ms);
    m_timers[id] = Timer{period, Clock::now() + period};
    m_wake.notify_one();
}

void CXH_EventLoop::KillTimer(uintptr_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers.erase(id);
}

bool CXH_EventLoop::GetMessage(XHSTRU_MSG& msg) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_quit) {
            return false;
        }
        if (!m_queue.empty()) {
            msg = std::move(m_queue.front());
            m_queue.pop_front();
            return true;
        }
        if (m_quitQueued) {
            // Messages posted from now on are dropped: nobody would take them.
            m_quit = true;
            return false;
        }
        auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (auto& [id, timer] : m_timers) {
            if (timer.due <= now) {
                // A timer that fell behind fires once, not once per lost period.
                timer.due = now + timer.period;
                msg = XHSTRU_MSG{XH_WM_TIMER, id, {}};
                return true;
            }
            next = std::min(next, timer.due);
        }
        if (next == Clock::time_point::max()) {
            m_wake.wait(lock);
        } else {
            m_wake.wait_until(lock, next);
        }
    }
}
