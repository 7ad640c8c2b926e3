// The task scheduler: one pass over the task list per tick of a periodic
// timer, and the Start, Start Again and Stop commands.
//
// A pass walks the tasks in display order and acts on every task whose
// status differs from the status its row last showed: it promotes waiting
// tasks to processing while worker slots are free, names the output file and
// starts the worker of a task promoted on an earlier tick, animates the
// processing text, and notices tasks that a worker has finished. The commands
// only change statuses (or ask a running task to stop); the next pass does
// the rest. Everything here runs on one thread (the window's, or the batch
// program's main thread); workers never call back into it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/output_naming.h"
#include "engine/task_item.h"
#include "settings/settings.h"

// Starts the run of a task on a worker. The engine's worker pool is the real
// one; tests stand in for it.
class CXH_TaskRunner {
public:
    virtual ~CXH_TaskRunner() = default;
    // Starts the run; false when no worker could be started.
    virtual bool StartRun(XHSTRU_CONVERT_ITEM* task) = 0;
};

// What the scheduler tells the list it drives. Every member may be empty.
struct XHSTRU_SCHEDULER_VIEW {
    // Rewrite the task's row (status text with the dot counter, state image,
    // output column).
    std::function<void(XHSTRU_CONVERT_ITEM* task, size_t row)> RefreshTaskRow;
    // Rewrite the line under the list (number of tasks, completed ones).
    std::function<void()> RefreshStatusLine;
    // Open a finished image with the desktop's default handler.
    std::function<void(const std::u16string& file)> OpenFile;
    // Show the output folder in the file manager.
    std::function<void(const std::u16string& folder)> OpenFolder;
};

// Browser size of a run for the zBrowser uiSize mode.
void XH_GetBrowserSize(const XHSTRU_SETTINGS& settings, uint32_t* width, uint32_t* height);

// Fills the per-run fields of a task from the settings in force, as a run
// starts: flags, bit count, resize targets, timestamp, browser size and
// options, time-out, delay, and what the run adds to the page.
void XH_FillRunFields(const XHSTRU_SETTINGS& settings, XHSTRU_CONVERT_ITEM* task);

class CXH_Scheduler {
public:
    CXH_Scheduler(XHSTRU_SETTINGS* settings, CXH_TaskRunner* runner, XHSTRU_SCHEDULER_VIEW view);

    // One pass over the tasks in display order.
    void Tick(const std::vector<XHSTRU_CONVERT_ITEM*>& rows);

    // The commands act on the selected rows (selected[i] for rows[i]); with
    // no row selected they do nothing at all.
    void Start(const std::vector<XHSTRU_CONVERT_ITEM*>& rows, const std::vector<bool>& selected);
    void StartAgain(const std::vector<XHSTRU_CONVERT_ITEM*>& rows,
                    const std::vector<bool>& selected);
    void Stop(const std::vector<XHSTRU_CONVERT_ITEM*>& rows, const std::vector<bool>& selected);

    // 0, 1 or 2: which processing text the rows show.
    uint32_t GetDotCounter() const { return m_uiDotCounter; }

    // Paths no run may be given, as if their files were being written: the
    // images an earlier, interrupted run of the same batch completed.
    void ReserveNames(XH_TakenNames names) { m_reserved = std::move(names); }

private:
    // The tasks in statuses 2 and 3, counted once per pass and kept current as
    // the pass sees and makes changes, so a pass costs one walk over the list
    // instead of one walk per task that needs attention.
    struct Counts {
        uint32_t running = 0;  // status 3
        uint32_t waiting = 0;  // status 2
        void Add(uint32_t status, int delta);
        bool Idle() const { return running == 0 && waiting == 0; }
    };

    void StartRun(XHSTRU_CONVERT_ITEM* task, size_t row, XH_TakenNames& taken);
    // Whether another task holds its output path: its run is under way, or
    // it waits to run again under that path.
    static bool HoldsName(const XHSTRU_CONVERT_ITEM* task);
    // Start and Start Again: the task waits for a new run.
    void Requeue(XHSTRU_CONVERT_ITEM* task);
    void Refresh(XHSTRU_CONVERT_ITEM* task, size_t row);
    bool AnySelected(const std::vector<bool>& selected) const;

    XHSTRU_SETTINGS* m_settings;
    CXH_TaskRunner* m_runner;
    XHSTRU_SCHEDULER_VIEW m_view;
    uint32_t m_uiDotCounter = 0;
    XH_TakenNames m_reserved;
};
