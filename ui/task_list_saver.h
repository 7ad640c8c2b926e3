// Keeps the task list saved while the program runs.
//
// The list, its statuses and the number counter go into the configuration
// file soon after they change, not only when the window closes, so a crash
// or a kill loses at most the last moment's changes: a completed run comes
// back completed and is not converted again, and the counter never gives a
// number twice. The window takes a copy of what is saved on its own thread;
// a thread of this object turns it into the file, which for a long list
// takes longer than the window may stand still. Copies handed over while a
// write is under way replace each other, so a burst of changes costs one
// more write, never one per change.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/task_item.h"
#include "settings/ini_store.h"
#include "ui/task_list_files.h"

// A value that changes whenever anything the saved list holds may have
// changed: a task added or removed, a status, a task given its output file
// (its shown status changes with it), the number counter. Cheap enough to
// take on every pass of the scheduler.
uint64_t XH_TaskListState(const std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>>& tasks,
                          uint32_t numberPos);

class CXH_TaskListSaver {
public:
    explicit CXH_TaskListSaver(std::u16string configPath);
    // Waits for the write under way; a copy not yet written is dropped (the
    // window writes the list itself as it closes).
    ~CXH_TaskListSaver();
    CXH_TaskListSaver(const CXH_TaskListSaver&) = delete;
    CXH_TaskListSaver& operator=(const CXH_TaskListSaver&) = delete;

    // Hands a copy over to be written; it replaces one not yet written.
    void Save(XH_SavedList tasks, uint32_t numberPos);
    // Waits until every copy handed over is written. False when the last
    // write failed.
    bool Flush();

private:
    struct Copy {
        XH_SavedList tasks;
        uint32_t numberPos = 0;
    };
    void Run();
    bool Write(const Copy& copy);

    const std::u16string m_tcpPath;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::optional<Copy> m_pending;
    bool m_bWriting = false;
    bool m_bLastOk = true;
    bool m_bQuit = false;
    // The saver thread's own: the file as this object last wrote it, kept
    // so that a write need not read and parse it again, and what the file
    // looked like then, so that a change made by anybody else is read first.
    std::unique_ptr<CXH_IniDocument> m_pDoc;
    std::string m_tcpWritten;
    std::thread m_thread;  // last: starts once the members above exist
};
