// The task list between runs of the program and in list files, as the user
// meets it in the main window: closing and starting again, Save List, Load
// List, and the Options command.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <set>

#include <sys/stat.h>

#include "app/text.h"
#include "support/file_size_limit.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "ui/command_ids.h"
#include "ui/main_window.h"
#include "ui/property_sheet.h"
#include "ui/same_ask_dialog.h"
#include "ui/task_drop.h"
#include "ui/ui_test_util.h"

namespace {

class TaskListWindow : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareWindowSettings(s, dir);
        s.baColSortDesc[0] = 1;
        Open();
    }
    void TearDown() override {
        window.reset();
        XH_SetConfigFilePath(u"");
    }

    // The window as the program starts it; its timer runs only where a test
    // starts it.
    void Open() {
        window.reset();
        window = std::make_unique<CPageloomDlg>(&s);
        window->GetTimer().stop();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    XHSTRU_CONVERT_ITEM* Add(const std::u16string& url, uint32_t status,
                             const std::u16string& saveFile = u"") {
        XHSTRU_CONVERT_ITEM* record = AddRow(*window, url, status, saveFile);
        window->UpdateCommandStates();
        return record;
    }

    std::vector<std::u16string> Urls() const { return RowUrls(*window); }
    QString Status() const { return window->GetStatusLabel()->text(); }
    void RunCommand(int command) { window->GetMenuAction(command)->trigger(); }

    TempDir dir;
    XHSTRU_SETTINGS s;
    std::unique_ptr<CPageloomDlg> window;
};

}  // namespace

TEST_F(TaskListWindow, ClosingAndStartingAgainRestoresEveryTaskAndRunsTheUnfinishedOnes) {
    TestHttpServer server;
    server.Handle("/slow", TestHttpServer::Slow(3000, "<body style='background:#0a0'>S</body>"));
    server.Handle("/page", TestHttpServer::Html("<body style='background:#00a'>P</body>"));
    const std::u16string slow = XH_Utf8ToUtf16(server.Url("/slow"));
    const std::u16string page = XH_Utf8ToUtf16(server.Url("/page"));
    XHSTRU_CONVERT_ITEM* running = Add(slow, XHSTATUS_WAITING);
    window->GetTimer().start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->hThread.load() != nullptr; }, 30000));
    window->GetTimer().stop();
    // Added in this order; the list shows them sorted by address.
    Add(u"http://c.example/ready", XHSTATUS_READY);
    Add(page, XHSTATUS_WAITING);
    Add(u"http://a.example/done", XHSTATUS_COMPLETED, u"/pictures/done.png");
    Add(u"http://e.example/slow", XHSTATUS_TIMEOUT, u"/pictures/slow.png");
    Add(u"/home/ann/missing page.html", XHSTATUS_FAILED, u"/pictures/missing page.png");

    // Closing stops the run still going; it is kept as Processing.
    window->close();
    Open();
    EXPECT_NE(dir.read("config.ini").find("item_0_uiSatus=3\r\n"), std::string::npos);
    const std::vector<XHSTRU_CONVERT_ITEM*> rows = window->GetRows();
    ASSERT_EQ(rows.size(), 6u);
    std::vector<std::u16string> sorted = Urls();
    std::sort(sorted.rbegin(), sorted.rend());
    EXPECT_EQ(Urls(), sorted) << "sorted again by the stored column";
    const auto& tasks = window->GetTaskItems().Items();
    const uint32_t statuses[] = {XHSTATUS_PROCESSING, XHSTATUS_READY,   XHSTATUS_WAITING,
                                 XHSTATUS_COMPLETED,  XHSTATUS_TIMEOUT, XHSTATUS_FAILED};
    for (size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i]->uiStatus, statuses[i]) << i;
    }
    EXPECT_EQ(tasks[0]->tcpURL, slow) << "in the order of adding";
    auto failed = [&](int column) {
        return window->GetTaskModel()->index(5, column).data().toString();
    };
    EXPECT_EQ(failed(0), "/home/ann/missing page.html");
    EXPECT_EQ(failed(1), "Error");
    EXPECT_EQ(failed(2), "/pictures/missing page.png");
    EXPECT_EQ(Status(), "Total: 6  Completed: 1");

    // The tasks that were waiting and processing run again.
    window->GetTimer().start();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return tasks[0]->uiShownStatus == XHSTATUS_COMPLETED &&
                   tasks[2]->uiShownStatus == XHSTATUS_COMPLETED;
        },
        90000));
    for (size_t i : {0, 2}) {
        const std::string image = XH_Utf16ToUtf8(tasks[i]->tcpSaveFile);
        EXPECT_EQ(image.rfind(dir.file("out/"), 0), 0u) << image;
        EXPECT_TRUE(std::filesystem::is_regular_file(image)) << image;
    }
    EXPECT_EQ(tasks[1]->uiStatus, XHSTATUS_READY);
    EXPECT_EQ(tasks[3]->tcpSaveFile, u"/pictures/done.png");
    EXPECT_EQ(Status(), "Total: 6  Completed: 3");
}

