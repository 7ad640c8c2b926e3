// The program's main window: the task list with its menus, toolbar and
// status line, driven by the scheduler every 500 ms.
//
// The window owns every task record. Each row of the list shows one task
// and carries a pointer to its record; the row order is the display order,
// which sorting changes, while the records keep the order of adding. All of
// it runs on the user-interface thread; workers write only their own
// records, and the window sees their changes at the scheduler's next pass.
//
// The commands live in four files: this one's .cpp (the list, sorting,
// command states, start, stop), add_tasks.cpp (Add URL(s), Add File(s),
// dropped files), item_commands.cpp (the commands on selected rows) and
// list_commands.cpp (the list kept between runs of the program, Save List,
// Load List and Options).
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QSize>
#include <QTimer>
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
#include "ui/task_rows.h"

class CXH_BrowserPool;
class CXH_ConvertRunner;
class CXH_ImagePreview;
class CXH_Scheduler;
class CXH_Toolbar;
class QAction;
class QItemSelection;
class QLabel;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

// The first column's icon: the status image, then the web or file image.
inline constexpr QSize XH_ROW_ICON_SIZE{34, 16};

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
    // Rewrites a row's status text, status icon and output column.
    void RefreshTaskRow(XHSTRU_CONVERT_ITEM* task, size_t row);
    // "Total: %d  Completed: %d" under the list.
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
    // One scheduler pass (the timer's handler).
    void OnTimer();

    // The records of the rows in display order.
    std::vector<XHSTRU_CONVERT_ITEM*> GetRows() const;
    CXH_TaskItems& GetTaskItems() { return m_tasks; }
    QTreeWidget* GetTaskList() const { return m_pList; }
    QLabel* GetStatusLabel() const { return m_pStatusLabel; }
    CXH_ImagePreview* GetPreview() const { return m_pPreview; }
    CXH_Toolbar* GetToolbar() const { return m_pToolbar; }
    QAction* GetMenuAction(int command) const;
    int GetCurrentItem() const { return iCurItem; }
    QTimer& GetTimer() { return m_timer; }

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
    void SetSelection(const std::vector<bool>& selected);
    std::vector<bool> GetSelection() const;
    int FirstSelectedRow() const;
    XHSTRU_SELECTION_STATE GetSelectionState() const;
    XHSTRU_CONVERT_ITEM* GetCurrentTask() const;
    void ShowTaskMenu(const QPoint& position);
    void SortRows(int column, int32_t flag);
    void StopRunsAndWait();
    // The preview pane beside the list: shown or hidden, and fed the
    // current row.
    void ShowPreviewPane(bool shown);
    void RefreshPreview();

    // Adding tasks.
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
    QTreeWidget* m_pList = nullptr;
    QLabel* m_pStatusLabel = nullptr;
    QSplitter* m_pSplitter = nullptr;
    CXH_ImagePreview* m_pPreview = nullptr;
    std::map<int, QAction*> m_menuActions;
    // Runs that were going when the window closed; saved as Processing.
    std::vector<XHSTRU_CONVERT_ITEM*> m_closedRuns;
    QTimer m_timer;
    // The first column's icons: web address (0) or file (1), by status (none
    // for 0).
    QIcon m_rowIcons[2][7];

    uint32_t m_uiSortParam = 0;   // of the last sort
    int iCurItem = -1;            // the current row, or -1
    bool bInitialized = false;    // size events before are ignored
    bool m_bBulkSelect = false;   // Select All and Invert set the current row themselves
    bool m_bRunsStopped = false;  // the last runs have ended; nothing runs any more
};
