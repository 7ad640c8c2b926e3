#include "engine/worker_thread.h"

#include <system_error>

CXH_Thread::~CXH_Thread() {
    Join();
}

bool CXH_Thread::Start(std::function<void()> body) {
    try {
        m_thread = std::thread([this, body = std::move(body)] {
            body();
            m_bFinished = true;
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CXH_Thread::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

bool CXH_Thread::SleepFor(std::chrono::milliseconds ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_for(lock, ms, [this] { return m_bWoken; });
}

void CXH_Thread::Wake() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bWoken = true;
    m_wake.notify_all();
}
