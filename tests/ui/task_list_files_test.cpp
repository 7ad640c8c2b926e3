// The task list saved in the configuration file and in list files.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/text.h"
#include "engine/task_list_file.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "ui/task_list_files.h"
#include "ui/task_list_saver.h"

namespace {

std::unique_ptr<XHSTRU_CONVERT_ITEM> Task(std::u16string url, uint32_t status = XHSTATUS_READY,
                                          std::u16string saveFile = u"") {
    auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
    task->tcpURL = std::move(url);
    task->uiStatus = status;
    task->tcpSaveFile = std::move(saveFile);
    return task;
}

// Points the process-wide configuration path at a file in a temporary folder. TearDown resets the
// path while the folder, a member, still exists.
class SavedTasks : public ::testing::Test {
protected:
    void SetUp() override { XH_SetConfigFilePath(dir.u16("config.ini")); }
    void TearDown() override { XH_SetConfigFilePath(u""); }
    TempDir dir;
};

}  // namespace

TEST_F(SavedTasks, ComeBackWithTextsStatusesTimesAndOutputFilesInTheirOrder) {
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> tasks;
    // Every status, one no status shows, and a local file with a blank.
    for (uint32_t status : {4u, 1u, 2u, 3u, 5u, 6u, 0u, 9u}) {
        // Statuses from 3 up get an output name with a blank and a letter outside ASCII, such as
        // "/out/é 4.png" for status 4. The others get none, so empty names make the round trip
        // too.
        tasks.push_back(Task(
            u"http://example.com/" + XH_Utf8ToUtf16(std::to_string(status)), status,
            status >= 3 ? u"/out/é " + XH_Utf8ToUtf16(std::to_string(status)) + u".png" : u""));
    }
    // The ninth task, after the eight statuses above, which is why count=9 is expected in the
    // file.
    tasks.push_back(Task(u"/home/ann/My Pages/a.html", XHSTATUS_WAITING));
    tasks[0]->tmTimeStart = 1700000000;
    tasks[0]->tmTimeEnd = 3000000000;  // beyond a signed 32-bit count: stored as negative
    ASSERT_TRUE(SaveTaskItems(tasks));

    std::string file = dir.read("config.ini");
    EXPECT_NE(file.find("[TaskItem]\r\ncount=9\r\nitem_0_uiSatus=4\r\n"), std::string::npos)
        << "keys in the order of the table, spelled as stored files have them";
    // 3000000000 - 4294967296 = -1294967296: the same 32 bits read as a signed number.
    EXPECT_NE(file.find("item_0_tmTimeEnd=-1294967296\r\n"), std::string::npos);

    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> loaded = LoadTaskItems();
    ASSERT_EQ(loaded.size(), tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(loaded[i]->tcpURL, tasks[i]->tcpURL);
        EXPECT_EQ(loaded[i]->uiStatus, tasks[i]->uiStatus) << "no correction of statuses";
        EXPECT_EQ(loaded[i]->tcpSaveFile, tasks[i]->tcpSaveFile);
        // The shown status is not stored, so a restored task starts without one whatever its real
        // status is.
        EXPECT_EQ(loaded[i]->uiShownStatus, 0u) << "every other field starts at zero";
    }
    EXPECT_EQ(loaded[0]->tmTimeStart, 1700000000);
    // Loading must not extend the sign: -1294967296 has to come back as 3000000000, not as a
    // negative 64-bit time.
    EXPECT_EQ(loaded[0]->tmTimeEnd, 3000000000) << "the low 32 bits, high half 0";
}

// Saving three tasks over ten rewrites the count but leaves the keys of items 3 to 9 in the
// section. Loading therefore has to go by the count and not by the keys it finds.
TEST_F(SavedTasks, ShorterListLeavesTheOldKeysThatAreIgnored) {
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> tasks;
    for (int i = 0; i < 10; ++i) {
        tasks.push_back(Task(u"http://h/" + XH_Utf8ToUtf16(std::to_string(i))));
    }
    ASSERT_TRUE(SaveTaskItems(tasks));
    tasks.resize(3);
    ASSERT_TRUE(SaveTaskItems(tasks));
    EXPECT_NE(dir.read("config.ini").find("item_9_tcpURL=http://h/9"), std::string::npos);
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> loaded = LoadTaskItems();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[2]->tcpURL, u"http://h/2");
}

