#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "settings/ini_file.h"
#include "support/temp_dir.h"

namespace {

// Each test gets its own configuration folder and a fresh record.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest()
        : m_config("XDG_CONFIG_HOME", m_dir.file("config")), m_home("HOME", m_dir.path()) {
        XH_ResetSettingsForTesting();
        XH_SetVersionTextProvider(nullptr);
    }
    ~SettingsTest() override {
        XH_ResetSettingsForTesting();
        XH_SetVersionTextProvider(nullptr);
    }
    std::string ConfigFile() const { return m_dir.file("config/Brenholt/Rastermill/config.ini"); }

    TempDir m_dir;
    ScopedEnv m_config;
    ScopedEnv m_home;
};

}  // namespace

TEST_F(SettingsTest, ConfigPathIsInTheXdgConfigFolder) {
    EXPECT_EQ(XH_U8(GetConfigFilePath()), ConfigFile());
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.file("config/Brenholt/Rastermill")));
}

TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
    XHSTRU_SETTINGS* s = GetSettings();
    EXPECT_EQ(s->uiFlags, 3u);
    EXPECT_EQ(s->zWinRect.left | s->zWinRect.top | s->zWinRect.right | s->zWinRect.bottom, 0);
    EXPECT_EQ(s->bMaxed, 0);
    EXPECT_EQ(s->bStartNow, 1);
    EXPECT_EQ(s->iaColWidth[0], 300);
    EXPECT_EQ(s->iaColWidth[1], 80);
    EXPECT_EQ(s->iaColWidth[2], 150);
    EXPECT_EQ(s->baColSortDesc[0] | s->baColSortDesc[1] | s->baColSortDesc[2], 0);
    EXPECT_EQ(s->iSortItem, 0);
    EXPECT_EQ(s->zConvert.uiMaxThreads, 1u);
    EXPECT_EQ(s->zConvert.uiDelayTime, 0u);
    EXPECT_EQ(s->zConvert.uiSettle, XH_SETTLE_FIXED);
    EXPECT_EQ(XH_U8(s->zOutput.tcaFolder), m_dir.path() + "/Documents/");
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.file("Documents")));
    EXPECT_EQ(s->zOutput.tcaListFile[0], 0);
    EXPECT_EQ(s->zOutput.uiNameRule, 0u);
    EXPECT_EQ(s->zOutput.uiNumberPos, 0u);
    EXPECT_EQ(s->zOutput.bOpenFolder | s->zOutput.bOpenFile | s->zOutput.bOverwrite, 0);
    EXPECT_EQ(s->zImage.uiFormat, 4u);
    EXPECT_EQ(s->zImage.uiSize, 0u);
    EXPECT_EQ(s->zImage.uiWidth, 320u);
    EXPECT_EQ(s->zImage.uiHeight, 240u);
    EXPECT_EQ(s->zImage.bIsRatioWidth, 1);
    EXPECT_EQ(s->zImage.lTimestamp, 0);
    EXPECT_EQ(s->zBrowser.uiSize, 5u);
    EXPECT_EQ(s->zBrowser.uiWidth, 1024u);
    EXPECT_EQ(s->zBrowser.uiHeight, 768u);
    EXPECT_EQ(s->zBrowser.uiTimeout, 180u);
    EXPECT_EQ(s->zBrowser.bEnableJS, 1);
    EXPECT_EQ(s->zBrowser.bEnableJava, 1);
    EXPECT_EQ(s->zBrowser.bEnableActiveX, 1);
    EXPECT_EQ(s->zBrowser.bLoadLazy, 1);
    EXPECT_EQ(s->zRemote.uiLocalBrowsers, XH_LOCAL_BROWSERS_DEFAULT);
    for (const auto& endpoint : s->zRemote.tcaEndpoint) {
        EXPECT_EQ(endpoint[0], 0);
    }
    // The page as it comes, at the browser's density.
    XHSTRU_PAGE_SETTINGS page;
    std::memset(&page, 0, sizeof page);
    page.uiScale = 100;
    EXPECT_EQ(std::memcmp(&s->zPage, &page, sizeof page), 0);
    EXPECT_EQ(s->zView.bPreview, 0) << "the window opens as it always did";
    EXPECT_EQ(s->zView.iPreviewWidth, 280);
    EXPECT_EQ(GetSettings(), s) << "later calls return the same record";
    EXPECT_FALSE(std::filesystem::exists(ConfigFile())) << "loading writes nothing";
}

