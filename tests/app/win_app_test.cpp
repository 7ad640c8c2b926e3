#include "app/win_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>

#include "app/instance_lock.h"
#include "app/lang.h"
#include "app/text.h"
#include "app/translate.h"
#include "app/url_info.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_shell";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override { delete m_app; }

private:
    QApplication* m_app = nullptr;
};
const auto* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct XHSTRU_SHOWN_BOX {
    QString caption;
    QString text;
};

// Closes the next message box as soon as it shows and remembers it.
void AnswerNextMessageBox(XHSTRU_SHOWN_BOX& shown) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, &shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown.caption = box->windowTitle();
            shown.text = box->text();
            box->accept();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

const char kGerman[] =
    "[info]\r\nLangName=Deutsch\r\nLangID=407\r\n[setup]\r\nVersion=100\r\nAppID=Test.Lock\r\n"
    "AppName=Rastermill DE\r\n[Language]\r\nOpen config file %s failed, the application was not "
    "properly installed! Please download the latest version and reinstall it!=%s fehlt.\r\n";

class WinAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir.file("app/Language"));
        std::filesystem::create_directories(m_dir.file("run"));
        XHSTRU_URL_ITEM item{32821, 1033, u"help/user-guide.html"};
        m_dir.write("app/setup.auf", XH_BuildUrlInfo({item}));
    }

    std::u16string AppFolder() const { return m_dir.u16("app/"); }
    std::u16string Config() const { return m_dir.u16("config.ini"); }
    XH_INIT_RESULT Init(CXH_WinApp& app) const {
        return app.XHInitInstance(
            Config().c_str(),
            XH_INIT_LANGUAGE | XH_INIT_LINKS | XH_INIT_INSTANCE_LOCK | XH_INIT_LOCK_NAME_APPID,
            nullptr);
    }

    TempDir m_dir;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.file("run")};
};

}  // namespace

TEST_F(WinAppTest, MissingLinkTableStopsTheStartWithTheTranslatedFileError) {
    m_dir.write("app/Language/German.scl", kGerman);
    std::filesystem::remove(m_dir.file("app/setup.auf"));
    XHSTRU_SHOWN_BOX shown;
    {
        CXH_WinApp app(AppFolder());
        AnswerNextMessageBox(shown);
        EXPECT_EQ(Init(app), XH_INIT_RESULT::Failed);
        EXPECT_EQ(app.GetInstanceLock(), nullptr);  // the start ended before the lock
    }
    EXPECT_EQ(shown.caption, QString("Rastermill DE"));
    EXPECT_EQ(shown.text, QString("setup.auf fehlt."));
    // Only the language manager wrote the configuration file.
    EXPECT_EQ(m_dir.read("config.ini"), "[Language]\r\nLanguage=Deutsch\r\n");
}

TEST_F(WinAppTest, DamagedLinkTableWithoutLanguagesShowsTheEnglishText) {
    m_dir.write("app/setup.auf", "KIVU\0\0\0\0");
    XHSTRU_SHOWN_BOX shown;
    CXH_WinApp app(AppFolder());
    AnswerNextMessageBox(shown);
    EXPECT_EQ(Init(app), XH_INIT_RESULT::Failed);
    EXPECT_EQ(shown.caption, QString("File Error"));
    EXPECT_TRUE(shown.text.startsWith("Open config file setup.auf failed"))
        << shown.text.toStdString();
}

TEST_F(WinAppTest, EmptyLanguageFolderRunsInEnglish) {
    CXH_WinApp app(AppFolder());
    ASSERT_EQ(Init(app), XH_INIT_RESULT::Ready);
    EXPECT_EQ(app.GetLang()->GetLangCount(), 0u);
    EXPECT_EQ(XH_Tr("Add URL(s)"), QString("Add URL(s)"));
    EXPECT_EQ(XH_GetFlagsKey(), u"uiFlags_");
    EXPECT_TRUE(app.HasLink(32821));
    EXPECT_FALSE(app.HasLink(32810));
    EXPECT_EQ(XH_GetApp(), &app);
}

TEST_F(WinAppTest, SecondStartHandsOverToTheFirstAndEnds) {
    m_dir.write("app/Language/German.scl", kGerman);
    auto first = std::make_unique<CXH_WinApp>(AppFolder());
    ASSERT_EQ(Init(*first), XH_INIT_RESULT::Ready);
    int shown = 0;
    first->GetInstanceLock()->SetActivateHandler([&shown] { ++shown; });
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("run/Test.Lock.lock")));

    {
        CXH_WinApp second(AppFolder());
        EXPECT_EQ(Init(second), XH_INIT_RESULT::OtherInstance);
    }
    for (int i = 0; i < 100 && shown == 0; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(shown, 1);

    // Once the first has ended, the next start runs.
    first.reset();
    CXH_WinApp third(AppFolder());
    EXPECT_EQ(Init(third), XH_INIT_RESULT::Ready);
}

TEST(InstanceLock, NameStaysOneFileName) {
    struct Case {
        const char16_t* name;
        const char* file;
    } cases[] = {
        {u"Pageloom.Rastermill", "Pageloom.Rastermill"},
        {u"../../etc/passwd", ".._.._etc_passwd"},
        {u"..", "pageloom"},
        {u"", "pageloom"},
        {u"Grüße App", "Gr__e_App"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XH_InstanceLockName(c.name), c.file);
    }
}