TEST_F(SavedTasks, EditedOrDamagedSectionsReadSafely) {
    dir.write("config.ini",
              "[TaskItem]\r\ncount=2000000000\r\n"
              // a stored length cuts a longer text
              "item_0_uiSatus=2\r\nitem_0_tcpURL_Len=10\r\nitem_0_tcpURL=http://a.b/cdef\r\n"
              // no text: skipped
              "item_1_uiSatus=4\r\nitem_1_tcpURL_Len=0\r\nitem_1_tcpURL=\r\n"
              // a length far beyond the text
              "item_2_tcpURL_Len=2147483647\r\nitem_2_tcpURL=http://c.d/\r\n"
              "item_2_tcpSaveFile_Len=-4\r\nitem_2_tcpSaveFile=/x.png\r\n");
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> loaded = LoadTaskItems();
    ASSERT_EQ(loaded.size(), 2u) << "the count beyond the entries ends at the first missing one";
    EXPECT_EQ(loaded[0]->tcpURL, u"http://a.b");
    EXPECT_EQ(loaded[0]->uiStatus, XHSTATUS_WAITING);
    // The stored length is only an upper bound, so a huge one gives the text that is there and no
    // more.
    EXPECT_EQ(loaded[1]->tcpURL, u"http://c.d/");
    // A negative length gives an empty text, though the file name itself is present.
    EXPECT_EQ(loaded[1]->tcpSaveFile, u"");

    dir.write("config.ini",
              "[TaskItem]\r\ncount=-3\r\nitem_0_tcpURL_Len=3\r\nitem_0_tcpURL=abc\r\n");
    // A negative count means no tasks, even with a complete item 0 in the section.
    EXPECT_TRUE(LoadTaskItems().empty());
}

TEST(ListFiles, SavedListIsTheTextsInTheOrderGivenEachEndingWithCrLf) {
    TempDir dir;
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> tasks;
    tasks.push_back(Task(u"https://b.example/ü"));
    tasks.push_back(Task(u"/home/ann/a page.html"));
    tasks.push_back(Task(u"http://a.example/"));
    // Counts UTF-16 units, not bytes, so that the file size can be worked out independently of the
    // text comparison below.
    size_t units = 0;
    for (const auto& t : tasks) {
        units += t->tcpURL.size();
    }
    ASSERT_TRUE(XH_SaveListFile(dir.u16("l.urllist"), tasks));
    std::string bytes = dir.read("l.urllist");
    // Two bytes for the mark, then two for each unit, with CR and LF adding two units to each
    // line. Here the texts have 19 + 21 + 17 = 57 units, so the size is 2 + 2 * (57 + 6) = 128.
    EXPECT_EQ(bytes.size(), 2 + 2 * (units + 2 * tasks.size()));
    EXPECT_EQ(bytes, Utf16LeFile(
                         u"https://b.example/ü\r\n/home/ann/a page.html\r\nhttp://a.example/\r\n"));

    std::vector<std::u16string> lines;
    // Reading back takes local paths as well as addresses and keeps the blank inside a line.
    EXPECT_TRUE(ReadURLListFile(dir.u16("l.urllist"), lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], u"/home/ann/a page.html");

    // An empty list is the mark alone; a name too long for the setting is refused.
    EXPECT_TRUE(XH_SaveListFile(dir.u16("empty.urllist"), {}));
    EXPECT_EQ(dir.read("empty.urllist"), "\xFF\xFE");
    // The name alone is 250 + 8 = 258 characters, before the folder's path and the slash are
    // added.
    EXPECT_FALSE(XH_SaveListFile(dir.u16(std::string(250, 'n') + ".urllist"), tasks));
}

// The extension is matched without regard to case and is otherwise added to the whole name.
// Another extension is kept, a dot in a folder name does not count, and a trailing dot stays,
// which gives two dots.
TEST(ListFiles, NamesGetTheListExtensionUnlessTheyHaveIt) {
    struct Case {
        const char16_t* chosen;
        const char16_t* saved;
    } cases[] = {
        {u"/d/list", u"/d/list.urllist"},         {u"/d/list.txt", u"/d/list.txt.urllist"},
        {u"/d/list.UrlList", u"/d/list.UrlList"}, {u"/d/list.urllist", u"/d/list.urllist"},
        {u"/d.v2/list", u"/d.v2/list.urllist"},   {u"/d/list.", u"/d/list..urllist"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XH_ListFileName(c.chosen), c.saved) << XH_Utf16ToUtf8(c.chosen);
    }
}