TEST_F(SettingsTest, SaveBeforeLoadWritesNothing) {
    EXPECT_TRUE(SaveSettings());
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
}

TEST_F(SettingsTest, RoundTripKeepsEveryField) {
    XHSTRU_SETTINGS out;
    std::memset(&out, 0, sizeof out);
    out.uiFlags = 0x80000002u;  // beyond the signed range
    out.zWinRect = {-10, -20, 1900, 1000};
    out.bMaxed = 1;
    out.bStartNow = 0;
    out.iaColWidth[0] = 11, out.iaColWidth[1] = 12, out.iaColWidth[2] = 13;
    out.baColSortDesc[0] = 1, out.baColSortDesc[2] = 1;
    out.iSortItem = 2;
    out.zConvert = {7, 2500, XH_SETTLE_QUIET};
    std::u16string folder(259, u'f');
    folder[0] = u'/';
    std::memcpy(out.zOutput.tcaFolder, folder.c_str(), 260 * sizeof(char16_t));
    std::u16string list = u"/home/\u00e9l\u00e8ve/list \u4e2d.urllist";
    std::memcpy(out.zOutput.tcaListFile, list.c_str(), (list.size() + 1) * sizeof(char16_t));
    out.zOutput.uiNameRule = 3;
    out.zOutput.uiNumberPos = 41;
    out.zOutput.bOpenFolder = 1, out.zOutput.bOpenFile = 1, out.zOutput.bOverwrite = 1;
    out.zImage = {9, 2, 640, 480, 0, 3};
    out.zBrowser = {4, 1366, 800, 0, 0, 0, 1, 0};
    out.zRemote.uiLocalBrowsers = 0;
    const std::u16string endpoints[] = {u"wss://farm:3000/ token-env=FARM connections=4",
                                        u"http://10.0.0.5:9222"};
    XH_StrCopy(out.zRemote.tcaEndpoint[0], XH_MAX_PATH, endpoints[0]);
    XH_StrCopy(out.zRemote.tcaEndpoint[XH_MAX_BROWSER_ENDPOINTS - 1], XH_MAX_PATH, endpoints[1]);
    XHSTRU_PAGE_SETTINGS& page = out.zPage;
    XH_StrCopy(page.tcaUserAgent, XH_MAX_PATH, u"Agent/1.0 (\u00e9t\u00e9)");
    XH_StrCopy(page.tcaHeader[0], XH_MAX_PATH, u"X-Api-Key value-env=API_KEY");
    XH_StrCopy(page.tcaHeader[XH_MAX_PAGE_HEADERS - 1], XH_MAX_PATH, u"X-B value-file=/k ey.txt");
    XH_StrCopy(page.tcaCookieFile, XH_MAX_PATH, u"/home/u/cookies.txt");
    XH_StrCopy(page.tcaStyleFile, XH_MAX_PATH, u"/home/u/user.css");
    XH_StrCopy(page.tcaScriptFile, XH_MAX_PATH, u"/home/u/user.js");
    const std::u16string hide = u"#cmp, [title='a=b; c'], " + std::u16string(1900, u'x');
    XH_StrCopy(page.tcaHide, XH_MAX_SELECTOR_TEXT, hide);
    XH_StrCopy(page.tcaRemove, XH_MAX_SELECTOR_TEXT, u".chat");
    XH_StrCopy(page.tcaHideFile, XH_MAX_PATH, u"/home/u/hide.txt");
    XH_StrCopy(page.tcaRemoveFile, XH_MAX_PATH, u"/home/u/remove.txt");
    page.uiScale = 300;
    page.uiColorScheme = XH_COLOR_SCHEME_DARK;
    page.uiMedia = XH_MEDIA_PRINT;
    out.zView = {1, 333};
    ExchangeSettings(&out, XH_DIRECTION_SAVE);

    XHSTRU_SETTINGS in;
    std::memset(&in, 0xAB, sizeof in);
    ExchangeSettings(&in, XH_DIRECTION_LOAD);
    // The text buffers hold garbage after their terminators; compare fields.
    EXPECT_EQ(std::u16string(in.zOutput.tcaFolder), folder);
    EXPECT_EQ(std::u16string(in.zOutput.tcaListFile), list);
    EXPECT_EQ(std::u16string(in.zRemote.tcaEndpoint[0]), endpoints[0]);
    EXPECT_EQ(std::u16string(in.zRemote.tcaEndpoint[1]), u"");
    EXPECT_EQ(std::u16string(in.zRemote.tcaEndpoint[XH_MAX_BROWSER_ENDPOINTS - 1]), endpoints[1]);
    std::memset(in.zRemote.tcaEndpoint, 0, sizeof in.zRemote.tcaEndpoint);
    std::memset(out.zRemote.tcaEndpoint, 0, sizeof out.zRemote.tcaEndpoint);
    EXPECT_EQ(std::u16string(in.zPage.tcaHide), hide);
    EXPECT_EQ(std::u16string(in.zPage.tcaHeader[XH_MAX_PAGE_HEADERS - 1]),
              u"X-B value-file=/k ey.txt");
    EXPECT_EQ(std::u16string(in.zPage.tcaUserAgent), u"Agent/1.0 (\u00e9t\u00e9)");
    for (XHSTRU_PAGE_SETTINGS* p : {&in.zPage, &out.zPage}) {
        // Fields compared above, or of the same kind, cleared of what lies
        // after their terminators.
        auto keep = [](char16_t* text, size_t size) {
            std::u16string value(text);
            std::memset(text, 0, size * sizeof(char16_t));
            XH_StrCopy(text, size, value);
        };
        keep(p->tcaUserAgent, XH_MAX_PATH);
        for (auto& header : p->tcaHeader) {
            keep(header, XH_MAX_PATH);
        }
        keep(p->tcaCookieFile, XH_MAX_PATH);
        keep(p->tcaStyleFile, XH_MAX_PATH);
        keep(p->tcaScriptFile, XH_MAX_PATH);
        keep(p->tcaHide, XH_MAX_SELECTOR_TEXT);
        keep(p->tcaRemove, XH_MAX_SELECTOR_TEXT);
        keep(p->tcaHideFile, XH_MAX_PATH);
        keep(p->tcaRemoveFile, XH_MAX_PATH);
    }
    std::memset(in.zOutput.tcaFolder, 0, sizeof in.zOutput.tcaFolder);
    std::memset(in.zOutput.tcaListFile, 0, sizeof in.zOutput.tcaListFile);
    std::memset(out.zOutput.tcaFolder, 0, sizeof out.zOutput.tcaFolder);
    std::memset(out.zOutput.tcaListFile, 0, sizeof out.zOutput.tcaListFile);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
}

