// A thread of the engine (a run's worker or its time-out monitor), with a
// finished flag its owner can poll and a sleep that can be cut short.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CXH_Thread {
public:
    CXH_Thread() = default;
    // Joins the thread if it still runs.
    ~CXH_Thread();
    CXH_Thread(const CXH_Thread&) = delete;
    CXH_Thread& operator=(const CXH_Thread&) = delete;

    // Starts body on a new thread; false when no thread could be started.
    bool Start(std::function<void()> body);
    // Waits until the thread has ended.
    void Join();
    // True once the body has returned.
    bool IsFinished() const { return m_bFinished.load(); }

    // Called on the thread itself: sleeps up to `ms`, or less when Wake has
    // been called. Returns true when woken.
    bool SleepFor(std::chrono::milliseconds ms);
    // Cuts the current and every later sleep of the thread short.
    void Wake();

private:
    std::thread m_thread;
    std::atomic<bool> m_bFinished{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bWoken = false;
};