TEST(ListFiles, SaveThatFailsHalfWayLeavesTheOldFileWhole) {
    TempDir dir;
    dir.write("l.urllist", Utf16LeFile(u"http://old.example/\r\n"));
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> tasks;
    for (int i = 0; i < 2000; ++i) {
        // Each line takes at least 24 + 1 + 2 = 27 units or 54 bytes, so the 2000 lines need over
        // 100000 bytes and are sure to cross the limit of 4096.
        tasks.push_back(Task(u"http://new.example/page/" + XH_Utf8ToUtf16(std::to_string(i))));
    }
    // A file size limit makes the write fail part of the way, as a full disk
    // does, also for root (whom a read-only folder does not stop).
    bool ok = true;
    {
        // The inner block confines the limit to the save, so it does not apply to the checks and
        // the test's own output afterwards.
        ScopedFileSizeLimit limit(4096);
        ok = XH_SaveListFile(dir.u16("l.urllist"), tasks);
    }

    EXPECT_FALSE(ok);
    // The old content can survive only if the new list is not written over the old file directly.
    EXPECT_EQ(dir.read("l.urllist"), Utf16LeFile(u"http://old.example/\r\n"));
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary file left";
}

// A new copy of the list shares the entries of the last one whose task is
// unchanged, and copies the ones that changed.
TEST(SavedTaskCopies, UnchangedTasksAreSharedAndChangedOnesCopied) {
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> tasks;
    tasks.push_back(Task(u"http://a/"));
    tasks.push_back(Task(u"http://b/"));
    // Taken before the changes below, so it holds the state that the second copy is compared with.
    const XH_SavedList first = XH_SavedTasks(tasks);
    tasks[1]->uiStatus = XHSTATUS_COMPLETED;
    tasks[1]->tcpSaveFile = u"/out/b.png";
    // Has no counterpart in the first copy, which ends after two entries, so it must get an entry
    // of its own.
    tasks.push_back(Task(u"http://c/"));
    const XH_SavedList next = XH_SavedTasks(tasks, &first);
    ASSERT_EQ(next.size(), 3u);
    // The entries compare as pointers: equal means the very same object, not merely equal
    // contents.
    EXPECT_EQ(next[0], first[0]) << "shared";
    EXPECT_NE(next[1], first[1]);
    EXPECT_EQ(next[1]->uiStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(next[1]->tcpSaveFile, u"/out/b.png");
    EXPECT_EQ(next[2]->tcpURL, u"http://c/");
    // The changed task got a new entry instead of having its old one updated, so whoever still
    // holds the first list reads consistent data.
    EXPECT_EQ(first[1]->uiStatus, XHSTATUS_READY) << "a copy handed over never changes";
}

// The saver keeps the file in memory between writes; what anybody else
// wrote into it meanwhile (the settings, another program) stays.
TEST_F(SavedTasks, SaverKeepsWhatOthersWroteBetweenItsWrites) {
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> tasks;
    tasks.push_back(Task(u"http://a/", XHSTATUS_COMPLETED, u"/out/1.png"));
    CXH_TaskListSaver saver(dir.u16("config.ini"));
    // The second argument is stored as uiNumberPos, which the check for uiNumberPos=2 after the
    // second save relies on.
    saver.Save(XH_SavedTasks(tasks), 1);
    // The first write must be finished before the other writer opens the file; otherwise the test
    // would not show a change made between two writes.
    ASSERT_TRUE(saver.Flush());
    CXH_IniFile other;
    other.SetFile(dir.u16("config.ini").c_str());
    // Changes the file behind the saver's back. A second write made purely from the saver's memory
    // would lose this key.
    ASSERT_TRUE(other.WriteInt(u"zImage", u"uiFormat", 2));
    tasks.push_back(Task(u"http://b/", XHSTATUS_PROCESSING, u"/out/2.png"));
    saver.Save(XH_SavedTasks(tasks), 2);
    ASSERT_TRUE(saver.Flush());

    const std::string saved = dir.read("config.ini");
    EXPECT_NE(saved.find("uiFormat=2\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("uiNumberPos=2\r\n"), std::string::npos) << saved;
    const auto restored = LoadTaskItems();
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0]->tcpSaveFile, u"/out/1.png");
    EXPECT_EQ(restored[1]->uiStatus, XHSTATUS_PROCESSING);
    EXPECT_EQ(restored[1]->tcpSaveFile, u"/out/2.png");
}