TEST_F(SettingsTest, FileHoldsTheSectionsInExchangeOrder) {
    GetSettings();
    SaveSettings();
    std::ifstream f(ConfigFile(), std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(f), {});
    size_t pos = 0;
    for (const char* header :
         {"[zInterface]\r\nzWinRect.left=0\r\n", "[zConvert]\r\nuiMaxThreads=1\r\n",
          "[zOutput]\r\ntcaFolder=", "[zImage]\r\nuiFormat=4\r\n", "[zBrowser]\r\nuiSize=5\r\n",
          "[uiFlags]\r\nuiFlags_=3\r\n"}) {
        size_t at = text.find(header, pos);
        ASSERT_NE(at, std::string::npos) << header;
        pos = at;
    }
}

TEST_F(SettingsTest, LongFolderIsCutAndOutOfRangeValuesLoadAsTheyAre) {
    std::filesystem::create_directories(m_dir.file("config/Brenholt/Rastermill"));
    std::ofstream(ConfigFile(), std::ios::binary)
        << "[zOutput]\r\ntcaFolder=/" << std::string(400, 'x') << "\r\ntcaListFile=\r\n"
        << "[zImage]\r\nuiFormat=9\r\n[zBrowser]\r\nuiSize=77\r\n";
    XHSTRU_SETTINGS* s = GetSettings();
    EXPECT_EQ(XH_StrLen(s->zOutput.tcaFolder), 259u);
    EXPECT_EQ(s->zOutput.tcaListFile[0], 0) << "present and empty reads as empty";
    EXPECT_EQ(s->zImage.uiFormat, 9u);
    EXPECT_EQ(s->zBrowser.uiSize, 77u);
}

