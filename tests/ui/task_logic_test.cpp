// The rules behind the main window, without a window: the lines of the
// "Add URL(s)" box, the order of sorted rows, the commands a selection
// allows, the duplicate answers, and the records of removed runs.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/add_url_dialog.h"
#include "ui/command_ids.h"
#include "ui/task_items.h"
#include "ui/task_rows.h"

namespace {

// Sets only text, status and output file. Tests that depend on the shown status, the stop request
// or the error fields set or check those themselves.
std::unique_ptr<XHSTRU_CONVERT_ITEM> Task(std::u16string url, uint32_t status,
                                          std::u16string saveFile = u"") {
    auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
    task->tcpURL = std::move(url);
    task->uiStatus = status;
    task->tcpSaveFile = std::move(saveFile);
    return task;
}

}  // namespace

TEST(UrlLines, KeepsTypedLinesAndFindsTheFirstBadOneAmongThem) {
    // bad is the zero-based index into the lines that were kept, or -1 when all of them are
    // acceptable or there are none.
    struct Case {
        std::u16string text;
        std::vector<std::u16string> lines;
        int bad;
    } cases[] = {
        // The empty line is not counted, so the ftp line is line 2.
        {u"http://a/\n\nftp://b/", {u"http://a/", u"ftp://b/"}, 1},
        {u"http://a/\r\n\r\nHTTPS://B/x\r\nhttp://c",
         {u"http://a/", u"HTTPS://B/x", u"http://c"},
         -1},
        // Blanks are kept, so a blank before the scheme makes the line wrong.
        {u"http://a/ \n http://b/", {u"http://a/ ", u" http://b/"}, 1},
        {u"http:/a", {u"http:/a"}, 0},
        {u"\n\n\r\n", {}, -1},
        {u"\rhttp://a/\nhttp://b/", {u"http://b/"}, -1},
        // Letters that differ only in case are different lines.
        {u"http://A/\nhttp://a/", {u"http://A/", u"http://a/"}, -1},
    };
    for (const Case& c : cases) {
        const std::vector<std::u16string> lines = XH_SplitURLLines(c.text);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(XH_FindInvalidURLLine(lines), c.bad);
    }
    // The number is printed as given, so the index 1 found for the ftp line has to be passed as 2.
    EXPECT_EQ(XH_InvalidURLMessage(2, u"ftp://b/"),
              "Line 2: ftp://b/ is not a correct URL. please input again.");
}

TEST(TaskRows, ComparisonFollowsColumnAndStoredFlag) {
    // The two rows are ordered differently by each column: a comes first by URL but last by status
    // and by image. A comparison that used the wrong column would give the wrong sign.
    auto a = Task(u"http://a/", XHSTATUS_COMPLETED, u"/out/b.png");
    auto b = Task(u"http://b/", XHSTATUS_READY, u"/out/a.png");
    // Has the same status as b and no image, which provides the ties and the empty names. An empty
    // name sorts before any other when ascending, and two empty names still give -1.
    auto none = Task(u"http://c/", XHSTATUS_READY);
    struct Case {
        int column;
        int32_t flag;
        const XHSTRU_CONVERT_ITEM* x;
        const XHSTRU_CONVERT_ITEM* y;
        int expected;
    } cases[] = {
        // Flag 1 compares as is (ascending), flag 0 negates (descending).
        {XH_COLUMN_URL, 1, a.get(), b.get(), -1},
        {XH_COLUMN_URL, 0, a.get(), b.get(), 1},
        {XH_COLUMN_STATUS, 1, a.get(), b.get(), 1},
        {XH_COLUMN_STATUS, 0, a.get(), b.get(), -1},
        // Equal statuses never compare equal: -1 both ways.
        {XH_COLUMN_STATUS, 1, b.get(), none.get(), -1},
        {XH_COLUMN_STATUS, 1, none.get(), b.get(), -1},
        {XH_COLUMN_IMAGE, 1, a.get(), b.get(), 1},
        {XH_COLUMN_IMAGE, 1, none.get(), a.get(), -1},
        {XH_COLUMN_IMAGE, 1, a.get(), none.get(), 1},
        {XH_COLUMN_IMAGE, 1, none.get(), none.get(), -1},
        {XH_COLUMN_IMAGE, 0, none.get(), a.get(), 1},
        // A missing record is -1 whatever the direction; other columns are 0.
        {XH_COLUMN_URL, 0, nullptr, a.get(), -1},
        {XH_COLUMN_URL, 1, a.get(), nullptr, -1},
        {3, 1, a.get(), b.get(), 0},
    };
    for (const Case& c : cases) {
        // The column and the direction travel packed in one 32-bit value, so the comparison needs
        // no other state.
        EXPECT_EQ(CompareTaskRows(c.x, c.y, XH_MakeSortParam(c.column, c.flag)), c.expected)
            << "column " << c.column << " flag " << c.flag;
    }
    // Rows the comparison cannot order are equal for the sort, either way.
    const uint32_t byStatus = XH_MakeSortParam(XH_COLUMN_STATUS, 1);
    // The raw comparison says -1 both ways for equal statuses, which taken as "less" would put
    // each row before the other. Standard sorts require a strict ordering, so XH_TaskRowLess must
    // answer false both ways here.
    EXPECT_FALSE(XH_TaskRowLess(b.get(), none.get(), byStatus));
    EXPECT_FALSE(XH_TaskRowLess(none.get(), b.get(), byStatus));
    EXPECT_TRUE(XH_TaskRowLess(b.get(), a.get(), byStatus));
    EXPECT_FALSE(XH_TaskRowLess(a.get(), b.get(), byStatus));
}

