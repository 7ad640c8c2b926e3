#include "ui/task_list_saver.h"

#include <sys/stat.h>

#include <utility>

#include "app/shell_paths.h"
#include "app/trace.h"

namespace {

// What identifies one version of a file: its inode (an atomic write makes a
// new one), size and time of change. Empty when it does not exist.
std::string FileVersion(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

uint64_t XH_TaskListState(const std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>>& tasks,
                          uint32_t numberPos) {
    // FNV-1a over each record's identity and statuses. A record's texts do
    // not change while it is in the list, except its output file, which is
    // given as its shown status turns to processing.
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](uint64_t value) {
        hash ^= value;
        hash *= 1099511628211ull;
    };
    mix(tasks.size());
    mix(numberPos);
    for (const auto& task : tasks) {
        mix(reinterpret_cast<uintptr_t>(task.get()));
        mix(uint64_t{task->uiStatus.load()} << 32 | task->uiShownStatus.load());
    }
    return hash;
}

CXH_TaskListSaver::CXH_TaskListSaver(std::u16string configPath)
    : m_tcpPath(std::move(configPath)), m_thread([this] { Run(); }) {}

CXH_TaskListSaver::~CXH_TaskListSaver() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
        m_pending.reset();
    }
    m_wake.notify_all();
    m_thread.join();
}

void CXH_TaskListSaver::Save(XH_SavedList tasks, uint32_t numberPos) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = Copy{std::move(tasks), numberPos};
    }
    m_wake.notify_all();
}

bool CXH_TaskListSaver::Flush() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return !m_pending && !m_bWriting; });
    return m_bLastOk;
}

bool CXH_TaskListSaver::Write(const Copy& copy) {
    const std::string path = XH_NativePath(m_tcpPath);
    if (!m_pDoc || m_tcpWritten.empty() || FileVersion(path) != m_tcpWritten) {
        m_pDoc = std::make_unique<CXH_IniDocument>();
        m_pDoc->Load(path);
    }
    const bool ok = XH_WriteSavedTasks(*m_pDoc, m_tcpPath, copy.tasks, copy.numberPos);
    m_tcpWritten = ok ? FileVersion(path) : std::string();
    return ok;
}

void CXH_TaskListSaver::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bQuit || m_pending; });
        if (m_bQuit) {
            break;
        }
        Copy copy = std::move(*m_pending);
        m_pending.reset();
        m_bWriting = true;
        lock.unlock();
        const bool ok = Write(copy);
        if (!ok) {
            XH_TraceLevel(1, "[LIST] cannot write the task list into the configuration file\r\n");
        }
        copy = Copy{};  // freed outside the lock
        lock.lock();
        m_bWriting = false;
        m_bLastOk = ok;
        m_done.notify_all();
    }
    m_bWriting = false;
    m_done.notify_all();
}