TEST_F(SettingsTest, FlagsKeyCarriesTheVersionText) {
    EXPECT_EQ(XH_GetFlagsKey(), u"uiFlags_");
    XH_SetVersionTextProvider([] { return std::u16string(u"1.00"); });
    EXPECT_EQ(XH_GetFlagsKey(), u"uiFlags_1.00");
    XHSTRU_SETTINGS* s = GetSettings();
    s->uiFlags = 2;
    SaveSettings();
    CXH_IniFile ini;
    ini.SetFile(GetConfigFilePath());
    EXPECT_EQ(ini.ReadInt(u"uiFlags", u"uiFlags_1.00", -1), 2);
    EXPECT_EQ(ini.ReadInt(u"uiFlags", u"uiFlags_", -1), -1);
    XH_SetVersionTextProvider([] { return std::u16string(40, u'9'); });
    EXPECT_EQ(XH_GetFlagsKey().size(), 31u);
}

TEST_F(SettingsTest, SavingKeepsOtherSections) {
    std::filesystem::create_directories(m_dir.file("config/Brenholt/Rastermill"));
    std::ofstream(ConfigFile(), std::ios::binary)
        << "[Language]\r\nLanguage=English\r\n[TaskItem]\r\ncount=1\r\n";
    GetSettings()->zConvert.uiMaxThreads = 4;
    SaveSettings();
    CXH_IniFile ini;
    ini.SetFile(GetConfigFilePath());
    EXPECT_EQ(ini.ReadInt(u"TaskItem", u"count", 0), 1);
    EXPECT_EQ(ini.ReadInt(u"zConvert", u"uiMaxThreads", 0), 4);
    char16_t lang[64];
    ini.ReadString(u"Language", u"Language", u"", lang, 64);
    EXPECT_EQ(std::u16string(lang), u"English");
}

TEST_F(SettingsTest, OverriddenConfigPathIsUsed) {
    XH_SetConfigFilePath(m_dir.u16("other.ini"));
    EXPECT_EQ(XH_U8(GetConfigFilePath()), m_dir.file("other.ini"));
    GetSettings();
    SaveSettings();
    XH_SetConfigFilePath(u"");
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("other.ini")));
    EXPECT_EQ(XH_U8(GetConfigFilePath()), ConfigFile());
}

// A thread count or any other number left empty or made a word by a hand
// edit loads as the key's default; a thread count out of 1..10 is brought
// into range, so the scheduler can always start a task.
TEST_F(SettingsTest, EmptyOrWordNumbersLoadAsTheDefault) {
    struct Case {
        const char* text;
        uint32_t threads;
    } cases[] = {{"", 1}, {"many", 1}, {"0", 1}, {"99", 10}, {"-2", 10}, {"4", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        XH_ResetSettingsForTesting();
        std::filesystem::create_directories(m_dir.file("config/Brenholt/Rastermill"));
        std::ofstream(ConfigFile(), std::ios::binary)
            << "[zConvert]\r\nuiMaxThreads=" << c.text << "\r\n[zBrowser]\r\nuiTimeout=\r\n"
            << "[zImage]\r\nuiWidth=wide\r\n";
        XHSTRU_SETTINGS* s = GetSettings();
        EXPECT_EQ(s->zConvert.uiMaxThreads, c.threads);
        EXPECT_EQ(s->zBrowser.uiTimeout, 180u);
        EXPECT_EQ(s->zImage.uiWidth, 320u);
    }
}

// The output folder is a folder: one stored without its separator gets it
// when read, so the images go inside it; one with no room left for it (259
// characters) stays as it is rather than losing a character.
TEST_F(SettingsTest, OutputFolderLoadsWithItsSeparator) {
    const std::string full(258, 'x');
    struct Case {
        std::string stored;
        std::string loaded;
    } cases[] = {
        {"/home/me/out/b", "/home/me/out/b/"},
        {"/home/me/out/b/", "/home/me/out/b/"},
        {"/", "/"},
        {"/" + full, "/" + full},
        {full.substr(1), full.substr(1) + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        XH_ResetSettingsForTesting();
        std::filesystem::create_directories(m_dir.file("config/Brenholt/Rastermill"));
        std::ofstream(ConfigFile(), std::ios::binary)
            << "[zOutput]\r\ntcaFolder=" << c.stored << "\r\n";
        EXPECT_EQ(XH_U8(GetSettings()->zOutput.tcaFolder), c.loaded);
    }
}
