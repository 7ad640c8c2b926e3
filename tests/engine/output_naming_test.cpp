#include "engine/output_naming.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/text.h"
#include "support/temp_dir.h"

namespace {

class NamingTest : public ::testing::Test {
protected:
    NamingTest() {
        std::memset(&m_settings, 0, sizeof m_settings);
        XH_StrCopy(m_settings.zOutput.tcaFolder, 260, m_dir.u16());
        m_settings.zImage.uiFormat = 4;
    }

    // The name made for the URL, without the folder.
    std::string Name(const std::u16string& url, uint32_t now = 1000) {
        m_task.tcpURL = url;
        EXPECT_TRUE(MakeSaveFileName(&m_settings, &m_task, now));
        std::string path = XH_U8(m_task.tcpSaveFile);
        EXPECT_EQ(path.rfind(m_dir.path() + "/", 0), 0u) << path;
        return path.substr(m_dir.path().size() + 1);
    }
    void Touch(const std::string& name) { m_dir.write(name, ""); }

    TempDir m_dir;
    XHSTRU_SETTINGS m_settings;
    XHSTRU_CONVERT_ITEM m_task;
};

}  // namespace

TEST_F(NamingTest, UrlRuleRemovesOnlyTheHttpPrefix) {
    EXPECT_EQ(Name(u"HTTP://Example.com/Path?a=b"), "Example.com-Path-a=b.png");
    EXPECT_EQ(Name(u"https://example.com/"), "https---example.com-.png");
    EXPECT_EQ(Name(u"C:\\pages\\index.htm"), "C--pages-index.htm.png");
    EXPECT_EQ(Name(u"http://x/a*b\"c<d>e|f"), "x-a-b-c-d-e-f.png");
}

// A name never begins with "-" (shell commands take such a name for an
// option), and the user name and password of an address never reach it.
TEST_F(NamingTest, UrlRuleLeavesOutLeadingHyphensAndCredentials) {
    struct Case {
        std::u16string url;
        const char* name;
    } cases[] = {
        {u"/home/user/pages/index.htm", "home-user-pages-index.htm.png"},
        {u"//server/share/page.html", "server-share-page.html.png"},
        {u"\\server\\page.html", "server-page.html.png"},
        {u"http://-odd-host/", "odd-host-.png"},
        {u"http://user:s3cretPW@127.0.0.1/std.html", "127.0.0.1-std.html.png"},
        {u"HTTP://user@example.com/a", "example.com-a.png"},
        {u"https://u:p@ss@example.com/", "https---example.com-.png"},
        {u"http://example.com/a@b", "example.com-a@b.png"},
        {u"http:///", "page.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Name(c.url), c.name) << XH_U8(c.url);
    }
    m_settings.zOutput.uiNameRule = 1;
    m_settings.zOutput.uiNumberPos = 0x7FFFFFFF;
    EXPECT_EQ(Name(u"u"), "2147483648.png") << "the counter counts on past 2^31 without a sign";
}

// Two runs under way whose addresses give the same name part: the second
// gets a name of its own although the first one's file does not exist yet.
TEST_F(NamingTest, NamesOfRunningTasksCountAsTaken) {
    XH_TakenNames taken;
    m_task.tcpURL = u"http://h/a/b";
    ASSERT_TRUE(MakeSaveFileName(&m_settings, &m_task, 1000, &taken));
    taken.insert(m_task.tcpSaveFile);
    XHSTRU_CONVERT_ITEM other;
    other.tcpURL = u"http://h/a-b";
    ASSERT_TRUE(MakeSaveFileName(&m_settings, &other, 1000, &taken));
    EXPECT_EQ(XH_U8(m_task.tcpSaveFile), m_dir.file("h-a-b.png"));
    EXPECT_EQ(XH_U8(other.tcpSaveFile), m_dir.file("h-a-b-1.png"));

    // Overwriting replaces files from earlier runs, never the file of a run
    // that is still under way.
    m_settings.zOutput.bOverwrite = 1;
    ASSERT_TRUE(MakeSaveFileName(&m_settings, &other, 1000, &taken));
    EXPECT_EQ(XH_U8(other.tcpSaveFile), m_dir.file("h-a-b-1.png"));
}

// In a folder without search permission every name answers "permission
// denied", exist it or not. The naming gives up with the reason instead of
// counting on for ever. The check runs as an unprivileged user, for whom the
// permission bits hold (they do not for root).
TEST(NamingFolder, FolderThatCannotBeSearchedGivesUp) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0666), 0);  // readable and writable, not searchable
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);  // a naming that loops is killed and fails the test
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        int error = 0;
        const bool exists = XH_FileExists(XH_Utf8ToUtf16(out + "/x.png"), &error);
        if (exists || error != EACCES) {
            ::_exit(4);
        }
        XHSTRU_SETTINGS settings;
        std::memset(&settings, 0, sizeof settings);
        XH_StrCopy(settings.zOutput.tcaFolder, 260, XH_Utf8ToUtf16(out + "/"));
        settings.zImage.uiFormat = 4;
        XHSTRU_CONVERT_ITEM task;
        task.tcpURL = u"http://example.com/";
        if (MakeSaveFileName(&settings, &task, 1000) || !task.tcpSaveFile.empty()) {
            ::_exit(5);
        }
        if (XH_U8(task.tcpError) != "cannot look into the output folder: Permission denied") {
            ::_exit(6);
        }
        ::_exit(0);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw)) << "killed by signal " << WTERMSIG(raw) << " (a naming loop?)";
    EXPECT_EQ(WEXITSTATUS(raw), 0);
}

