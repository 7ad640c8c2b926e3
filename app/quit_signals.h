// The desktop program asked to end by a signal (the session ends, a terminal
// closes, Ctrl+C, kill) ends the way its window's close ends it: the runs
// stop, the browsers end and their private folders are removed, and the
// settings are written. Without this the process would die on the spot with
// its work unsaved and its browsers' folders left behind.
//
// The signal handler only writes a byte into a pipe; the user-interface
// thread reads it and calls the handler there.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

class CXH_QuitSignals {
public:
    // Catches SIGTERM, SIGINT and SIGHUP until destroyed; onQuit runs on the
    // thread that created this object, once per signal. Only one object may
    // exist at a time.
    explicit CXH_QuitSignals(std::function<void()> onQuit);
    // Gives the three signals their default action back.
    ~CXH_QuitSignals();
    CXH_QuitSignals(const CXH_QuitSignals&) = delete;
    CXH_QuitSignals& operator=(const CXH_QuitSignals&) = delete;

    // False when the pipe could not be made; the signals then keep their
    // default action.
    bool IsActive() const { return m_pNotifier != nullptr; }

private:
    void OnSignal();

    std::function<void()> m_onQuit;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
};
