// How long the browser calls of one run may wait.
//
// A run has a deadline (the moment its time-out ends) and can be stopped.
// No call of the run waits past the deadline, and a call of a stopped run is
// abandoned: its caller stops waiting within XH_ABANDON_CHECK, whatever the
// browser is doing, and a reply that comes later is dropped. The waits of the
// pool (for a browser being started) and the run's own pauses keep the same
// bounds, so a time-out or a stop is answered promptly everywhere.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// How often a waiting call looks whether its run has been stopped.
inline constexpr std::chrono::milliseconds XH_ABANDON_CHECK{100};

struct XHSTRU_CALL_BOUNDS {
    using Clock = std::chrono::steady_clock;
    Clock::time_point tmDeadline = Clock::time_point::max();  // max(): none
    std::function<bool()> IsStopped;                          // empty: never stopped

    // True once the deadline has passed or the run was stopped.
    bool IsOver() const;
};

// One wait on cv (lock held): until it is notified, `until` passes or the
// bounds (nullptr: none) end, but no longer than XH_ABANDON_CHECK when the
// bounds have a stop to look at. The caller looks at its state again.
void XH_WaitOnce(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 std::chrono::steady_clock::time_point until, const XHSTRU_CALL_BOUNDS* bounds);

// Waits on cv (lock held) until done() holds, `until` passes, or the bounds
// end. Returns done().
bool XH_WaitWithin(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point until, const XHSTRU_CALL_BOUNDS* bounds,
                   const std::function<bool()>& done);

// Pauses up to `length`; false when the bounds ended the pause early.
bool XH_PauseWithin(std::chrono::milliseconds length, const XHSTRU_CALL_BOUNDS* bounds);
