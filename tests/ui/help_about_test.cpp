// The Help menu opens the program's own documents through the desktop's
// handler, as the link table names them; the About box shows the version and
// the browser in use.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>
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

TEST_F(HelpAbout, EveryHelpEntryOpensAShippedDocumentAndNoWebAddress) {
    UrlCatcher urls;
    CPageloomDlg window(GetSettings());
    const struct {
        int command;
        const char* document;
    } cases[] = {
        {XH_CMD_HELP_DOCUMENT, "help/user-guide.html"},
        {XH_CMD_HELP_PDF, "help/README.md"},
        {XH_CMD_HELP_ONLINE, "help/index.html"},
        {XH_CMD_HELP_COMMAND_LINE, "help/command-line.html"},
        {XH_CMD_HELP_WEBSITE, "help/home.html"},
        {XH_CMD_HELP_CONTACT, "help/contact.html"},
        {XH_CMD_HELP_NEW_VERSION, "help/updates.html"},
    };
    for (const auto& c : cases) {
        QAction* action = window.GetMenuAction(c.command);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isVisible()) << c.command;
        urls.opened.clear();
        action->trigger();
        ASSERT_EQ(urls.opened.size(), 1) << c.command;
        ASSERT_TRUE(urls.opened[0].isLocalFile()) << urls.opened[0].toString().toStdString();
        const std::string path = urls.opened[0].toLocalFile().toStdString();
        EXPECT_EQ(path, std::string(PAGELOOM_APP_FOLDER "/") + c.document);
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    }
    // F1 is the user guide.
    urls.opened.clear();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(window.GetTaskList(), Qt::Key_F1);
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_TRUE(urls.opened[0].toLocalFile().endsWith("help/user-guide.html"));
}

// Every entry of the Help menu has its page in German and French; the text
// format is the user guide as text (the README is the developers' English).
TEST_F(HelpAbout, GermanAndFrenchOpenTheirOwnPagesForEveryEntry) {
    UrlCatcher urls;
    const struct {
        int command;
        const char* page;
    } entries[] = {
        {XH_CMD_HELP_DOCUMENT, "user-guide.html"}, {XH_CMD_HELP_PDF, "user-guide.md"},
        {XH_CMD_HELP_ONLINE, "index.html"},        {XH_CMD_HELP_COMMAND_LINE, "command-line.html"},
        {XH_CMD_HELP_WEBSITE, "home.html"},        {XH_CMD_HELP_CONTACT, "contact.html"},
        {XH_CMD_HELP_NEW_VERSION, "updates.html"},
    };
    for (const auto& [language, folder] :
         {std::pair{u"Deutsch", "de"}, std::pair{u"Fran\u00e7ais", "fr"}}) {
        ASSERT_TRUE(m_app.GetLang()->SetCurLang(language));
        for (const auto& e : entries) {
            urls.opened.clear();
            ASSERT_TRUE(m_app.OpenLink(static_cast<uint32_t>(e.command)));
            ASSERT_EQ(urls.opened.size(), 1);
            const std::string path = urls.opened[0].toLocalFile().toStdString();
            EXPECT_EQ(path, std::string(PAGELOOM_APP_FOLDER "/help/") + folder + "/" + e.page);
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        }
    }
}

// The user guide as text says what the page says, without its markup.
TEST_F(HelpAbout, GuideAsTextHasEveryHeadingAndNoMarkup) {
    for (const char* folder : {"de", "fr"}) {
        QFile page(QString(PAGELOOM_APP_FOLDER "/help/%1/user-guide.html").arg(folder));
        QFile text(QString(PAGELOOM_APP_FOLDER "/help/%1/user-guide.md").arg(folder));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly) && text.open(QIODevice::ReadOnly)) << folder;
        const QString html = QString::fromUtf8(page.readAll());
        const QString md = QString::fromUtf8(text.readAll());
        int headings = 0;
        for (const QRegularExpressionMatch& m :
             QRegularExpression("<h2>([^<]*)</h2>").globalMatch(html)) {
            ++headings;
            EXPECT_TRUE(md.contains("\n## " + m.captured(1) + "\n"))
                << folder << m.captured(1).toStdString();
        }
        EXPECT_GE(headings, 8) << folder;
        EXPECT_FALSE(md.contains(QRegularExpression("</?[a-z]+[ >]|&[a-z]+;")))
            << folder << ": markup is left";
        EXPECT_TRUE(md.contains("![")) << folder << ": the pictures are named";
    }
}

TEST_F(HelpAbout, ShippedPagesLinkOnlyToEachOtherAndTheirPictures) {
    // The help opens in a browser without a network: every link and picture
    // of a page must be a file of the help folder, and the pages made at
    // build time carry the version and the maintainers' address.
    const std::filesystem::path help = PAGELOOM_APP_FOLDER "/help";
    const QRegularExpression reference("(?:href|src)=\"([^\"]*)\"");
    int pages = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(help)) {
        if (entry.path().extension() != ".html") {
            continue;
        }
        ++pages;
        QFile file(QString::fromStdString(entry.path().string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_FALSE(text.contains(QRegularExpression("@[A-Z]+@")))
            << entry.path() << ": a placeholder was not filled";
        for (const QRegularExpressionMatch& m : reference.globalMatch(text)) {
            const std::string target = m.captured(1).toStdString();
            EXPECT_EQ(target.find("://"), std::string::npos) << entry.path() << ": " << target;
            const std::filesystem::path resolved =
                (entry.path().parent_path() / target).lexically_normal();
            EXPECT_TRUE(std::filesystem::is_regular_file(resolved))
                << entry.path() << ": " << target;
            EXPECT_EQ(resolved.string().rfind(help.string(), 0), 0u)
                << entry.path() << ": " << target << " leaves the help folder";
        }
    }
    EXPECT_GE(pages, 16);
    for (const char* page : {"updates.html", "de/updates.html", "fr/updates.html"}) {
        QFile updates(QString(PAGELOOM_APP_FOLDER "/help/") + page);
        ASSERT_TRUE(updates.open(QIODevice::ReadOnly)) << page;
        EXPECT_TRUE(updates.readAll().contains("<b>" PAGELOOM_VERSION "</b>")) << page;
    }
    QFile contact(PAGELOOM_APP_FOLDER "/help/contact.html");
    ASSERT_TRUE(contact.open(QIODevice::ReadOnly));
    EXPECT_TRUE(contact.readAll().contains("&lt;maintainers@"));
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