TEST_F(NamingTest, RuleOutsideTheRangeNamesLikeTheUrlRule) {
    m_settings.zOutput.uiNameRule = 7;
    EXPECT_EQ(Name(u"http://example.com/"), "example.com-.png");
}

TEST_F(NamingTest, NumberRuleAdvancesTheCounter) {
    m_settings.zOutput.uiNameRule = 1;
    m_settings.zOutput.uiNumberPos = 41;
    EXPECT_EQ(Name(u"http://a/"), "42.png");
    EXPECT_EQ(m_settings.zOutput.uiNumberPos, 42u);
    EXPECT_EQ(Name(u"http://a/"), "43.png");
}

TEST_F(NamingTest, TimestampRulesCountNamesMadeInTheSameSecond) {
    m_settings.zOutput.uiNameRule = 2;
    EXPECT_EQ(Name(u"u", 1700000000), "1700000000.png");
    EXPECT_EQ(Name(u"u", 1700000000), "1700000000-1.png");
    EXPECT_EQ(Name(u"u", 1700000000), "1700000000-2.png");
    EXPECT_EQ(Name(u"u", 1700000001), "1700000001.png");

    m_settings.zOutput.uiNameRule = 3;
    EXPECT_EQ(Name(u"u", 0x70000000), "70000000.png");
    EXPECT_EQ(Name(u"u", 0x70000000), "70000000-2.png") << "the hexadecimal rule adds one";
    EXPECT_EQ(Name(u"u", 0x70000000), "70000000-3.png");
}

TEST_F(NamingTest, SameSecondCounterIsSharedByBothRules) {
    EXPECT_EQ(GetSameSecondCount(5), 0u);
    EXPECT_EQ(GetSameSecondCount(5), 1u);
    EXPECT_EQ(GetSameSecondCount(6), 0u);
    EXPECT_EQ(GetSameSecondCount(5), 0u);
}

TEST_F(NamingTest, CounterSuffixAvoidsExistingFiles) {
    Touch("a.png");
    Touch("a-1.png");
    EXPECT_EQ(Name(u"a"), "a-2.png");
    std::filesystem::create_directory(m_dir.file("dir.png"));
    EXPECT_EQ(Name(u"dir"), "dir-1.png") << "a folder counts as existing";

    m_settings.zOutput.bOverwrite = 1;
    EXPECT_EQ(Name(u"a"), "a.png");
}

TEST_F(NamingTest, ExtensionFollowsTheFormat) {
    const char* expected[] = {".bmp", ".emf", ".gif", ".jpg", ".png", ".tif", ".wmf", ".png"};
    uint32_t formats[] = {0, 1, 2, 3, 4, 5, 6, 9};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(XH_U8(GetFormatExtension(formats[i])), expected[i]);
        m_settings.zImage.uiFormat = formats[i];
        EXPECT_EQ(Name(u"n"), std::string("n") + expected[i]);
    }
}

TEST_F(NamingTest, LongNamesAreShortenedAndStayDistinct) {
    std::u16string base = u"http://example.com/" + std::u16string(400, u'p') + u"\u00e9\u4e2d";
    std::string a = Name(base + u"?page=1");
    std::string b = Name(base + u"?page=2");
    EXPECT_NE(a, b);
    EXPECT_LE(a.size() + 11, XH_MAX_COMPONENT_BYTES) << "room stays for the counter";
    EXPECT_EQ(a.rfind("example.com-ppp", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 4), ".png");
    // The name is usable: the file can be made, and the counter then works.
    Touch(a);
    std::string again = Name(base + u"?page=1");
    EXPECT_EQ(again, a.substr(0, a.size() - 4) + "-1.png");
    // The name the rule gives before any counter is the one made first.
    EXPECT_EQ(XH_U8(XH_UrlRuleFileName(m_settings, base + u"?page=1")), m_dir.file(a));
    // A short name is not touched.
    EXPECT_EQ(Name(u"http://example.com/short"), "example.com-short.png");
}

TEST(FileExists, FilesFoldersAndDanglingLinks) {
    TempDir dir;
    dir.write("f", "x");
    EXPECT_TRUE(XH_FileExists(dir.u16("f")));
    EXPECT_TRUE(XH_FileExists(dir.u16()));
    EXPECT_FALSE(XH_FileExists(dir.u16("missing")));
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("link").c_str()), 0);
    EXPECT_TRUE(XH_FileExists(dir.u16("link")));
}