TEST_F(TaskListWindow, SaveListWritesTheTextsInTheOrderOfAddingUnderAListName) {
    Add(u"http://b.example/ü", XHSTATUS_COMPLETED, u"/pictures/b.png");
    Add(u"/home/ann/a page.html", XHSTATUS_FAILED);
    Add(u"http://a.example/", XHSTATUS_READY);
    window->SortTaskList(0);
    ASSERT_EQ(Urls().front(), u"/home/ann/a page.html");
    const std::string expected =
        Utf16LeFile(u"http://b.example/ü\r\n/home/ann/a page.html\r\nhttp://a.example/\r\n");
    ASSERT_EQ(expected.size(), 2 + 2 * ((18 + 21 + 17) + 2 * 3));

    struct Case {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"plain", "plain.urllist"},
        {"notes.txt", "notes.txt.urllist"},
        {"Mixed.UrlList", "Mixed.UrlList"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        ChooseFile(dir.file(c.chosen));
        EXPECT_EQ(AnswerBoxes([&] { RunCommand(XH_CMD_SAVE_LIST); }, {"&Yes"}), QStringList());
        EXPECT_EQ(dir.read(c.written), expected);
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.chosen)) &&
                     std::string(c.chosen) != c.written);
        EXPECT_EQ(XH_Utf16ToUtf8(s.zOutput.tcaListFile), dir.file(c.written));
    }

    // The name the dialog did not ask about is asked about before it is
    // replaced; No keeps it.
    Add(u"http://new.example/", XHSTATUS_READY);
    for (const char* answer : {"&No", "&Yes"}) {
        ChooseFile(dir.file("notes.txt"));
        QStringList boxes = AnswerBoxes([&] { RunCommand(XH_CMD_SAVE_LIST); }, {answer});
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(QString::fromStdString(dir.file("notes.txt.urllist"))))
            << boxes[0].toStdString();
        EXPECT_EQ(dir.read("notes.txt.urllist") == expected, std::string(answer) == "&No");
    }

    // Cancel writes nothing and forgets nothing.
    const std::u16string last = s.zOutput.tcaListFile;
    ChooseFile("");
    RunCommand(XH_CMD_SAVE_LIST);
    EXPECT_EQ(s.zOutput.tcaListFile, last);
}

TEST_F(TaskListWindow, ASaveThatFailsSaysSoAndLeavesTheOldListWhole) {
    dir.write("l.urllist", Utf16LeFile(u"http://old.example/\r\n"));
    for (int i = 0; i < 1000; ++i) {
        Add(u"http://new.example/page/" + XH_Utf8ToUtf16(std::to_string(i)), XHSTATUS_READY);
    }
    // A file size limit ends the write part of the way, as a full disk does,
    // and stops root too, whom a read-only folder does not.
    QStringList boxes;
    {
        ScopedFileSizeLimit limit(4096);
        ChooseFile(dir.file("l.urllist"));
        boxes = AnswerBoxes([&] { RunCommand(XH_CMD_SAVE_LIST); }, {"&Yes", "OK"});
    }

    // The dialog asks about the list there, then the save fails.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1],
              "Can't save the URL list to this file, it's maybe opened by another "
              "program. please choose another filename.");
    EXPECT_EQ(dir.read("l.urllist"), Utf16LeFile(u"http://old.example/\r\n"));
    EXPECT_EQ(XH_Utf16ToUtf8(s.zOutput.tcaListFile), dir.file("l.urllist"));
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    EXPECT_EQ(files, 2u) << "the list and the output folder only, no temporary file";
}

