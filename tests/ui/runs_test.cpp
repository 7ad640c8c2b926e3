// What runs see of the options and of a restored list, with the real engine:
// the browser, the worker pool and pages served on 127.0.0.1.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstring>
#include <fstream>

#include "app/text.h"
#include "engine/browser/browser_pool.h"
#include "engine/convert_thread.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "ui/options_command.h"
#include "ui/property_sheet.h"
#include "ui/task_list_files.h"
#include "ui/ui_test_util.h"

namespace {

// Reads up to n bytes in binary mode and trims the buffer to what was read. A missing file gives
// an empty string and a short one a shorter string, so a signature check fails instead of
// comparing padding zeros.
std::string FileStart(const std::u16string& path, size_t n) {
    std::ifstream in(XH_Utf16ToUtf8(path), std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// The size test must come first: for a text shorter than the ending, the unsigned subtraction in
// the second half would wrap round.
bool EndsWith(const std::u16string& text, std::u16string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class RealRuns : public ::testing::Test {
protected:
    void SetUp() override {
        server.Handle("/a", TestHttpServer::Html("<body style='background:#0a0'>A</body>"));
        server.Handle("/b", TestHttpServer::Html("<body style='background:#00a'>B</body>"));
        std::memset(&s, 0, sizeof s);
        XH_StrCopy(s.zOutput.tcaFolder, 260, dir.u16());
        s.zImage = {4, 0, 320, 240, 1, 0};
        s.zBrowser = {0, 800, 600, 60, 1, 1, 1, 1};
        s.zConvert = {1, 0, XH_SETTLE_FIXED};
    }
    void TearDown() override {
        // The runner works through the pool, so it is shut down while the pool is still usable.
        runner.Shutdown();
        pool.Shutdown();
    }

    // The reference returned points into the vector and may dangle after the next Add, so callers
    // use it at once or keep the raw pointer. The item itself never moves, which keeps the
    // pointers in rows valid.
    std::unique_ptr<XHSTRU_CONVERT_ITEM>& Add(const std::string& path, uint32_t status) {
        auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
        task->tcpURL = XH_Utf8ToUtf16(server.Url(path));
        task->uiStatus = status;
        rows.push_back(task.get());
        tasks.push_back(std::move(task));
        return tasks.back();
    }
    // Ticks as the window's timer does until `done` holds (true) or a minute
    // passes (false).
    bool TickUntil(std::function<bool()> done) {
        // The condition is tested before the deadline and before any tick, so one that already
        // holds returns true without running the scheduler.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            scheduler.Tick(rows);
            // Waits while running Qt's event loop, so events queued between two ticks are handled.
            QTest::qWait(50);
        }
        return true;
    }

    TempDir dir;
    TestHttpServer server;
    XHSTRU_SETTINGS s;
    CXH_BrowserPool pool;
    // Takes the pool's address, as the scheduler takes those of the settings and the runner, so
    // each is declared after what it points to and destroyed before it.
    CXH_ConvertRunner runner{&pool};
    CXH_Scheduler scheduler{&s, &runner, {}};
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> tasks;
    // Borrowed pointers to the items that tasks owns. They must be rebuilt whenever tasks is
    // replaced.
    std::vector<XHSTRU_CONVERT_ITEM*> rows;
};

}  // namespace

TEST_F(RealRuns, OptionsApplyToRunsStartedAfterwardsNeverToARunningOne) {
    s.zConvert.uiDelayTime = 1500;  // keeps the first run busy while the options change
    XHSTRU_CONVERT_ITEM* first = Add("/a", XHSTATUS_WAITING).get();
    // The options may change only once the first run has a thread; before that, the run could
    // still pick up the new values.
    ASSERT_TRUE(TickUntil([&] { return first->hThread.load() != nullptr; }));

    // Set up before the sheet is opened below, because XH_RunOptions returns only after the modal
    // sheet has been answered.
    WhenModal<CXH_Sheet>([](CXH_Sheet* sheet) {
        CXH_PropertyPage* image = sheet->GetPages()[1];
        sheet->SetActivePage(image);
        auto* format = ControlOf<QComboBox>(image, "Image &format: ");
        format->setCurrentIndex(format->findText("JPG"));
        CXH_PropertyPage* converter = sheet->GetPages()[3];
        sheet->SetActivePage(converter);
        ControlOf<QLineEdit>(converter, "&Delay time:")->setText("0");
        EXPECT_EQ(
            ClickAndAnswer(sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)),
            "");
    });
    ASSERT_TRUE(XH_RunOptions(nullptr, &s));
    EXPECT_EQ(first->uiStatus, XHSTATUS_PROCESSING) << "changed while the first run went on";

    // Added after the change. The scheduler holds a pointer to the same settings that the sheet
    // edited, so this run takes the new format and delay.
    XHSTRU_CONVERT_ITEM* second = Add("/b", XHSTATUS_WAITING).get();
    ASSERT_TRUE(TickUntil([&] {
        return first->uiStatus == XHSTATUS_COMPLETED && second->uiStatus == XHSTATUS_COMPLETED;
    }));
    EXPECT_TRUE(EndsWith(first->tcpSaveFile, u".png"));
    // Name and content are checked separately, as a file could carry one format's extension and
    // the other's bytes.
    EXPECT_EQ(FileStart(first->tcpSaveFile, 4), "\x89PNG");
    EXPECT_EQ(first->uiDelayTime, 1500u);
    EXPECT_TRUE(EndsWith(second->tcpSaveFile, u".jpg"));
    EXPECT_EQ(FileStart(second->tcpSaveFile, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(second->uiDelayTime, 0u);
}

TEST_F(RealRuns, RestoredListRunsItsWaitingAndProcessingTasksAgain) {
    TempDir config;
    XH_SetConfigFilePath(config.u16("config.ini"));
    s.zConvert.uiMaxThreads = 2;
    const uint32_t statuses[] = {XHSTATUS_READY,     XHSTATUS_WAITING, XHSTATUS_PROCESSING,
                                 XHSTATUS_COMPLETED, XHSTATUS_TIMEOUT, XHSTATUS_FAILED};
    for (uint32_t status : statuses) {
        Add("/a", status)->tcpURL += u"?" + XH_Utf8ToUtf16(std::to_string(status));
        // Relies on the numeric order of the statuses: Processing, Completed, Timeout and Failed
        // get an earlier file name. The Processing task must later replace it with a file that
        // really exists.
        if (status >= XHSTATUS_PROCESSING) {
            tasks.back()->tcpSaveFile = u"/earlier/run.png";
        }
    }
    ASSERT_TRUE(SaveTaskItems(tasks));
    // This destroys the old items, so the pointers in rows dangle until they are rebuilt below. No
    // tick may come in between.
    tasks = LoadTaskItems();
    XH_SetConfigFilePath(u"");
    rows.clear();
    for (auto& t : tasks) {
        rows.push_back(t.get());
    }
    ASSERT_EQ(rows.size(), 6u);

    ASSERT_TRUE(TickUntil([&] {
        return rows[1]->uiStatus == XHSTATUS_COMPLETED && rows[2]->uiStatus == XHSTATUS_COMPLETED;
    }));
    for (XHSTRU_CONVERT_ITEM* again : {rows[1], rows[2]}) {
        EXPECT_EQ(FileStart(again->tcpSaveFile, 4), "\x89PNG");
    }
    // The same ticks that ran the two tasks must leave the others alone, including their earlier
    // file names.
    EXPECT_EQ(rows[0]->uiStatus, XHSTATUS_READY);
    for (size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(rows[i]->uiStatus, statuses[i]);
        EXPECT_EQ(rows[i]->tcpSaveFile, u"/earlier/run.png");
    }
}
