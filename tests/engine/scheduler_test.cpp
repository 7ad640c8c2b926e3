#include "engine/scheduler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/text.h"
#include "support/temp_dir.h"

namespace {

// Stands in for the worker pool: records which tasks were started. The tests
// play the worker's part by writing final statuses themselves.
class FakeRunner : public CXH_TaskRunner {
public:
    bool StartRun(XHSTRU_CONVERT_ITEM* task) override {
        started.push_back(task);
        return accept;
    }
    std::vector<XHSTRU_CONVERT_ITEM*> started;
    bool accept = true;
};

class SchedulerTest : public ::testing::Test {
protected:
    SchedulerTest() {
        std::memset(&m_settings, 0, sizeof m_settings);
        XH_StrCopy(m_settings.zOutput.tcaFolder, 260, m_dir.u16());
        m_settings.zConvert.uiMaxThreads = 3;
        m_settings.zImage.uiFormat = 4;
        m_settings.zBrowser.uiSize = 5;
        m_settings.zBrowser.uiTimeout = 180;
        XHSTRU_SCHEDULER_VIEW view;
        view.RefreshTaskRow = [this](XHSTRU_CONVERT_ITEM* t, size_t row) {
            m_rowTexts[row] = XH_U8(GetStatusText(t->uiStatus, m_scheduler->GetDotCounter()));
            ++m_refreshes;
        };
        view.RefreshStatusLine = [this] { ++m_statusLines; };
        view.OpenFile = [this](const std::u16string& f) { m_opened.push_back(XH_U8(f)); };
        view.OpenFolder = [this](const std::u16string& f) { m_folders.push_back(XH_U8(f)); };
        m_scheduler = std::make_unique<CXH_Scheduler>(&m_settings, &m_runner, view);
    }

    void AddTasks(int n, uint32_t status) {
        for (int i = 0; i < n; ++i) {
            auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
            task->tcpURL = u"http://example.com/" + XH_Utf8ToUtf16(std::to_string(m_tasks.size()));
            task->uiStatus = status;
            m_rows.push_back(task.get());
            m_tasks.push_back(std::move(task));
            m_rowTexts.emplace_back();
        }
    }
    void Tick() { m_scheduler->Tick(m_rows); }
    int Count(uint32_t status) const {
        int n = 0;
        for (auto* t : m_rows) {
            n += t->uiStatus == status;
        }
        return n;
    }
    // Plays the worker: ends a started run with a final status.
    void Finish(XHSTRU_CONVERT_ITEM* task, uint32_t status) {
        if (status == XHSTATUS_COMPLETED) {
            task->hBitmap = XH_CreateDIBSection(2, 2, 32);
        }
        task->uiStatus = status;
    }
    std::vector<bool> Select(std::initializer_list<size_t> rows) const {
        std::vector<bool> s(m_rows.size(), false);
        for (size_t r : rows) {
            s[r] = true;
        }
        return s;
    }

    TempDir m_dir;
    XHSTRU_SETTINGS m_settings;
    FakeRunner m_runner;
    std::unique_ptr<CXH_Scheduler> m_scheduler;
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> m_tasks;
    std::vector<XHSTRU_CONVERT_ITEM*> m_rows;
    std::vector<std::string> m_rowTexts;
    int m_refreshes = 0;
    int m_statusLines = 0;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_folders;
};

}  // namespace

TEST_F(SchedulerTest, ThreeSlotsAndTenWaitingTasks) {
    AddTasks(10, XHSTATUS_WAITING);
    Tick();  // promotes the first three rows; no worker yet
    EXPECT_EQ(Count(XHSTATUS_PROCESSING), 3);
    EXPECT_TRUE(m_runner.started.empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_rows[i]->uiStatus, XHSTATUS_PROCESSING);
        EXPECT_EQ(m_rows[i]->uiShownStatus, XHSTATUS_WAITING);
    }
    Tick();  // names and starts them
    ASSERT_EQ(m_runner.started.size(), 3u);
    EXPECT_EQ(m_runner.started[0], m_rows[0]);
    EXPECT_EQ(XH_U8(m_rows[0]->tcpSaveFile), m_dir.file("example.com-0.png"));
    EXPECT_EQ(Count(XHSTATUS_PROCESSING), 3) << "no slot is free yet";

    Finish(m_rows[1], XHSTATUS_COMPLETED);
    Finish(m_rows[2], XHSTATUS_FAILED);
    Tick();  // two slots freed: rows 3 and 4 promoted in display order
    EXPECT_EQ(m_rows[3]->uiStatus, XHSTATUS_PROCESSING);
    EXPECT_EQ(m_rows[4]->uiStatus, XHSTATUS_PROCESSING);
    EXPECT_EQ(m_rows[5]->uiStatus, XHSTATUS_WAITING);
    EXPECT_EQ(m_rows[1]->hBitmap.load(), nullptr) << "the bitmap is released when noticed";
    EXPECT_EQ(m_rows[1]->uiShownStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(m_rowTexts[2], "Error");
}

