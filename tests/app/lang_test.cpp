#include "app/lang.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/text.h"
#include "app/trace.h"
#include "app/translate.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace {

// A language file as the program ships them: CR LF lines.
std::string LangFile(const std::string& name, const std::string& id, int version = 100,
                     const std::string& versionEx = "", const std::string& translations = "") {
    std::string text = "[info]\nLangName=" + name + "\nLangID=" + id +
                       "\n[setup]\nVersion=" + std::to_string(version) +
                       "\nVersionEx=" + versionEx + "\nClassID=Dlg\nAppID=App-" + name +
                       "\nAppName=Name " + name + "\n[Language]\n" + translations;
    std::string crlf;
    for (char c : text) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    return crlf;
}

class LangTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(m_dir.file("Language")); }

    void Write(const std::string& file, const std::string& bytes) {
        m_dir.write("Language/" + file, bytes);
    }
    std::u16string Folder() const { return m_dir.u16(); }
    std::u16string Config() const { return m_dir.u16("config.ini"); }

    TempDir m_dir;
};

const std::string kGermanTexts =
    "Add URL(s)=URL(s) hinzufügen\n"
    "Open config file %s failed, the application was not properly installed! Please download "
    "the latest version and reinstall it!=Datei %s fehlt, bitte neu installieren\n"
    "Total: %d  Completed: %d=Fertig: %d von %d\n"
    "Copy %s to %s=Kopiere %s nach %d\n"
    "First line\\nSecond line=Erste Zeile\\nZweite Zeile\n";

}  // namespace

TEST_F(LangTest, VersionTextIsHundredsPointTwoDigitsAndSuffix) {
    struct Case {
        int version;
        const char* versionEx;
        const char16_t* text;
    } cases[] =
        {
            {306, "a", u"3.06a"},        {0, "", u"0.00"},   {100, "", u"1.00"},
            {105, "", u"1.05"},          {110, "", u"1.10"}, {1234, "", u"12.34"},
            {12345, "beta", u"123.45b"},  // cut to seven characters
        };
    for (const Case& c : cases) {
        Write("x.scl", LangFile("X", "409", c.version, c.versionEx));
        CXH_Lang lang(Folder().c_str());
        EXPECT_EQ(std::u16string(lang.GetVersionText()), c.text) << c.version;
        EXPECT_EQ(lang.GetVerNumber(), static_cast<uint32_t>(c.version));
    }
}

TEST_F(LangTest, ReadsEveryHeaderKeyFromUtf8AndUtf16Files) {
    Write("a.scl", LangFile("Deutsch", "0407", 306, "a"));
    m_dir.write(
        "Language/b.SCL",
        Utf16LeFile(XH_Utf8ToUtf16(LangFile("Français", "40C", 201, "", "Start=Démarrer\n"))));
    m_dir.write("Language/notes.txt", "not a language file");
    CXH_Lang lang(Folder().c_str());
    ASSERT_EQ(lang.GetLangCount(), 2u);
    const XHSTRU_LANG_ITEM& a = lang.GetLangItem(0);
    EXPECT_EQ(std::u16string(a.tcaLangName), u"Deutsch");
    EXPECT_EQ(a.uiLangID, 0x407u);
    EXPECT_EQ(std::u16string(a.tcaVersion), u"3.06a");
    EXPECT_EQ(std::u16string(a.tcaClassName), u"Dlg");
    EXPECT_EQ(std::u16string(a.tcaAppID), u"App-Deutsch");
    EXPECT_EQ(std::u16string(a.tcaFileName), Folder() + u"Language/a.scl");
    EXPECT_TRUE(lang.SetCurLang(u"Français"));
    EXPECT_EQ(lang.GetLangID(), 0x40Cu);
    EXPECT_EQ(std::u16string(lang.GetAppName()), u"Name Français");
    EXPECT_EQ(lang.Translate(u"start"), u"Démarrer");  // keys match without regard to case
}