TEST_F(TaskListWindow, LoadListAddsReadyTasksAndAsksAboutTheOnesThere) {
    XHSTRU_CONVERT_ITEM* done = Add(u"http://a/", XHSTATUS_COMPLETED, u"/pictures/a.png");
    XHSTRU_CONVERT_ITEM* failed = Add(u"http://b/", XHSTATUS_FAILED);
    dir.write("tasks.urllist",
              Utf16LeFile(u"http://new/1\r\nhttp://a/\r\n\r\n/home/ann/p.html\r\nhttp://b/\r\n"
                          u"http://new/2\r\nhttp://new/1"));
    QStringList questions;
    WhenModal<CXH_SameAsk>([&](CXH_SameAsk* ask) {
        questions << ask->findChildren<QLabel*>()[1]->text() + " " +
                         ask->findChildren<QLabel*>()[2]->text();
        WithText<QPushButton>(ask, "Replace")->click();
        WhenModal<CXH_SameAsk>([&](CXH_SameAsk* second) {
            questions << second->findChildren<QLabel*>()[2]->text();
            QTest::keyClick(second, Qt::Key_Escape);  // Cancel ends the loading
        });
    });
    ChooseFile(dir.file("tasks.urllist"));
    RunCommand(XH_CMD_LOAD_LIST);
    EXPECT_EQ(questions,
              QStringList({"There is already a task item with same URL in the list: http://a/",
                           "http://b/"}));
    EXPECT_EQ(Urls(), (std::vector<std::u16string>{u"http://a/", u"http://b/", u"http://new/1",
                                                   u"/home/ann/p.html"}));
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(window->GetRows()[i]->uiStatus, XHSTATUS_READY);
    }
    EXPECT_EQ(done->uiStatus, XHSTATUS_READY) << "replaced";
    EXPECT_EQ(failed->uiStatus, XHSTATUS_FAILED);
    EXPECT_EQ(Status(), "Total: 4  Completed: 0");
    EXPECT_EQ(XH_Utf16ToUtf8(s.zOutput.tcaListFile), dir.file("tasks.urllist"));
    EXPECT_TRUE(window->GetMenuAction(XH_CMD_SELECT_ALL)->isEnabled());

    // A file of the mark alone or an empty file adds nothing and says
    // nothing; the status line is refreshed.
    dir.write("mark.urllist", "\xFF\xFE");
    dir.write("empty.urllist", "");
    struct Case {
        const char* file;
        bool refreshed;
    } cases[] = {{"mark.urllist", true}, {"empty.urllist", true}};
    for (const Case& c : cases) {
        window->GetStatusLabel()->setText("stale");
        ChooseFile(dir.file(c.file));
        RunCommand(XH_CMD_LOAD_LIST);
        EXPECT_EQ(window->GetRows().size(), 4u) << c.file;
        EXPECT_EQ(Status() != "stale", c.refreshed) << c.file;
        EXPECT_EQ(XH_Utf16ToUtf8(s.zOutput.tcaListFile), dir.file(c.file));
    }
}