TEST_F(SchedulerTest, OneSlotRunsTasksInDisplayOrder) {
    m_settings.zConvert.uiMaxThreads = 1;
    AddTasks(3, XHSTATUS_WAITING);
    std::swap(m_rows[0], m_rows[2]);  // a sorted list: display order differs
    for (int round = 0; round < 3; ++round) {
        Tick();
        Tick();
        ASSERT_EQ(m_runner.started.size(), static_cast<size_t>(round + 1));
        EXPECT_EQ(m_runner.started.back(), m_rows[round]);
        EXPECT_EQ(Count(XHSTATUS_PROCESSING), 1);
        Finish(m_rows[round], XHSTATUS_COMPLETED);
    }
}

TEST_F(SchedulerTest, RunFieldsComeFromTheSettingsInForce) {
    m_settings.zImage = {2, 1, 640, 480, 0, 3};
    m_settings.zBrowser = {3, 0, 0, 30, 0, 1, 0, 1};
    m_settings.zConvert.uiDelayTime = 2000;
    m_settings.zConvert.uiSettle = XH_SETTLE_QUIET;
    AddTasks(1, XHSTATUS_WAITING);
    m_rows[0]->bStopRequest = 0;
    Tick();
    Tick();
    XHSTRU_CONVERT_ITEM* t = m_rows[0];
    EXPECT_EQ(t->uiTaskFlags, XH_TASK_SAVE_IMAGE);
    EXPECT_EQ(t->uiBitCount, 32u);
    EXPECT_EQ(t->uiResizeWidth, 640u);
    EXPECT_EQ(t->uiResizeHeight, 480u);
    EXPECT_EQ(t->bIsRatioWidth, 0);
    EXPECT_EQ(t->lTimestamp, 3);
    EXPECT_EQ(t->uiBrowserWidth, 1920u);
    EXPECT_EQ(t->uiBrowserHeight, 1440u);
    EXPECT_EQ(t->bEnableJS, 0);
    EXPECT_EQ(t->bLoadLazy, 1);
    EXPECT_EQ(t->bEnableJava, 1);
    EXPECT_EQ(t->tmTimeout, 30);
    EXPECT_EQ(t->uiDelayTime, 2000u);
    EXPECT_EQ(t->uiSettle, XH_SETTLE_QUIET);
    EXPECT_EQ(XH_U8(t->tcpSaveFile), m_dir.file("example.com-0.gif"));
}

TEST_F(SchedulerTest, SizeTables) {
    struct Case {
        uint32_t browserMode, w, h;
    } browser[] = {{0, 800, 600}, {1, 1024, 768}, {2, 1280, 960}, {3, 1920, 1440},
                   {4, 333, 222}, {5, 1024, 768}, {99, 1024, 768}};
    m_settings.zBrowser.uiWidth = 333;
    m_settings.zBrowser.uiHeight = 222;
    for (const Case& c : browser) {
        m_settings.zBrowser.uiSize = c.browserMode;
        uint32_t w, h;
        XH_GetBrowserSize(m_settings, &w, &h);
        EXPECT_EQ(w, c.w) << c.browserMode;
        EXPECT_EQ(h, c.h) << c.browserMode;
    }
    struct Resize {
        uint32_t mode, w, h;
        int32_t ratioCopied;
    } resize[] = {{0, 0, 0, 7}, {1, 50, 60, 1}, {2, 50, 0, 1}, {3, 0, 60, 1}, {8, 0, 0, 1}};
    m_settings.zImage.uiWidth = 50;
    m_settings.zImage.uiHeight = 60;
    m_settings.zImage.bIsRatioWidth = 1;
    for (const Resize& r : resize) {
        m_settings.zImage.uiSize = r.mode;
        XHSTRU_CONVERT_ITEM task;
        task.bIsRatioWidth = 7;  // left as it is by mode 0 only
        task.uiResizeWidth = task.uiResizeHeight = 99;
        XH_FillRunFields(m_settings, &task);
        EXPECT_EQ(task.uiResizeWidth, r.w) << r.mode;
        EXPECT_EQ(task.uiResizeHeight, r.h) << r.mode;
        EXPECT_EQ(task.bIsRatioWidth, r.ratioCopied) << r.mode;
    }
}

