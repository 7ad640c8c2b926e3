// The program's main window: the task list with its menus, toolbar and
// status line, driven by the scheduler every 500 ms.
//
// The window owns every task record. The list's model (CXH_TaskModel) has a
// row for each, in display order, which sorting changes, while the records
// keep the order of adding. All of it runs on the user-interface thread;
// workers write only their own records, and the window sees their changes at
// the scheduler's next pass.
//
// The commands live in four files: this one's .cpp (the list, sorting,
// command states, start, stop), add_tasks.cpp (Add URL(s), Add File(s),
// dropped files), item_commands.cpp (the commands on selected rows) and
// list_commands.cpp (the list kept between runs of the program, Save List,
// Load List and Options).
#pragma once

#include <QItemSelectionModel>
#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/task_item.h"
#include "settings/settings.h"
#include "ui/task_drop.h"
#include "ui/task_items.h"
#include "ui/task_list_files.h"
#include "ui/task_model.h"
#include "ui/task_rows.h"

class CXH_BrowserPool;
class CXH_ConvertRunner;
class CXH_ImagePreview;
class CXH_Scheduler;
class CXH_TaskListSaver;
class CXH_Toolbar;
class QAction;
class QLabel;
class QSplitter;
class QTreeView;

class CPageloomDlg : public QMainWindow {
    Q_OBJECT
public:
    // settings: the program's record, read and changed in place; the caller
    // writes it to the configuration file once the window has closed.
    explicit CPageloomDlg(XHSTRU_SETTINGS* settings, QWidget* parent = nullptr);
    // Stops the runs still going, saves the task list to the configuration
    // file, and frees every record once its worker has ended.
    ~CPageloomDlg() override;

    // Appends a row for the record (rows added later are not sorted in) and
    // refreshes the status line.
    void InsertTaskRow(XHSTRU_CONVERT_ITEM* task);
    // Appends rows for the records, in one insertion, and refreshes the
    // status line.
    void InsertTaskRows(const std::vector<XHSTRU_CONVERT_ITEM*>& tasks);
    // Notes that a row's status text, status icon and output column changed;
    // the list redraws it once the scheduler's pass is over.
    void RefreshTaskRow(XHSTRU_CONVERT_ITEM* task, size_t row);
    // "Total: %d  Completed: %d" under the list, counted in one pass over
    // the tasks.
    void RefreshStatusLine();
    // Enables and grays the menu bar's and the toolbar's commands for the
    // current selection.
    void UpdateCommandStates();
    // Sorts the rows by the column in its stored direction, then flips that
    // direction for the next click.
    void SortTaskList(int column);
    // Adds a task of the text, or asks what to do with the task that has it
    // already (see CXH_TaskItems::AddOrAskTask); a new task gets its row.
    XHSTRU_CONVERT_ITEM* AddOrAskTask(XHSTRU_CONFLICT_STATE& conflict, std::u16string_view text,
                                      uint32_t kind, uint32_t status);
    // Adds the tasks in order, the duplicate question asked for each until
    // it is cancelled, then refreshes the status line and the commands.
    void AddOrAskTasks(const std::vector<XHSTRU_NEW_TASK>& tasks);
    // Runs a command of the menu bar, context menu, toolbar or keyboard.
    void OnCommand(int command);
    // One scheduler pass (the timer's handler). It also notices whether the
    // list, a status or the number counter has changed since the list was
    // last saved.
    void OnTimer();
    // Something the saved task list holds has changed: the list is written
    // to the configuration file soon, at most one write a second.
    void MarkListChanged();

    // The records of the rows in display order.
    const std::vector<XHSTRU_CONVERT_ITEM*>& GetRows() const { return m_pModel->Rows(); }
    CXH_TaskItems& GetTaskItems() { return m_tasks; }
    CXH_TaskModel* GetTaskModel() const { return m_pModel; }
    QTreeView* GetTaskList() const { return m_pList; }
    QLabel* GetStatusLabel() const { return m_pStatusLabel; }
    CXH_ImagePreview* GetPreview() const { return m_pPreview; }
    CXH_Toolbar* GetToolbar() const { return m_pToolbar; }
    QAction* GetMenuAction(int command) const;
    int GetCurrentItem() const { return iCurItem; }
    // The task of the current row (the row the commands on one task act
    // on), or nullptr.
    XHSTRU_CONVERT_ITEM* CurrentTask() const { return m_pModel->Task(iCurItem); }
    QTimer& GetTimer() { return m_timer; }
    // The selected rows as ascending, disjoint ranges.
    std::vector<XH_RowRange> SelectedRanges() const;

signals:
    // The current row's task changed, or its status did; task is nullptr
    // when no row is current.
    void currentTaskChanged(XHSTRU_CONVERT_ITEM* task);
    // Tasks were added or removed, or statuses and output files changed
    // (by a command or by the scheduler's pass).
    void taskListChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Addresses, pages and list files dropped onto the window become tasks.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateTaskList();
    void RestoreWindowSize();
    void SetScreenMetrics();
    void ConfigureBrowsers();