TEST_F(LangTest, UsEnglishIsTheDefaultAndTheLastOneWins) {
    Write("a.scl", LangFile("Deutsch", "407"));
    Write("b.scl", LangFile("US", "0409"));
    Write("c.scl", LangFile("Dansk", "406"));
    Write("d.scl", LangFile("English", "409"));
    Write("e.scl", LangFile("Broken", "zz"));  // not a number: identifier 0
    std::string trace;
    XH_SetTraceCapture(&trace);
    CXH_Lang lang(Folder().c_str());
    XH_SetTraceCapture(nullptr);
    EXPECT_EQ(std::u16string(lang.GetLangName()), u"English");
    EXPECT_EQ(lang.GetLangItem(4).uiLangID, 0u);
    EXPECT_NE(trace.find("[LANG][3] is the default language\r\n"), std::string::npos);
    EXPECT_NE(trace.find("[LANG] m_uiLangCount=5, ready to read data...\r\n"), std::string::npos);

    // Without a US English file the first file found stays current.
    std::filesystem::remove(m_dir.file("Language/b.scl"));
    std::filesystem::remove(m_dir.file("Language/d.scl"));
    CXH_Lang other(Folder().c_str());
    EXPECT_EQ(std::u16string(other.GetLangName()), u"Deutsch");
}

TEST_F(LangTest, StoredNameIsMatchedExactlyWithEnglishAsTheDefaultName) {
    Write("German.scl", LangFile("German", "407"));
    Write("English.scl", LangFile("English", "409"));
    struct Case {
        const char* config;  // empty: no configuration file
        bool ok;
        const char16_t* current;
    } cases[] = {
        {"", true, u"English"},  // no key: the default name "English" is looked up
        {"[Language]\r\nLanguage=German\r\n", true, u"German"},
        {"[Language]\r\nLanguage=german\r\n", false, u"English"},  // case-sensitive
        {"[Language]\r\nLanguage=Klingon\r\n", false, u"English"},
        {"[Language]\r\nLanguage=\r\n", false, u"English"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(m_dir.file("config.ini"));
        if (*c.config) {
            m_dir.write("config.ini", c.config);
        }
        CXH_Lang lang(Folder().c_str());
        EXPECT_EQ(lang.InitLanguage(Config().c_str()), c.ok) << c.config;
        EXPECT_EQ(std::u16string(lang.GetLangName()), c.current) << c.config;
    }
}

TEST_F(LangTest, FirstStartTakesTheSystemLanguageElseUsEnglish) {
    Write("German.scl", LangFile("German", "407"));
    Write("English.scl", LangFile("English", "409"));
    {
        ScopedEnv lang("LANG", "de_AT.UTF-8");
        ScopedEnv all("LC_ALL", "");
        ScopedEnv messages("LC_MESSAGES", "");
        ScopedEnv language("LANGUAGE", "");
        CXH_Lang manager(Folder().c_str());
        manager.InitLanguage(Config().c_str());
        EXPECT_TRUE(manager.SetLangByID(0));
        EXPECT_EQ(manager.GetLangID(), 0x407u);
        EXPECT_TRUE(manager.SaveCurLang());
        EXPECT_NE(m_dir.read("config.ini").find("Language=German"), std::string::npos);

        EXPECT_TRUE(manager.SetLangByID(0x411));  // no Japanese file: US English
        EXPECT_EQ(manager.GetLangID(), 0x409u);
    }
    std::filesystem::remove(m_dir.file("Language/English.scl"));
    CXH_Lang withoutEnglish(Folder().c_str());
    EXPECT_FALSE(withoutEnglish.SetLangByID(0x411));
    EXPECT_EQ(withoutEnglish.GetLangID(), 0x407u);  // unchanged
}

TEST(LangID, FollowsTheLocaleOfMessages) {
    struct Case {
        const char* locale;
        uint32_t id;
    } cases[] = {
        {"de_DE.UTF-8", 0x407},
        {"de_AT", 0x407},
        {"fr_FR@euro", 0x40C},
        {"fr", 0x40C},
        {"zh_CN.UTF-8", 0x804},
        {"zh_TW.UTF-8", 0x404},
        {"pt_BR", 0x416},
        {"C", 1033},
        {"", 1033},
        {"xx_YY", 1033},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XH_LangIDFromLocale(c.locale), c.id) << c.locale;
    }

    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    ScopedEnv messages("LC_MESSAGES", "");
    {
        ScopedEnv all("LC_ALL", "de_DE.UTF-8");
        ScopedEnv language("LANGUAGE", "");
        EXPECT_EQ(XH_GetUserDefaultLangID(), 0x407u);  // LC_ALL before LANG
    }
    {
        ScopedEnv all("LC_ALL", "");
        ScopedEnv language("LANGUAGE", "it:de");
        EXPECT_EQ(XH_GetUserDefaultLangID(), 0x410u);  // the first of LANGUAGE
    }
    {
        ScopedEnv all("LC_ALL", "C");
        ScopedEnv language("LANGUAGE", "it");
        EXPECT_EQ(XH_GetUserDefaultLangID(), 1033u);  // LANGUAGE counts only outside C
    }
}

