#include "engine/browser/call_bounds.h"

#include <algorithm>

bool XHSTRU_CALL_BOUNDS::IsOver() const {
    return Clock::now() >= tmDeadline || (IsStopped && IsStopped());
}

void XH_WaitOnce(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 std::chrono::steady_clock::time_point until, const XHSTRU_CALL_BOUNDS* bounds) {
    using Clock = std::chrono::steady_clock;
    if (bounds) {
        until = std::min(until, bounds->tmDeadline);
        if (bounds->IsStopped) {
            // The stop is a flag of the task, set without waking anybody, so
            // it is looked at in short steps.
            until = std::min(until, Clock::now() + XH_ABANDON_CHECK);
        }
    }
    if (until == Clock::time_point::max()) {
        // Waiting until the largest time point overflows in the library's
        // clock conversion; without a limit there is nothing to wait until.
        cv.wait(lock);
    } else {
        cv.wait_until(lock, until);
    }
}

bool XH_WaitWithin(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point until, const XHSTRU_CALL_BOUNDS* bounds,
                   const std::function<bool()>& done) {
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until || (bounds && bounds->IsOver())) {
            return false;
        }
        XH_WaitOnce(cv, lock, until, bounds);
    }
    return true;
}

bool XH_PauseWithin(std::chrono::milliseconds length, const XHSTRU_CALL_BOUNDS* bounds) {
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(mutex);
    XH_WaitWithin(cv, lock, std::chrono::steady_clock::now() + length, bounds,
                  [] { return false; });
    return !(bounds && bounds->IsOver());
}
