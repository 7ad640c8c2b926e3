// The task list's model under a long random mix of what users and the
// scheduler do to it: rows added, selected, inverted, deleted, sorted, and
// statuses changed by passes. After every step the rows are the window's
// tasks, the view shows the rows the model holds, the selection and the
// current row stay with their tasks, and a sort gives the order of the
// reference comparison.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeView>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "ui/command_ids.h"
#include "ui/main_window.h"
#include "ui/task_drop.h"
#include "ui/task_rows.h"
#include "ui/ui_test_util.h"

namespace {

class TaskModel : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareWindowSettings(s, dir);
        window = std::make_unique<CPageloomDlg>(&s);
        window->GetTimer().stop();
        window->show();
    }
    void TearDown() override {
        window.reset();
        XH_SetConfigFilePath(u"");
    }

    std::set<XHSTRU_CONVERT_ITEM*> SelectedTasks() const {
        std::set<XHSTRU_CONVERT_ITEM*> tasks;
        for (const auto& [first, last] : window->SelectedRanges()) {
            for (int row = first; row <= last; ++row) {
                tasks.insert(window->GetRows()[row]);
            }
        }
        return tasks;
    }

    // Rows are the tasks, the view reads them in order, the status line
    // counts them, and every text finds a task of that text.
    void ExpectConsistent(const std::string& step) {
        const std::vector<XHSTRU_CONVERT_ITEM*>& rows = window->GetRows();
        std::vector<XHSTRU_CONVERT_ITEM*> shown(rows.begin(), rows.end());
        std::vector<XHSTRU_CONVERT_ITEM*> owned;
        size_t completed = 0;
        for (const auto& task : window->GetTaskItems().Items()) {
            owned.push_back(task.get());
            completed += task->uiStatus == XHSTATUS_COMPLETED;
            const XHSTRU_CONVERT_ITEM* found = window->GetTaskItems().FindTaskByURL(task->tcpURL);
            ASSERT_TRUE(found && found->tcpURL == task->tcpURL) << step;
        }
        std::sort(shown.begin(), shown.end());
        std::sort(owned.begin(), owned.end());
        ASSERT_EQ(shown, owned) << step;
        QAbstractItemModel* model = window->GetTaskList()->model();
        ASSERT_EQ(model->rowCount(), static_cast<int>(rows.size())) << step;
        for (size_t row = 0; row < rows.size(); ++row) {
            ASSERT_EQ(model->index(static_cast<int>(row), XH_COLUMN_URL).data().toString(),
                      QString::fromStdU16String(rows[row]->tcpURL))
                << step << " row " << row;
        }
        EXPECT_EQ(window->GetStatusLabel()->text(), XH_FormatStatusLine(rows.size(), completed))
            << step;
        // The view's selection is the window's, row for row.
        QItemSelectionModel* selection = window->GetTaskList()->selectionModel();
        const std::set<XHSTRU_CONVERT_ITEM*> selected = SelectedTasks();
        for (size_t row = 0; row < rows.size(); ++row) {
            ASSERT_EQ(selection->isRowSelected(static_cast<int>(row)),
                      selected.count(rows[row]) == 1)
                << step << " row " << row;
        }
    }

    TempDir dir;
    XHSTRU_SETTINGS s;
    std::unique_ptr<CPageloomDlg> window;
};

}  // namespace