TEST(CommandStates, FollowTheSelection) {
    using S = XHSTRU_SELECTION_STATE;
    // In the state, the fourth value is the number of selected rows, and the last is the status of
    // the selected row if there is just one, else 0. With several rows selected the statuses no
    // longer matter: start, again and stop are all enabled, and only viewing is refused.
    struct Case {
        const char* what;
        S state;
        bool start, again, stop, view, copy, selectAll;
    } cases[] = {
        {"empty list", S{0, false, 0, 0, 0}, false, false, false, false, false, false},
        {"rows, none selected", S{3, false, 0, 0, 0}, false, false, false, false, false, true},
        {"one Ready", S{3, true, 1, 1, 1}, true, false, false, false, true, true},
        {"one Waiting", S{3, true, 2, 1, 2}, false, false, true, false, true, true},
        {"one Processing", S{3, true, 3, 1, 3}, false, false, true, false, true, true},
        {"one Completed", S{3, true, 4, 1, 4}, false, true, false, true, true, true},
        {"one Timeout", S{3, true, 5, 1, 5}, true, true, false, false, true, true},
        {"one Failed", S{3, true, 6, 1, 6}, true, true, false, false, true, true},
        {"two, whatever they are", S{3, true, 2, 2, 0}, true, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XH_IsCommandEnabled(XH_CMD_START, c.state), c.start) << c.what;
        EXPECT_EQ(XH_IsCommandEnabled(XH_CMD_START_AGAIN, c.state), c.again) << c.what;
        EXPECT_EQ(XH_IsCommandEnabled(XH_CMD_STOP, c.state), c.stop) << c.what;
        EXPECT_EQ(XH_IsCommandEnabled(XH_CMD_VIEW_IMAGE, c.state), c.view) << c.what;
        // These three need a selection but do not look at its status, so one column of the table
        // serves them all.
        for (int command : {XH_CMD_COPY_URL, XH_CMD_DELETE, XH_CMD_OPEN_URL}) {
            EXPECT_EQ(XH_IsCommandEnabled(command, c.state), c.copy) << c.what << " " << command;
        }
        // These depend on the list having rows, not on the selection: they are enabled with three
        // rows and none selected.
        for (int command : {XH_CMD_SAVE_LIST, XH_CMD_SELECT_ALL, XH_CMD_INVERT_SELECTION}) {
            EXPECT_EQ(XH_IsCommandEnabled(command, c.state), c.selectAll) << c.what;
        }
        // Enabled in every state of the table, the empty list included.
        for (int command :
             {XH_CMD_ADD_URLS, XH_CMD_ADD_FILES, XH_CMD_OPTIONS, XH_CMD_OPEN_FOLDER}) {
            EXPECT_TRUE(XH_IsCommandEnabled(command, c.state)) << c.what;
        }
    }
    // The context menu: one row by its status, otherwise all three enabled.
    const S one{3, true, 4, 1, 4};
    // A Completed row can be started again and viewed, but not plainly started, as in the table
    // above.
    EXPECT_FALSE(XH_IsTaskMenuCommandEnabled(XH_CMD_START, one));
    EXPECT_TRUE(XH_IsTaskMenuCommandEnabled(XH_CMD_START_AGAIN, one));
    EXPECT_TRUE(XH_IsTaskMenuCommandEnabled(XH_CMD_VIEW_IMAGE, one));
    const S none{3, false, 0, 0, 0};
    // The context menu differs from the main commands here: with nothing selected,
    // XH_IsCommandEnabled refuses Stop and Copy in the table above, while this function allows
    // them. Viewing still needs a single suitable row.
    EXPECT_TRUE(XH_IsTaskMenuCommandEnabled(XH_CMD_STOP, none));
    EXPECT_TRUE(XH_IsTaskMenuCommandEnabled(XH_CMD_COPY_URL, none));
    EXPECT_FALSE(XH_IsTaskMenuCommandEnabled(XH_CMD_VIEW_IMAGE, none));
}