    void OnTaskItemChanged(const QItemSelection& selected, const QItemSelection& deselected);
    // Changes the selection by the ranges in one call to the selection
    // model, and moves the current row as the change from `before` says
    // (see XH_CurrentRowAfterChange).
    void ApplySelection(const QItemSelection& selection,
                        QItemSelectionModel::SelectionFlags command,
                        const std::vector<bool>& before);
    std::vector<bool> GetSelection() const;
    int FirstSelectedRow() const;
    XHSTRU_SELECTION_STATE GetSelectionState() const;
    // Tells currentTaskChanged when the current task or its status is not
    // the one told last.
    void NoteCurrentTask();
    // After a command changed the statuses of the selected rows: their
    // cells, the command states and the status line follow at once.
    void SelectedStatusesChanged();
    // After the scheduler's pass: the rows it changed, and with them the
    // command states and the current task.
    void FlushRowChanges();
    void ShowTaskMenu(const QPoint& position);
    void SortRows(int column, int32_t flag);
    void StopRunsAndWait();
    // The preview pane beside the list, shown or hidden.
    void ShowPreviewPane(bool shown);
    void WriteListCopy();

    // Adding tasks.
    void AskAboutDuplicate(uint32_t kind, const std::u16string& existing,
                           XHSTRU_CONFLICT_STATE& conflict);
    void OnAddURLs();
    void OnAddFiles();
    // The task list between runs of the program, and list files.
    void RestoreTaskList();
    void SaveTaskList();
    void OnLoadList();
    void OnSaveList();
    // The scheduler's commands on the selected rows.
    void OnStart();
    void OnStartAgain();
    void OnStop();
    // Commands on items.
    void OnDelete();
    void OnSelectAll();
    void OnInvertSelection();
    void OnCopyURL();
    void OnOpenFolder();
    void OnViewImage();
    void OnOpenURL();
    // Options, help and the rest.
    void OnOptions();
    void OnAutoUpdate();
    void OnHelp(int command);
    void OnAbout();

    XHSTRU_SETTINGS* m_pSettings;
    CXH_TaskItems m_tasks;  // zpaTaskItems; outlives the workers below
    std::unique_ptr<CXH_BrowserPool> m_pPool;
    std::unique_ptr<CXH_ConvertRunner> m_pRunner;
    std::unique_ptr<CXH_Scheduler> m_pScheduler;

    CXH_Toolbar* m_pToolbar = nullptr;
    CXH_TaskModel* m_pModel = nullptr;
    QTreeView* m_pList = nullptr;
    QLabel* m_pStatusLabel = nullptr;
    QSplitter* m_pSplitter = nullptr;
    CXH_ImagePreview* m_pPreview = nullptr;
    std::map<int, QAction*> m_menuActions;
    // Runs that were going when the window closed; saved as Processing.
    std::vector<XHSTRU_CONVERT_ITEM*> m_closedRuns;
    QTimer m_timer;
    // Keeps the saved list current while the program runs (see
    // MarkListChanged): the state of the list last handed over, the time of
    // that, and the timer of the next write.
    std::unique_ptr<CXH_TaskListSaver> m_pSaver;
    XH_SavedList m_zSavedList;
    uint64_t m_uiListState = 0;
    std::chrono::steady_clock::time_point m_tmListSaved;
    QTimer m_saveTimer;

    uint32_t m_uiSortParam = 0;     // of the last sort
    int iCurItem = -1;              // the current row, or -1
    bool bInitialized = false;      // size events before are ignored
    bool m_bBulkSelect = false;     // Select All and Invert set the current row themselves
    bool m_bRunsStopped = false;    // the last runs have ended; nothing runs any more
    bool m_bStatusLineDue = false;  // the scheduler asked for the status line
    // What currentTaskChanged told last.
    XHSTRU_CONVERT_ITEM* m_pToldTask = nullptr;
    uint32_t m_uiToldStatus = 0;
};
