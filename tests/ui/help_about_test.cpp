// The Help menu opens the program's own documents through the desktop's
// handler, as the link table names them; the About box shows the version and
// the browser in use.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "app/lang.h"
#include "app/text.h"
#include "app/win_app.h"
#include "settings/settings.h"
#include "support/temp_dir.h"
#include "support/url_catcher.h"
#include "ui/about_dialog.h"
#include "ui/command_ids.h"
#include "ui/main_window.h"

namespace {

// The program as installed in the build tree: its language files and link
// table, a configuration file of its own.
class HelpAbout : public ::testing::Test {
protected:
    void SetUp() override {
        XH_SetConfigFilePath(m_dir.u16("config.ini"));
        XH_ResetSettingsForTesting();
        ASSERT_EQ(m_app.XHInitInstance(m_dir.u16("config.ini").c_str(),
                                       XH_INIT_LANGUAGE | XH_INIT_LINKS, nullptr),
                  XH_INIT_RESULT::Ready);
    }
    void TearDown() override {
        XH_SetConfigFilePath(u"");
        XH_ResetSettingsForTesting();
    }

    TempDir m_dir;
    CXH_WinApp m_app{XH_Utf8ToUtf16(PAGELOOM_APP_FOLDER "/")};
};

}  // namespace

TEST_F(HelpAbout, HelpEntriesOpenTheShippedDocumentsAndOnlyThose) {
    UrlCatcher urls;
    CPageloomDlg window(GetSettings());
    struct Case {
        int command;
        const char* document;  // nullptr: no link, the entry is not shown
    } cases[] = {
        {XH_CMD_HELP_DOCUMENT, "help/user-guide.html"},
        {XH_CMD_HELP_PDF, "help/README.md"},
        {XH_CMD_HELP_COMMAND_LINE, "help/command-line.html"},
        {XH_CMD_HELP_ONLINE, nullptr},
        {XH_CMD_HELP_WEBSITE, nullptr},
        {XH_CMD_HELP_CONTACT, nullptr},
        {XH_CMD_HELP_NEW_VERSION, nullptr},
    };
    for (const Case& c : cases) {
        QAction* action = window.GetMenuAction(c.command);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->isVisible(), c.document != nullptr) << c.command;
        if (!c.document) {
            continue;
        }
        urls.opened.clear();
        action->trigger();
        ASSERT_EQ(urls.opened.size(), 1) << c.command;
        const std::string path = urls.opened[0].toLocalFile().toStdString();
        EXPECT_EQ(path, std::string(PAGELOOM_APP_FOLDER "/") + c.document);
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    }
}

TEST_F(HelpAbout, AutomaticUpdateCheckKeepsItsMarkAndOpensNothing) {
    UrlCatcher urls;
    CPageloomDlg window(GetSettings());
    QAction* autoUpdate = window.GetMenuAction(XH_CMD_AUTO_UPDATE);
    const bool before = autoUpdate->isChecked();
    autoUpdate->trigger();
    EXPECT_NE(autoUpdate->isChecked(), before);
    EXPECT_EQ((GetSettings()->uiFlags & 2) != 0, autoUpdate->isChecked());
    QTest::qWait(200);
    EXPECT_TRUE(urls.opened.isEmpty());
}

TEST_F(HelpAbout, AboutShowsTheVersionAndTheChromiumInUse) {
    m_app.GetLang()->SetCurLang(u"Deutsch");
    CAboutDlg about;
    EXPECT_EQ(about.GetVersionLabel()->text(), QString("Version 1.00"));
    // The browser is asked for its version on a pool thread.
    QTRY_VERIFY_WITH_TIMEOUT(
        about.GetBrowserLabel()->text().contains(QRegularExpression("\\d+\\.\\d+\\.")), 60000);
    EXPECT_TRUE(about.GetBrowserLabel()->text().contains("Chromium"))
        << about.GetBrowserLabel()->text().toStdString();
}