// XH_CurrentRowAfterChange takes the old current row and the selection before and after. The last
// row whose selection changed decides: if it is now selected it becomes current, otherwise the
// first selected row does.
TEST(CommandStates, CurrentRowAfterSelectAllAndInvert) {
    using V = std::vector<bool>;
    // Select All: the last row that became selected is the current one.
    EXPECT_EQ(XH_CurrentRowAfterChange(0, V{true, false, false}, V{true, true, true}), 2);
    // Row 2 was selected already, so only rows 0 and 1 changed and the last of them, row 1, is
    // current.
    EXPECT_EQ(XH_CurrentRowAfterChange(1, V{false, false, true}, V{true, true, true}), 1);
    // Invert: the last row lost its selection, so the first selected is.
    EXPECT_EQ(XH_CurrentRowAfterChange(2, V{false, true, true}, V{true, false, false}), 0);
    // With nothing left selected there is no current row, which is written as -1.
    EXPECT_EQ(XH_CurrentRowAfterChange(0, V{true, true}, V{false, false}), -1);
    // Nothing changed, so the current row stays where it was.
    EXPECT_EQ(XH_CurrentRowAfterChange(1, V{true, true}, V{true, true}), 1);
    EXPECT_EQ(XH_CurrentRowAfterChange(-1, V{}, V{}), -1);
}

TEST(TaskRows, StatusLineAndDeleteQuestion) {
    EXPECT_EQ(XH_FormatStatusLine(3, 1), "Total: 3  Completed: 1");
    EXPECT_EQ(XH_DeleteQuestion(1, u"http://a/"),
              "Are you sure you want to delete this item?\n\nhttp://a/");
    // The address is named only when a single item is deleted; for three the text passed in is
    // ignored.
    EXPECT_EQ(XH_DeleteQuestion(3, u"http://a/"), "Are you sure you want to delete these 3 items?");
}

// The Status cell's tooltip tells why an Error row failed, and for Error and
// Completed rows a status other than 200 and a cut; other rows say nothing.
TEST(TaskRows, StatusToolTipTellsWhatHappenedToThePage) {
    // The parts are joined in a fixed order, reason, HTTP status, cut, with a line break only
    // between parts that are present. An HTTP status of 0 adds no line, just like 200.
    const struct {
        uint32_t status;
        const char16_t* reason;
        int32_t httpStatus;
        int32_t truncated;
        const char* shown;
    } cases[] = {
        {XHSTATUS_COMPLETED, u"", 200, 0, ""},
        {XHSTATUS_COMPLETED, u"", 0, 0, ""},
        {XHSTATUS_COMPLETED, u"", 404, 0, "HTTP status 404"},
        {XHSTATUS_COMPLETED, u"", 200, 1, "The page was cut to 30000 pixels."},
        {XHSTATUS_FAILED, u"image not saved: disk full", 503, 1,
         "image not saved: disk full\nHTTP status 503\nThe page was cut to 30000 pixels."},
        {XHSTATUS_TIMEOUT, u"timed out after 5 s", 0, 0, "timed out after 5 s"},
        {XHSTATUS_READY, u"stopped", 404, 1, ""},
        {XHSTATUS_WAITING, u"", 500, 0, ""},
    };
    for (const auto& c : cases) {
        // A fresh task for each case, so no reason or flag of an earlier case can show up in a
        // later one.
        XHSTRU_CONVERT_ITEM task;
        task.uiStatus = c.status;
        task.tcpError = c.reason;
        task.iHttpStatus = c.httpStatus;
        task.bTruncated = c.truncated;
        EXPECT_EQ(XH_StatusToolTip(task).toStdString(), c.shown) << c.status;
    }
}

