#include "engine/output_naming.h"

#include <unistd.h>

#include <gtest/gtest.h>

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
    EXPECT_EQ(Name(u"/home/user/pages/index.htm"), "-home-user-pages-index.htm.png");
    EXPECT_EQ(Name(u"http://x/a*b\"c<d>e|f"), "x-a-b-c-d-e-f.png");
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