TEST_F(LangTest, TranslatesWithTheCurrentFileAndFallsBackToEnglish) {
    Write("German.scl", LangFile("German", "407", 100, "", kGermanTexts));
    CXH_Lang lang(Folder().c_str());
    EXPECT_EQ(lang.Translate(u"Add URL(s)"), u"URL(s) hinzufügen");
    EXPECT_EQ(lang.Translate(u"Stop"), u"Stop");  // no entry
    EXPECT_EQ(lang.Translate(u"First line\nSecond line"), u"Erste Zeile\nZweite Zeile");
    // A translation that would format other values than the English text is
    // not used: "%d" would read a text pointer as a number.
    EXPECT_EQ(lang.Translate(u"Copy %s to %s"), u"Copy %s to %s");
    EXPECT_EQ(lang.Translate(u"Total: %d  Completed: %d"), u"Fertig: %d von %d");

    char16_t small[8];
    EXPECT_EQ(std::u16string(lang.Translate(u"Add URL(s)", small, 8)), u"URL(s) ");

    char16_t message[512];
    lang.TranslateFormat(message, 512,
                         "Open config file %s failed, the application was not properly "
                         "installed! Please download the latest version and reinstall it!",
                         "setup.auf");
    EXPECT_EQ(std::u16string(message), u"Datei setup.auf fehlt, bitte neu installieren");
}

TEST_F(LangTest, WithoutFilesEverythingStaysEnglishAndNothingIsWritten) {
    std::string trace;
    XH_SetTraceCapture(&trace);
    {
        CXH_Lang lang(Folder().c_str());
        EXPECT_EQ(lang.GetLangCount(), 0u);
        EXPECT_FALSE(lang.InitLanguage(Config().c_str()));
        EXPECT_FALSE(lang.SetLangByID(0));
        EXPECT_FALSE(lang.SaveCurLang());
        EXPECT_EQ(lang.Translate(u"Add URL(s)"), u"Add URL(s)");
        EXPECT_EQ(lang.GetLangID(), 0u);
        EXPECT_EQ(lang.GetVerNumber(), 0u);
        EXPECT_EQ(std::u16string(lang.GetVersionText()), u"");
        EXPECT_EQ(std::u16string(lang.GetAppID()), u"");
    }
    XH_SetTraceCapture(nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("config.ini")));
    EXPECT_NE(trace.find("[LANG] m_uiLangCount=0, Init Lang from "), std::string::npos);
}

TEST_F(LangTest, OnlyTheFirstThirtyTwoOfFortyFilesAreRead) {
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "lang%02d.scl", i);
        Write(name, LangFile("L" + std::to_string(i), std::to_string(0x400 + i)));
    }
    CXH_Lang lang(Folder().c_str());
    EXPECT_EQ(lang.GetLangCount(), 32u);
    EXPECT_TRUE(lang.SetCurLang(u"L31"));
    EXPECT_FALSE(lang.SetCurLang(u"L32"));
    EXPECT_FALSE(lang.SetCurLang(u"L39"));
}

TEST_F(LangTest, DestructionRemembersTheLanguageAndTakesBackItsHooks) {
    Write("German.scl", LangFile("German", "407", 306, "a", kGermanTexts));
    Write("English.scl", LangFile("English", "409"));
    {
        CXH_Lang lang(Folder().c_str());
        lang.InitLanguage(Config().c_str());
        lang.SetCurLang(u"German");
        lang.Install();
        EXPECT_EQ(XH_Tr("Add URL(s)"), QString::fromUtf8("URL(s) hinzufügen"));
        EXPECT_EQ(XH_GetFlagsKey(), u"uiFlags_3.06a");
    }
    EXPECT_EQ(XH_Tr("Add URL(s)"), QString("Add URL(s)"));
    EXPECT_EQ(XH_GetFlagsKey(), u"uiFlags_");
    EXPECT_NE(m_dir.read("config.ini").find("[Language]\r\nLanguage=German\r\n"),
              std::string::npos);
}