TEST_F(SchedulerTest, ProcessingTextCyclesWithEachTick) {
    AddTasks(1, XHSTATUS_WAITING);
    Tick();
    Tick();
    std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i) {
        Tick();
        texts.push_back(m_rowTexts[0]);
    }
    // The dot counter advances after every pass: passes 3 to 6 show it at 2, 0, 1, 2.
    EXPECT_EQ(texts, (std::vector<std::string>{"Processing..", "Processing...", "Processing.",
                                               "Processing.."}));
}

TEST_F(SchedulerTest, StopOnWaitingAndProcessingTasks) {
    AddTasks(2, XHSTATUS_WAITING);
    m_settings.zConvert.uiMaxThreads = 1;
    Tick();
    Tick();  // row 0 runs, row 1 waits
    m_scheduler->Stop(m_rows, Select({0, 1}));
    EXPECT_EQ(m_rows[1]->uiStatus, XHSTATUS_READY) << "a waiting task stops at once";
    EXPECT_EQ(m_rows[0]->uiStatus, XHSTATUS_PROCESSING) << "a running task is only asked";
    EXPECT_EQ(m_rows[0]->bStopRequest, 1);
    EXPECT_EQ(m_statusLines, 1);
    Finish(m_rows[0], XHSTATUS_READY);  // the worker answers the request
    Tick();
    EXPECT_EQ(m_rowTexts[0], "Ready");
    EXPECT_EQ(m_rowTexts[1], "Ready");
}

TEST_F(SchedulerTest, StopBetweenPromotionAndStartIsNotLost) {
    AddTasks(1, XHSTATUS_WAITING);
    Tick();  // promoted; its worker would start on the next tick
    m_scheduler->Stop(m_rows, Select({0}));
    Tick();
    EXPECT_TRUE(m_runner.started.empty());
    EXPECT_EQ(m_rows[0]->uiStatus, XHSTATUS_READY);
    EXPECT_EQ(m_rows[0]->bStopRequest, 0);
}

// A stop request outlives the run it was meant for when the worker ends the
// run as stopped, or finishes before it sees the request; the next Start or
// Start Again still runs the task.
TEST_F(SchedulerTest, StartAfterAStopRuns) {
    AddTasks(2, XHSTATUS_WAITING);
    Tick();
    Tick();  // both run
    m_scheduler->Stop(m_rows, Select({0, 1}));
    Finish(m_rows[0], XHSTATUS_READY);      // stopped
    Finish(m_rows[1], XHSTATUS_COMPLETED);  // finished before seeing the request
    Tick();
    m_scheduler->Start(m_rows, Select({0}));
    m_scheduler->StartAgain(m_rows, Select({1}));
    Tick();
    Tick();
    EXPECT_EQ(m_runner.started.size(), 4u);
    EXPECT_EQ(Count(XHSTATUS_PROCESSING), 2);
}

TEST_F(SchedulerTest, StartAndStartAgainByStatus) {
    AddTasks(7, 0);
    for (uint32_t s = 0; s <= 6; ++s) {
        m_rows[s]->uiStatus = s;
    }
    std::vector<bool> all(7, true);
    m_scheduler->StartAgain(m_rows, all);
    std::vector<uint32_t> got;
    for (auto* t : m_rows) {
        got.push_back(t->uiStatus);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 3, 2, 2, 2}));

    for (uint32_t s = 0; s <= 6; ++s) {
        m_rows[s]->uiStatus = s;
    }
    m_scheduler->Start(m_rows, all);
    got.clear();
    for (auto* t : m_rows) {
        got.push_back(t->uiStatus);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{2, 2, 2, 3, 2, 2, 2}));
    EXPECT_EQ(m_statusLines, 2);

    // With nothing selected the commands do nothing at all.
    m_rows[1]->uiStatus = XHSTATUS_READY;
    m_scheduler->Start(m_rows, std::vector<bool>(7, false));
    m_scheduler->Stop(m_rows, std::vector<bool>(7, false));
    m_scheduler->StartAgain(m_rows, {});
    EXPECT_EQ(m_rows[1]->uiStatus, XHSTATUS_READY);
    EXPECT_EQ(m_statusLines, 2);
}

