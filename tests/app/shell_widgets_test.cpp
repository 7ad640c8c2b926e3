// The Qt helpers of the shell: texts with placeholders, file-dialog
// filters, the desktop's handlers, the clipboard, the toolbar and the folder
// chooser, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "app/desktop_shell.h"
#include "app/folder_dialog.h"
#include "app/toolbar.h"
#include "app/translate.h"
#include "support/temp_dir.h"
#include "support/url_catcher.h"
#include "ui/ui_test_util.h"

namespace {

class ShellWidgets : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "test_shell";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);  // lives as long as the process
        }
    }
};

}  // namespace

TEST_F(ShellWidgets, FormatFillsPlaceholdersInOrderAndSurvivesBadTranslations) {
    struct Case {
        const char* format;
        QStringList args;
        const char* expected;
    } cases[] = {
        {"Line %d: %s is wrong.", {"2", "ftp://x"}, "Line 2: ftp://x is wrong."},
        {"100%% of %u", {"7"}, "100% of 7"},
        {"%s and %s", {"one"}, "one and %s"},  // an argument short
        {"%n%x%", {"a"}, "%n%x%"},             // nothing a printf would take
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XH_Format(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected));
    }
}

TEST_F(ShellWidgets, FileFiltersTakeThePatternsOfEachEntry) {
    EXPECT_EQ(XH_FileFilter("Local Files(*.htm; *.html; *.mhtml)|*.htm; *.html; *.mhtml||"),
              "Local Files (*.htm *.html *.mhtml)");
    EXPECT_EQ(XH_FileFilter("Lists(*.urllist)|*.urllist|All|*.*||"),
              "Lists (*.urllist);;All (*.*)");
}

TEST_F(ShellWidgets, OnlyWebAddressesReachTheBrowserEverythingElseIsAPath) {
    UrlCatcher catcher{"http", "https", "file", "javascript"};
    EXPECT_TRUE(XH_OpenURL(u"HTTPS://Example.org/a b?q=1"));
    EXPECT_TRUE(XH_OpenURL(u"/tmp/a page.html"));
    EXPECT_TRUE(XH_OpenURL(u"javascript:alert(1)"));
    EXPECT_TRUE(XH_OpenURL(u"--help"));
    EXPECT_FALSE(XH_OpenURL(u""));
    ASSERT_EQ(catcher.opened.size(), 4);
    EXPECT_EQ(catcher.opened[0].scheme(), "https");
    EXPECT_EQ(catcher.opened[0].host(), "example.org");
    EXPECT_EQ(catcher.opened[1], QUrl::fromLocalFile("/tmp/a page.html"));
    EXPECT_EQ(catcher.opened[2].scheme(), "file");
    EXPECT_EQ(catcher.opened[3].scheme(), "file");
    EXPECT_EQ(catcher.opened[3].path(), "--help");
}

TEST_F(ShellWidgets, ClipboardTakesTheTextOrItsStart) {
    EXPECT_TRUE(XH_SetClipboardText(u"http://a/\u00e9"));
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("http://a/\u00e9"));
    EXPECT_TRUE(XH_SetClipboardText(u"http://abc/", 8));
    EXPECT_EQ(QApplication::clipboard()->text(), "http://a");
}

TEST_F(ShellWidgets, ToolbarLabelsTipsAndStatesFollowTheTable) {
    enum { kShown = 1, kTipOnly = 2, kBare = 3 };
    const XHSTRU_TOOLBAR_BUTTON buttons[] = {
        {0, 0, XH_TBSTATE_ENABLED, XH_BTNS_SEP, 0, 0},
        {0, kShown, XH_TBSTATE_ENABLED, XH_BTNS_AUTOSIZE | XH_BTNS_SHOWTEXT, 10, 1},
        {1, kTipOnly, XH_TBSTATE_ENABLED, XH_BTNS_AUTOSIZE, 11, 0},
        {1, kBare, XH_TBSTATE_INDETERMINATE, XH_BTNS_AUTOSIZE, 0, 0},
    };
    auto strings = [](uint32_t id) {
        return id == 10 ? QString("Shown") : id == 11 ? QString(80, u'x') : QString();
    };
    QWidget parent;
    CXH_Toolbar toolbar(&parent);
    toolbar.Create(buttons, std::size(buttons), {QString(), QString()}, 24, strings);

    QList<QToolButton*> tools;  // the buttons of the entries, not the overflow arrow
    for (QToolButton* tool : toolbar.findChildren<QToolButton*>()) {
        if (tool->defaultAction()) {
            tools << tool;
        }
    }
    ASSERT_EQ(tools.size(), 3);
    EXPECT_EQ(tools[0]->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(tools[1]->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(toolbar.GetInfoTip(kShown), "Shown");
    EXPECT_EQ(toolbar.GetInfoTip(kTipOnly), QString(63, u'x'));
    EXPECT_EQ(tools[1]->toolTip(), QString(63, u'x'));
    EXPECT_EQ(toolbar.GetInfoTip(kBare), "");
    EXPECT_EQ(toolbar.GetInfoTip(99), "");
    EXPECT_GT(toolbar.GetWidth(), tools[2]->geometry().right());
    EXPECT_GT(toolbar.GetHeight(), 0);

    EXPECT_FALSE(toolbar.IsEnabled(kBare));
    toolbar.SetState(kBare, XH_TBSTATE_ENABLED);
    toolbar.SetState(kShown, XH_TBSTATE_INDETERMINATE);
    EXPECT_TRUE(toolbar.IsEnabled(kBare));
    EXPECT_FALSE(tools[0]->isEnabled());

    QList<int> sent;
    QObject::connect(&toolbar, &CXH_Toolbar::commandTriggered, [&](int id) { sent << id; });
    tools[0]->click();  // grayed: nothing
    tools[1]->click();
    tools[2]->click();
    EXPECT_EQ(sent, QList<int>({kTipOnly, kBare}));
}

TEST_F(ShellWidgets, FolderStatusTextShowsTheFirstFortyCharacters) {
    const QString sixty = "/" + QString(59, u'a');
    EXPECT_EQ(XH_FolderStatusText(sixty), sixty.left(40) + "...");
    EXPECT_EQ(XH_FolderStatusText(sixty.left(40)), sixty.left(40));
}

TEST_F(ShellWidgets, FolderChooserGivesTheConfirmedFolderWithASeparator) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("chosen"));
    const QString start = QString::fromStdString(dir.path());
    {
        CFolderDialog dialog(start, nullptr);
        QString title, status;
        WhenModal<QFileDialog>([&](QFileDialog* files) {
            title = files->windowTitle();
            status = files->findChildren<QLabel*>().last()->text();
            files->selectFile(QString::fromStdString(dir.file("chosen")));
            QMetaObject::invokeMethod(files, "accept");
        });
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_EQ(dialog.GetFolderPath(), QString::fromStdString(dir.file("chosen/")));
        EXPECT_EQ(title, "Please choose a destination path:");
        EXPECT_EQ(status, XH_FolderStatusText(start));
    }
    {
        CFolderDialog dialog(start, nullptr, "Pick one:");
        WhenModal<QFileDialog>([](QFileDialog* files) { files->reject(); });
        EXPECT_EQ(dialog.DoModal(), 2);
    }
}