TEST_F(TaskModel, RowsSelectionAndCurrentRowStayTrueUnderRandomCommands) {
    std::mt19937 random(2113);
    auto pick = [&](size_t count) {
        return std::uniform_int_distribution<size_t>(0, count - 1)(random);
    };
    // Statuses a pass only shows; Waiting would start real runs.
    const uint32_t statuses[] = {XHSTATUS_READY, XHSTATUS_COMPLETED, XHSTATUS_TIMEOUT,
                                 XHSTATUS_FAILED};
    int added = 0;
    for (int step = 0; step < 300; ++step) {
        const std::vector<XHSTRU_CONVERT_ITEM*>& rows = window->GetRows();
        const std::set<XHSTRU_CONVERT_ITEM*> selectedBefore = SelectedTasks();
        XHSTRU_CONVERT_ITEM* currentBefore = window->CurrentTask();
        const size_t action = rows.size() < 20 ? 0 : pick(7);
        std::string name;
        switch (action) {
            case 0: {  // Add: new addresses, some sharing a site and a path
                name = "add";
                std::vector<std::u16string> texts;
                for (size_t i = 1 + pick(40); i > 0; --i) {
                    texts.push_back(u"http://s" + std::u16string(1, u'a' + pick(3)) + u"/" +
                                    XH_Utf8ToUtf16(std::to_string(added++)));
                }
                window->AddOrAskTasks(XH_NewTasks(texts, XH_KIND_URL, XHSTATUS_READY));
                EXPECT_EQ(SelectedTasks(), selectedBefore) << step;
                EXPECT_EQ(window->CurrentTask(), currentBefore) << step;
                break;
            }
            case 1: {  // Select scattered ranges as clicks with Ctrl and Shift do
                name = "select";
                QAbstractItemModel* model = window->GetTaskList()->model();
                QItemSelection selection;
                for (size_t i = pick(6); i > 0; --i) {
                    const int first = static_cast<int>(pick(rows.size()));
                    const int last = std::min<int>(first + static_cast<int>(pick(8)),
                                                   static_cast<int>(rows.size()) - 1);
                    selection.select(model->index(first, 0),
                                     model->index(last, XH_COLUMN_COUNT - 1));
                }
                window->GetTaskList()->selectionModel()->select(
                    selection, QItemSelectionModel::ClearAndSelect);
                break;
            }
            case 2: {  // Invert Selection
                name = "invert";
                window->OnCommand(XH_CMD_INVERT_SELECTION);
                std::set<XHSTRU_CONVERT_ITEM*> expected;
                for (XHSTRU_CONVERT_ITEM* task : rows) {
                    if (!selectedBefore.count(task)) {
                        expected.insert(task);
                    }
                }
                EXPECT_EQ(SelectedTasks(), expected) << step;
                break;
            }
            case 3: {  // Delete the selected rows
                name = "delete";
                if (selectedBefore.empty() || !currentBefore) {
                    break;
                }
                std::vector<XHSTRU_CONVERT_ITEM*> kept;
                for (XHSTRU_CONVERT_ITEM* task : rows) {
                    if (!selectedBefore.count(task)) {
                        kept.push_back(task);
                    }
                }
                AnswerBoxes([&] { window->OnCommand(XH_CMD_DELETE); }, {"&Yes"});
                EXPECT_EQ(window->GetRows(), kept) << step;
                EXPECT_TRUE(SelectedTasks().empty()) << step;
                EXPECT_EQ(window->CurrentTask(), nullptr) << step;
                break;
            }
            case 4: {  // Sort by a column, each way in turn
                const int column = static_cast<int>(pick(XH_COLUMN_COUNT));
                name = "sort " + std::to_string(column);
                std::vector<XHSTRU_CONVERT_ITEM*> expected(rows.begin(), rows.end());
                const uint32_t param = XH_MakeSortParam(column, s.baColSortDesc[column]);
                std::stable_sort(expected.begin(), expected.end(),
                                 [param](XHSTRU_CONVERT_ITEM* a, XHSTRU_CONVERT_ITEM* b) {
                                     return XH_TaskRowLess(a, b, param);
                                 });
                window->SortTaskList(column);
                EXPECT_EQ(window->GetRows(), expected) << step;
                EXPECT_EQ(SelectedTasks(), selectedBefore) << step;
                EXPECT_EQ(window->CurrentTask(), currentBefore) << step;
                break;
            }
            default: {  // Runs end: statuses change and a pass shows them
                name = "pass";
                for (size_t i = 1 + pick(10); i > 0; --i) {
                    XHSTRU_CONVERT_ITEM* task = rows[pick(rows.size())];
                    task->uiStatus = statuses[pick(std::size(statuses))];
                    if (task->uiStatus != XHSTATUS_READY) {
                        task->tcpSaveFile =
                            pick(4) == 0 ? u""
                                         : u"/out/" + XH_Utf8ToUtf16(std::to_string(pick(50)));
                    }
                }
                window->OnTimer();
                EXPECT_EQ(SelectedTasks(), selectedBefore) << step;
                EXPECT_EQ(window->CurrentTask(), currentBefore) << step;
                break;
            }
        }
        ExpectConsistent("step " + std::to_string(step) + " " + name);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// The current row's task is told when it changes, and when its status does,
// once each.
TEST_F(TaskModel, TellsTheCurrentTaskAndItsStatusChanges) {
    XHSTRU_CONVERT_ITEM* a = AddRow(*window, u"http://a/", XHSTATUS_READY);
    XHSTRU_CONVERT_ITEM* b = AddRow(*window, u"http://b/", XHSTATUS_READY);
    std::vector<XHSTRU_CONVERT_ITEM*> told;
    QObject::connect(window.get(), &CPageloomDlg::currentTaskChanged,
                     [&](XHSTRU_CONVERT_ITEM* task) { told.push_back(task); });
    QAbstractItemModel* model = window->GetTaskList()->model();
    window->GetTaskList()->selectionModel()->select(
        QItemSelection(model->index(1, 0), model->index(1, XH_COLUMN_COUNT - 1)),
        QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(window->CurrentTask(), b);
    b->uiStatus = XHSTATUS_COMPLETED;
    window->OnTimer();
    window->OnTimer();  // nothing new
    a->uiStatus = XHSTATUS_FAILED;
    window->OnTimer();                    // not the current row
    window->SortTaskList(XH_COLUMN_URL);  // b moves, stays current
    window->OnCommand(XH_CMD_INVERT_SELECTION);
    EXPECT_EQ(told, (std::vector<XHSTRU_CONVERT_ITEM*>{b, b, a}));
}