// Checks the task store together with its duplicate question. The callback from Answer replaces
// the dialog and records in the fixture what was asked.
class TaskItems : public ::testing::Test {
protected:
    // Answers every question with `answer`, counting the questions.
    CXH_TaskItems::Ask Answer(uint32_t answer, bool applyToAll = false) {
        // The callback holds a pointer to the fixture, so it may only be used while the test runs.
        return [this, answer, applyToAll](uint32_t kind, const std::u16string& existing,
                                          XHSTRU_CONFLICT_STATE& conflict) {
            asked.push_back(existing);
            lastKind = kind;
            // The answer goes back through the conflict state, not a return value. That state
            // outlives the question, which is how an answer for all reaches later texts.
            conflict.uiAnswer = answer;
            conflict.bApplyToAll = applyToAll;
        };
    }

    CXH_TaskItems items;
    std::vector<std::u16string> asked;
    uint32_t lastKind = 99;
};

TEST_F(TaskItems, NewTextsBecomeTasksAndRepeatsAskAboutTheFirst) {
    XHSTRU_CONFLICT_STATE conflict;
    auto ask = Answer(XH_ANSWER_SKIP);
    XHSTRU_CONVERT_ITEM* first =
        items.AddOrAskTask(conflict, u"http://a/", XH_KIND_URL, XHSTATUS_WAITING, ask);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->uiStatus, XHSTATUS_WAITING);
    // Texts are compared exactly, so a capital letter makes this a new task. The result can be
    // used directly because no question comes up and a task is created.
    EXPECT_EQ(
        items.AddOrAskTask(conflict, u"http://A/", XH_KIND_URL, XHSTATUS_WAITING, ask)->tcpURL,
        u"http://A/");
    // The text alone decides what is a repeat: another kind does not make it new. Skipping returns
    // null, so callers must be ready for no task.
    EXPECT_EQ(items.AddOrAskTask(conflict, u"http://a/", XH_KIND_FILE, XHSTATUS_WAITING, ask),
              nullptr);
    EXPECT_EQ(asked, std::vector<std::u16string>{u"http://a/"});
    // The question gets the kind of the text being added, not that of the existing task, which was
    // added as a URL.
    EXPECT_EQ(lastKind, XH_KIND_FILE);
    EXPECT_EQ(items.Count(), 2u);
    EXPECT_EQ(items.FindTaskByURL(u"http://a/"), first);
}

TEST_F(TaskItems, ReplaceRestartsOnlyTasksThatAreNotQueuedOrRunning) {
    struct Case {
        uint32_t before, after;
    } cases[] = {
        {XHSTATUS_READY, XHSTATUS_WAITING},         {XHSTATUS_WAITING, XHSTATUS_WAITING},
        {XHSTATUS_PROCESSING, XHSTATUS_PROCESSING}, {XHSTATUS_COMPLETED, XHSTATUS_WAITING},
        {XHSTATUS_TIMEOUT, XHSTATUS_WAITING},       {XHSTATUS_FAILED, XHSTATUS_WAITING},
    };
    for (const Case& c : cases) {
        // A new store for each case, so the task of the case before is not the one found.
        CXH_TaskItems list;
        XHSTRU_CONVERT_ITEM* task = list.Append(Task(u"http://a/", c.before, u"/out/a.png"));
        XHSTRU_CONFLICT_STATE conflict;
        list.AddOrAskTask(conflict, u"http://a/", XH_KIND_URL, XHSTATUS_WAITING,
                          Answer(XH_ANSWER_REPLACE));
        EXPECT_EQ(task->uiStatus, c.after) << c.before;
        // Replacing puts the task back in the queue but keeps its previous output file name.
        EXPECT_EQ(task->tcpSaveFile, u"/out/a.png");
        EXPECT_EQ(list.Count(), 1u);
    }
}

