// The message loop of a worker thread: posted messages, queued calls and
// periodic timers, handled one at a time on the thread that runs the loop.
//
// Any thread may post; only the loop's own thread sets timers and takes
// messages. A message posted after the loop has quit is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

enum : uint32_t {
    XH_WM_NULL = 0,
    XH_WM_CLOSE = 0x0010,
    XH_WM_DESTROY = 0x0002,
    XH_WM_TIMER = 0x0113,
    XH_WM_CALL = 0x8000,  // a queued call (see PostCall)
};

struct XHSTRU_MSG {
    uint32_t message = XH_WM_NULL;
    uintptr_t wParam = 0;  // the timer id of XH_WM_TIMER
    std::function<void()> call;
};

class CXH_EventLoop {
public:
    using Clock = std::chrono::steady_clock;

    void PostMessage(uint32_t message, uintptr_t wParam = 0);
    // Runs fn on the loop's thread, in order with the posted messages.
    void PostCall(std::function<void()> fn);
    // Ends GetMessage after the messages already queued.
    void PostQuitMessage();

    // Fires XH_WM_TIMER with the id every `ms` milliseconds from now on;
    // setting a timer that exists restarts it with the new period.
    void SetTimer(uintptr_t id, uint32_t ms);
    void KillTimer(uintptr_t id);

    // Waits for the next message or due timer; false once the loop has quit.
    bool GetMessage(XHSTRU_MSG& msg);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<XHSTRU_MSG> m_queue;
    struct Timer {
        std::chrono::milliseconds period;
        Clock::time_point due;
    };
    std::map<uintptr_t, Timer> m_timers;
    bool m_quit = false;
    bool m_quitQueued = false;
};