TEST_F(SchedulerTest, FolderOpensOnceWhenTheLastTaskCompletes) {
    m_settings.zOutput.bOpenFolder = 1;
    m_settings.zOutput.bOpenFile = 1;
    AddTasks(2, XHSTATUS_WAITING);
    Tick();
    Tick();
    Finish(m_rows[0], XHSTATUS_COMPLETED);
    Tick();
    EXPECT_TRUE(m_folders.empty()) << "row 1 is still running";
    EXPECT_EQ(m_opened.size(), 1u);
    Finish(m_rows[1], XHSTATUS_COMPLETED);
    Tick();
    Tick();
    EXPECT_EQ(m_folders, std::vector<std::string>{m_dir.path() + "/"});
    EXPECT_EQ(m_opened.size(), 2u);
}

TEST_F(SchedulerTest, FolderStaysClosedWhenTheLastTaskFails) {
    m_settings.zOutput.bOpenFolder = 1;
    AddTasks(2, XHSTATUS_WAITING);
    Tick();
    Tick();
    Finish(m_rows[0], XHSTATUS_COMPLETED);
    Tick();
    Finish(m_rows[1], XHSTATUS_TIMEOUT);
    Tick();
    EXPECT_TRUE(m_folders.empty());
}

TEST_F(SchedulerTest, FolderOpensOncePerPassWhenTasksEndTogether) {
    m_settings.zOutput.bOpenFolder = 1;
    AddTasks(3, XHSTATUS_WAITING);
    Tick();
    Tick();
    for (auto* t : m_rows) {
        Finish(t, XHSTATUS_COMPLETED);
    }
    Tick();
    EXPECT_EQ(m_folders.size(), 1u);
}

TEST_F(SchedulerTest, RestoredTasksAreRefreshedAndRestarted) {
    AddTasks(3, XHSTATUS_COMPLETED);
    m_rows[1]->uiStatus = XHSTATUS_PROCESSING;  // saved while processing
    m_rows[2]->uiStatus = 0;                    // saved without a status
    m_settings.zOutput.bOpenFile = 1;
    Tick();
    ASSERT_EQ(m_runner.started.size(), 1u) << "a saved processing task restarts at once";
    EXPECT_EQ(m_runner.started[0], m_rows[1]);
    EXPECT_TRUE(m_opened.empty()) << "a restored completed task opens nothing";
    EXPECT_EQ(m_rows[0]->uiShownStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(m_rows[2]->uiShownStatus, 0u);
}

TEST_F(SchedulerTest, WorkerThatCannotStartEndsTheRunAsFailed) {
    m_runner.accept = false;
    AddTasks(1, XHSTATUS_WAITING);
    Tick();
    Tick();
    EXPECT_EQ(m_rows[0]->uiStatus, XHSTATUS_FAILED);
    Tick();
    EXPECT_EQ(m_rowTexts[0], "Error");
    EXPECT_EQ(m_rows[0]->uiShownStatus, XHSTATUS_FAILED);
}

// Addresses that give the same name part, started in one pass and in later
// passes while the first runs are under way: every run writes its own file.
TEST_F(SchedulerTest, RunsUnderWayNeverShareAnOutputFile) {
    AddTasks(3, XHSTATUS_WAITING);
    m_rows[0]->tcpURL = u"http://h/a/b";
    m_rows[1]->tcpURL = u"http://h/a-b";
    m_rows[2]->tcpURL = u"HTTP://h/a/b";
    m_settings.zConvert.uiMaxThreads = 2;
    Tick();
    Tick();
    ASSERT_EQ(m_runner.started.size(), 2u);
    Finish(m_rows[1], XHSTATUS_FAILED);  // nothing written: its name is free again
    Tick();
    Tick();
    ASSERT_EQ(m_runner.started.size(), 3u);
    EXPECT_EQ(XH_U8(m_rows[0]->tcpSaveFile), m_dir.file("h-a-b.png"));
    EXPECT_EQ(XH_U8(m_rows[1]->tcpSaveFile), m_dir.file("h-a-b-1.png"));
    EXPECT_EQ(XH_U8(m_rows[2]->tcpSaveFile), m_dir.file("h-a-b-1.png"));
}