// Lists written by other programs load as the saved ones do; a list that is
// no text, or is cut inside a character, is refused whole with a message
// naming the file and the line.
TEST_F(TaskListWindow, LoadListReadsEveryEncodingAndRefusesWhatIsNoText) {
    dir.write("utf8.txt", "http://a/\xC3\xA9\nhttp://b/\n");
    dir.write("lf.urllist", Utf16LeFile(u"http://c/\nhttp://d/\n"));
    for (const char* file : {"utf8.txt", "lf.urllist"}) {
        ChooseFile(dir.file(file));
        EXPECT_EQ(AnswerBoxes([&] { RunCommand(XH_CMD_LOAD_LIST); }, {"OK"}), QStringList());
    }
    const std::vector<std::u16string> loaded = {u"http://a/\u00e9", u"http://b/", u"http://c/",
                                                u"http://d/"};
    EXPECT_EQ(Urls(), loaded);

    dir.write("latin1.txt", "http://e/\nhttp://f/\xE9\n");
    dir.write("cut.urllist", Utf16LeFile(u"http://g/\r\nhttp://h/").substr(0, 29));
    struct Case {
        const char* file;
        QString message;
    } cases[] = {
        {"latin1.txt",
         "The list file %1 cannot be loaded: line 2 is not text in UTF-8 or "
         "UTF-16. Nothing was added."},
        {"cut.urllist",
         "The list file %1 cannot be loaded: it ends inside a character on line "
         "2, as a file cut short does. Nothing was added."},
    };
    for (const Case& c : cases) {
        ChooseFile(dir.file(c.file));
        EXPECT_EQ(AnswerBoxes([&] { RunCommand(XH_CMD_LOAD_LIST); }, {"OK"}),
                  QStringList(c.message.arg(QString::fromStdString(dir.file(c.file)))));
        EXPECT_EQ(Urls(), loaded) << c.file;
    }
}

// What a kill would find on disk: the list, its statuses and the number
// counter reach the configuration file about a second after they change,
// with one write for a burst of changes, not one per task.
TEST_F(TaskListWindow, ChangesReachTheFileSoonWithoutAWritePerTask) {
    const std::string file = dir.file("config.ini");
    // Each write replaces the file: a new inode, or at least a new time.
    auto version = [&] {
        struct stat st;
        return ::stat(file.c_str(), &st) == 0
                   ? std::to_string(st.st_ino) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                         std::to_string(st.st_mtim.tv_nsec)
                   : std::string();
    };
    window->GetTimer().start();
    std::vector<std::u16string> texts;
    for (int i = 0; i < 20; ++i) {
        texts.push_back(u"http://t.example/" + XH_Utf8ToUtf16(std::to_string(i)));
    }
    std::set<std::string> writes;
    window->AddOrAskTasks(XH_NewTasks(texts, XH_KIND_URL, XHSTATUS_READY));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            writes.insert(version());
            return dir.read("config.ini").find("item_19_tcpURL=http://t.example/19\r\n") !=
                   std::string::npos;
        },
        3000));
    EXPECT_NE(dir.read("config.ini").find("[TaskItem]\r\ncount=20\r\n"), std::string::npos);

    // A run completes (as its worker leaves it) and the counter moves on.
    XHSTRU_CONVERT_ITEM* done = window->GetTaskItems().Items()[7].get();
    done->tcpSaveFile = dir.u16("out/8.png");
    done->uiStatus = XHSTATUS_COMPLETED;
    s.zOutput.uiNumberPos = 8;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            writes.insert(version());
            const std::string saved = dir.read("config.ini");
            return saved.find("item_7_uiSatus=4\r\n") != std::string::npos &&
                   saved.find("item_7_tcpSaveFile=" + dir.file("out/8.png")) != std::string::npos &&
                   saved.find("uiNumberPos=8\r\n") != std::string::npos;
        },
        3000));
    // Two changes, two writes, and nothing more once the list stays as it is.
    QTest::qWait(1500);
    writes.insert(version());
    writes.erase(std::string());
    EXPECT_EQ(writes.size(), 2u);
}

TEST_F(TaskListWindow, OptionsCommandChangesTheWindowsSettingsOnOk) {
    WhenModal<CXH_Sheet>([](CXH_Sheet* sheet) {
        EXPECT_EQ(sheet->windowTitle(), "Options");
        CXH_PropertyPage* image = sheet->GetPages()[1];
        sheet->SetActivePage(image);
        auto* format = ControlOf<QComboBox>(image, "Image &format: ");
        format->setCurrentIndex(format->findText("JPG"));
        sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    RunCommand(XH_CMD_OPTIONS);
    EXPECT_EQ(s.zImage.uiFormat, 3u);
}