TEST_F(TaskItems, AnAnswerForAllIsUsedWithoutAskingWithinOneCommand) {
    items.Append(Task(u"http://a/", XHSTATUS_COMPLETED));
    items.Append(Task(u"http://b/", XHSTATUS_COMPLETED));
    XHSTRU_CONFLICT_STATE conflict;
    auto ask = Answer(XH_ANSWER_SKIP, true);
    // The first text asks, the second reuses the stored answer, and the third is new and needs
    // none. That makes one question and three tasks in the end.
    for (const char16_t* text : {u"http://a/", u"http://b/", u"http://c/"}) {
        items.AddOrAskTask(conflict, text, XH_KIND_URL, XHSTATUS_READY, ask);
    }
    EXPECT_EQ(asked.size(), 1u);
    // Skipping leaves the existing task as it was; the Ready status passed in is not applied.
    EXPECT_EQ(items.FindTaskByURL(u"http://b/")->uiStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(items.Count(), 3u);
    // The next command starts afresh and asks again.
    XHSTRU_CONFLICT_STATE next;
    // The answer for all lived in the old conflict state, so a new state brings the question back
    // for the same text.
    items.AddOrAskTask(next, u"http://b/", XH_KIND_URL, XHSTATUS_READY, Answer(XH_ANSWER_CANCEL));
    EXPECT_EQ(asked.size(), 2u);
    // The cancel stays readable in the state, so a caller that adds several texts can see it and
    // stop.
    EXPECT_EQ(next.uiAnswer, XH_ANSWER_CANCEL);
}

TEST_F(TaskItems, ARemovedRunIsFreedOnlyOnceItsWorkerHasEnded) {
    XHSTRU_CONVERT_ITEM* waiting = items.Append(Task(u"http://w/", XHSTATUS_WAITING));
    XHSTRU_CONVERT_ITEM* running = items.Append(Task(u"http://r/", XHSTATUS_PROCESSING));
    // The shown status is what tells whether a worker exists: Processing that is also shown has
    // one, while Processing still shown as Waiting has none yet.
    running->uiShownStatus = XHSTATUS_PROCESSING;  // its worker was started
    XHSTRU_CONVERT_ITEM* promoted = items.Append(Task(u"http://p/", XHSTATUS_PROCESSING));
    promoted->uiShownStatus = XHSTATUS_WAITING;  // no worker yet

    items.RemoveTask(waiting);
    items.RemoveTask(promoted);
    // FreeEndedRuns returns how many removed runs are still being kept. Neither of these two had a
    // worker, so there is nothing to wait for.
    EXPECT_EQ(items.FreeEndedRuns(), 0u);
    items.RemoveTask(running);
    // The pointer is still valid because the record of the run is kept, and a second removal must
    // not add a second record.
    items.RemoveTask(running);  // no longer listed: left alone
    EXPECT_EQ(items.Count(), 0u);
    // Removal asks the worker to stop but does not wait for it. The worker may still write to the
    // task, so the task must stay in memory.
    EXPECT_EQ(running->bStopRequest, 1);
    EXPECT_EQ(items.FreeEndedRuns(), 1u);
    // The worker's last write is the final status.
    running->uiStatus = XHSTATUS_READY;
    // The status has left Processing, so the record is freed here and the pointer must not be used
    // after this call.
    EXPECT_EQ(items.FreeEndedRuns(), 0u);
}

// A list restored or loaded with a text twice: the first task of the text is
// found, and once it goes, the next one of that text in the order of adding.
TEST_F(TaskItems, RepeatedTextsAreFoundInTheOrderOfAddingAsTasksGo) {
    XHSTRU_CONVERT_ITEM* a1 = items.Append(Task(u"http://a/", XHSTATUS_READY));
    XHSTRU_CONVERT_ITEM* b = items.Append(Task(u"http://b/", XHSTATUS_READY));
    XHSTRU_CONVERT_ITEM* a2 = items.Append(Task(u"http://a/", XHSTATUS_COMPLETED));
    XHSTRU_CONVERT_ITEM* c = items.Append(Task(u"http://c/", XHSTATUS_READY));
    XHSTRU_CONVERT_ITEM* a3 = items.Append(Task(u"http://a/", XHSTATUS_FAILED));
    EXPECT_EQ(items.FindTaskByURL(u"http://a/"), a1);

    // Given in a different order than the list has them, and mixing a repeated text with a single
    // one.
    items.RemoveTasks({c, a1});
    // The later task of the same text takes the place of the removed one; a lookup that merely
    // forgot the text would find nothing.
    EXPECT_EQ(items.FindTaskByURL(u"http://a/"), a2);
    EXPECT_EQ(items.FindTaskByURL(u"http://c/"), nullptr);
    EXPECT_EQ(items.FindTaskByURL(u"http://b/"), b);
    items.RemoveTask(a3);  // a later repeat: the first stays
    EXPECT_EQ(items.FindTaskByURL(u"http://a/"), a2);
    items.RemoveTask(a2);
    EXPECT_EQ(items.FindTaskByURL(u"http://a/"), nullptr);
    XHSTRU_CONFLICT_STATE conflict;
    // No task has this text any more, so no question can come up and a null callback is enough.
    EXPECT_NE(items.AddOrAskTask(conflict, u"http://a/", XH_KIND_URL, XHSTATUS_READY, nullptr),
              nullptr);
    ASSERT_EQ(items.Count(), 2u);
    // Removal closes the gaps and keeps the order, so b has moved to the front and the task just
    // added follows it.
    EXPECT_EQ(items.Items()[0].get(), b);
}
