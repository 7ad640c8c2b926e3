// The main window as the user works it, on Qt's offscreen platform: its
// menus, toolbar, list and status line, adding tasks through the dialogs,
// the commands on rows, sorting, and runs through the real engine.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <set>

#include "app/text.h"
#include "app/toolbar.h"
#include "imaging/wmf_encoder.h"
#include "support/http_server.h"
#include "support/process_probe.h"
#include "support/remote_browser.h"
#include "support/temp_dir.h"
#include "support/url_catcher.h"
#include "ui/add_url_dialog.h"
#include "ui/command_ids.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/same_ask_dialog.h"
#include "ui/ui_test_util.h"

namespace {

// Types the text into the "Add URL(s)" dialog and presses a button there.
void TypeAndPress(CXH_AddURL* dialog, const QString& text, const QString& button = "OK") {
    // The button's click runs the dialog's handler before it returns, so callers can check the
    // dialog's state on the next line. A box that the handler opens has to be answered before this
    // call comes back.
    dialog->findChild<QPlainTextEdit*>()->setPlainText(text);
    WithText<QPushButton>(dialog, button)->click();
}

// Gives each test its own directory, settings and open window. The window is built on a pointer to
// s, so tests read back from s what the window stored, and change s to see how a new window takes
// it.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings have to be filled first, as Open builds the window from them.
        PrepareWindowSettings(s, dir);
        Open();
    }
    void TearDown() override {
        // Destroyed here and not left to the fixture's destructor, so that the window is gone
        // before the config file path changes under it.
        window.reset();
        XH_SetConfigFilePath(u"");
    }

    // Tests call this again to see a second window take changed settings. The new window is
    // constructed before the assignment destroys the old one, so a test that must not have both
    // alive calls window.reset() first.
    void Open() {
        window = std::make_unique<CPageloomDlg>(&s);
        // Runs start only where a test lets the scheduler tick.
        window->GetTimer().stop();
        window->show();
        window->activateWindow();
        // A failed ASSERT returns from Open alone. Within SetUp that still keeps the test body
        // from running, but a test that calls Open itself would go on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    QTreeView* List() const { return window->GetTaskList(); }
    QModelIndex Cell(int row, int column) const { return List()->model()->index(row, column); }
    // Reads the model's display value, which is the text the user sees in the cell, and not the
    // field of the task.
    QString Text(int row, int column) const { return Cell(row, column).data().toString(); }
    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (const QModelIndex& index : List()->selectionModel()->selectedRows()) {
            rows.push_back(index.row());
        }
        // The selection model gives the rows in the order of its ranges, not from top to bottom.
        // Sorting lets a test compare with a plain list such as {0, 2}.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    QString Status() const { return window->GetStatusLabel()->text(); }

    // Returns the list's own record, not a copy: tests keep the pointer and read later status
    // changes through it. It must not be used once the row is deleted and its record freed.
    XHSTRU_CONVERT_ITEM* Add(const std::u16string& url, uint32_t status,
                             const std::u16string& saveFile = u"") {
        return AddRow(*window, url, status, saveFile);
    }

    // Clicks rows as a user does: the first plainly, the others with Ctrl.
    void Click(std::initializer_list<int> rows) {
        // The plain first click drops the earlier selection, so each call starts anew. Ctrl
        // toggles, so a row named twice ends up unselected: {0, 3, 3} leaves row 0 alone.
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        for (int row : rows) {
            QTest::mouseClick(List()->viewport(), Qt::LeftButton, modifiers,
                              List()->visualRect(Cell(row, 0)).center());
            modifiers = Qt::ControlModifier;
        }
    }

    std::vector<std::u16string> Urls() const { return RowUrls(*window); }

    bool MenuEnabled(int command) const { return window->GetMenuAction(command)->isEnabled(); }
    // Finds a button by its exact tool tip and passes over tool buttons without a default action.
    // A tip that matches none gives null, which most callers use unchecked, so a renamed tip must
    // be changed in the tests too.
    QToolButton* Button(const QString& tip) const {
        for (QToolButton* tool : window->GetToolbar()->findChildren<QToolButton*>()) {
            if (tool->defaultAction() && tool->toolTip() == tip) {
                return tool;
            }
        }
        return nullptr;
    }

    // trigger() does nothing on a disabled action, just as a grayed menu item. Tests that want to
    // reach the handler in spite of that call window->OnCommand instead.
    void RunCommand(int command) { window->GetMenuAction(command)->trigger(); }

    // A key pressed in the list, as its shortcut reaches the window; a closed
    // dialog may have left no window active.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(List(), key, modifiers);
    }

    // Members are destroyed in reverse order, so the window goes before the settings it points to
    // and before the directory its files are in.
    TempDir dir;
    XHSTRU_SETTINGS s;
    std::unique_ptr<CPageloomDlg> window;
};

}  // namespace

TEST_F(MainWindow, OpensAtTheMinimumSizeWithColumnsToolbarAndCommandsOfAnEmptyList) {
    // The width is 580 unless the toolbar needs more: a toolbar of 640 would make the minimum 640
    // by 400.
    const int minWidth = std::max(580, window->GetToolbar()->GetWidth());
    EXPECT_EQ(window->minimumSize(), QSize(minWidth, 400));
    EXPECT_EQ(window->size(), window->minimumSize());
    EXPECT_EQ(window->windowTitle(), "Rastermill");
    const QScreen* screen = window->screen();
    const QPoint offCentre = window->geometry().center() - screen->availableGeometry().center();
    // QRect::center() rounds to whole pixels, so the two centres may differ by a pixel in each
    // direction. The distance adds both directions, hence 2.
    EXPECT_LE(offCentre.manhattanLength(), 2);

    auto header = [&](int column) {
        return List()->model()->headerData(column, Qt::Horizontal).toString();
    };
    EXPECT_EQ(header(0), "URL/HTML File");
    EXPECT_EQ(header(1), "Status");
    EXPECT_EQ(header(2), "Converted Image");
    EXPECT_EQ(List()->columnWidth(0), 300);
    EXPECT_EQ(List()->columnWidth(1), 80);
    EXPECT_EQ(List()->columnWidth(2), 150);
    EXPECT_EQ(List()->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The opening text has one space between the counts. Texts written after a change have two, as
    // the other tests expect, so the two forms are not interchangeable here.
    EXPECT_EQ(Status(), "Total: 0 Completed: 0");

    // Labels where the button table shows them, tool tips for every button.
    struct {
        const char* tip;
        bool label;
    } buttons[] = {{"Add URL(s)", true}, {"Add File(s)", true},  {"Start", true},
                   {"Stop", false},      {"Open Folder", false}, {"View Image", false},
                   {"Options", false}};
    for (const auto& b : buttons) {
        QToolButton* tool = Button(b.tip);
        ASSERT_NE(tool, nullptr) << b.tip;
        // Compared as equal truth values, so a label on a button meant to show only its icon fails
        // as well as a missing label.
        EXPECT_EQ(tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon, b.label) << b.tip;
        EXPECT_FALSE(tool->icon().isNull()) << b.tip;
    }
    // Each of these needs rows in the list or a selected row, and a new window has neither.
    for (int command : {XH_CMD_SAVE_LIST, XH_CMD_SELECT_ALL, XH_CMD_INVERT_SELECTION,
                        XH_CMD_COPY_URL, XH_CMD_DELETE, XH_CMD_OPEN_URL, XH_CMD_START,
                        XH_CMD_START_AGAIN, XH_CMD_STOP, XH_CMD_VIEW_IMAGE}) {
        EXPECT_FALSE(MenuEnabled(command)) << command;
    }
    for (int command : {XH_CMD_ADD_URLS, XH_CMD_ADD_FILES, XH_CMD_LOAD_LIST, XH_CMD_OPEN_FOLDER,
                        XH_CMD_OPTIONS, XH_CMD_EXIT}) {
        EXPECT_TRUE(MenuEnabled(command)) << command;
    }
    EXPECT_FALSE(Button("Start")->isEnabled());
    EXPECT_FALSE(Button("Stop")->isEnabled());
    EXPECT_FALSE(Button("View Image")->isEnabled());
    EXPECT_TRUE(window->GetMenuAction(XH_CMD_AUTO_UPDATE)->isChecked());
}

namespace {

// A menu as lines: "-" for a separator, else the command, the label and the
// keys that run it.
std::vector<std::string> Describe(const QMenu* menu) {
    // Label and shortcuts are reported apart, because the text after the tab in a label is just a
    // hint to the reader while the brackets hold the keys Qt acts on. An action with two keys
    // gives "[Ctrl+F, Ctrl+H]", one without a key gives "[]".
    std::vector<std::string> lines;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            lines.push_back("-");
            continue;
        }
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts()) {
            // PortableText writes the same key names on every platform and in every language, so
            // the expected lines can be fixed strings.
            keys << key.toString(QKeySequence::PortableText);
        }
        // The number fills %1 first; then label and keys go in together in one call. With separate
        // calls, a "%3" inside a label would be taken for the next place to fill.
        lines.push_back(QString("%1 %2 [%3]")
                            .arg(action->data().toInt())
                            .arg(action->text(), keys.join(", "))
                            .toStdString());
    }
    return lines;
}

}  // namespace

TEST_F(MainWindow, MenuBarAndContextMenuHoldEveryCommandInItsPlace) {
    // The command numbers are written out instead of the XH_CMD_ names, so a changed number fails
    // here. The lines also hold the order and the separators, so moving an item means changing
    // this table.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"&File",
         {"32781 Add &URL(s)...\tCtrl + U [Ctrl+U]",
          "32776 Add &File(s)...\tCtrl + F [Ctrl+F, Ctrl+H]", "-",
          "32778 &Load List...\tCtrl + O [Ctrl+O]", "32779 &Save List...\tCtrl + S [Ctrl+S]", "-",
          "32780 E&xit []"}},
        {"&Edit",
         {"32785 &Copy URL\tCtrl + C [Ctrl+C]", "-", "32786 &Select All\tCtrl + A [Ctrl+A]",
          "32787 &Invert Selection []", "-", "32788 &Delete\tDEL [Del]"}},
        {"&View", {"32823 Image &Preview []"}},
        {"&Convert",
         {"32782 &Start\tF2 [F2]", "32790 Start &Again\tF3 [F3]", "32784 S&top\tF4 [F4]"}},
        {"&Tools",
         {"32795 Open &Folder... []", "32793 View &Image...\tF11 [F11]", "-",
          "32791 Open URL in Default &Browser...\tF12 [F12]", "-", "32792 &Options... []"}},
        {"&Help",
         {"32821 Help Document - &HTML Format [F1]", "32820 Help Document - &Text Format []",
          "32822 Help Document - &Online []", "-", "32809 Co&mmand-Line Converter... []",
          "32810 Visit Our &Website... []", "32811 &Contact Us... []", "-",
          "32812 Check For a &New Version... []", "32813 Automatically Check For &Updates []", "-",
          "32814 &About []"}},
    };
    const QList<QAction*> menus = window->menuBar()->actions();
    // Must stop the test on a mismatch, because the loop below indexes the menus by the size of
    // the expected table.
    ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(menus[i]->text().toStdString(), expected[i].first);
        EXPECT_EQ(Describe(menus[i]->menu()), expected[i].second) << expected[i].first;
    }
    EXPECT_TRUE(window->GetMenuAction(XH_CMD_AUTO_UPDATE)->isCheckable());
    EXPECT_TRUE(window->GetMenuAction(XH_CMD_VIEW_PREVIEW)->isCheckable());

    // The context menu shows the same keys, which the menu bar handles.
    std::map<int, QAction*> actions;
    // The actions go into a map of the test's own, so the window's actions stay as they are. The
    // brackets come out empty because a key set on two actions of one window is ambiguous to Qt,
    // which then runs neither. The menu is deleted at the end of the test, before its parent
    // window.
    std::unique_ptr<QMenu> taskMenu(XH_CreateTaskMenu(window.get(), actions));
    EXPECT_EQ(Describe(taskMenu.get()),
              (std::vector<std::string>{"32782 &Start\tF2 []", "32790 Start &Again\tF3 []",
                                        "32784 S&top\tF4 []", "-", "32785 &Copy URL\tCtrl + C []",
                                        "-", "32788 &Delete\tDEL []", "-", "32795 Open &Folder []",
                                        "32793 View &Image []", "-",
                                        "32791 Open URL in Default &Browser []"}));
}

TEST_F(MainWindow, IconsDrawAtSmallSizesAndAtTwiceForDenseScreens) {
    const QStringList icons = QDir(":/icons").entryList();
    // Without a lower bound, an empty resource folder would pass, since the loop below would not
    // run at all.
    EXPECT_GE(icons.size(), 16);
    for (const QString& name : icons) {
        const QIcon icon(":/icons/" + name);
        // 32 and 48 are 16 and 24 at twice their size, as a dense screen asks for them.
        for (int side : {16, 24, 32, 48}) {
            const QImage image = icon.pixmap(side).toImage();
            ASSERT_EQ(image.size(), QSize(side, side)) << name.toStdString();
            int opaque = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    // Counts the pixels that are more than half opaque; the comparison adds 1 or
                    // 0.
                    opaque += qAlpha(image.pixel(x, y)) > 128;
                }
            }
            // An icon that failed to load or draws almost nothing stays below an eighth of its
            // area. At side 16 that is 256 / 8 = 32, so 33 pixels are needed.
            EXPECT_GT(opaque, side * side / 8) << name.toStdString() << " at " << side;
        }
    }
    // The first column shows the status image, then the image that tells
    // web addresses from files; a blank before the scheme makes a file name.
    Add(u"HTTPS://a/", XHSTATUS_COMPLETED);
    Add(u" http://a/", XHSTATUS_FAILED);
    // Cuts a 16 by 16 square out of the row's combined icon, starting at the given left edge, to
    // compare it with the single icon expected there.
    auto part = [&](int row, int left) {
        return qvariant_cast<QIcon>(Cell(row, 0).data(Qt::DecorationRole))
            .pixmap(XH_ROW_ICON_SIZE)
            .toImage()
            .copy(left, 0, 16, 16);
    };
    // QImage's == takes images of different formats as different even when the pixels match. The
    // single icon is therefore converted to premultiplied ARGB, the format in which the row's
    // image comes.
    auto image = [](const char* name) {
        return QIcon(QString(":/icons/") + name)
            .pixmap(16)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    // The second image stands at the right end of the combined icon, so its left edge is 16 pixels
    // before the width, whatever gap lies between the two.
    const int kindAt = XH_ROW_ICON_SIZE.width() - 16;
    EXPECT_EQ(part(0, 0), image("status-completed.svg"));
    EXPECT_EQ(part(0, kindAt), image("web.svg"));
    EXPECT_EQ(part(1, 0), image("status-failed.svg"));
    EXPECT_EQ(part(1, kindAt), image("file.svg"));
}

TEST_F(MainWindow, AddUrlsTakesValidLinesAndWarnsAboutTheRightLine) {
    QString warning;
    // Handlers for modal dialogs are set before the action that opens the dialog, because that
    // action does not return until the dialog is closed. A box opened from within a dialog needs
    // its own handler, set inside the outer one.
    WhenModal<CXH_AddURL>([&](CXH_AddURL* dialog) {
        // OK on an empty box does nothing.
        TypeAndPress(dialog, "");
        EXPECT_TRUE(dialog->isVisible());
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            warning = box->text();
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            box->buttons().first()->click();
        });
        TypeAndPress(dialog, "http://a/\n\nftp://b/");
        EXPECT_TRUE(dialog->isVisible());
        // The text has to survive the warning, so that the user can correct the one bad line
        // instead of typing all of them again.
        EXPECT_EQ(dialog->findChild<QPlainTextEdit*>()->toPlainText(), "http://a/\n\nftp://b/");
        TypeAndPress(dialog, "http://a/\n\nhttp://B/\n");
    });
    Button("Add URL(s)")->click();
    EXPECT_EQ(warning, "Line 2: ftp://b/ is not a correct URL. please input again.");
    EXPECT_EQ(Urls(), (std::vector<std::u16string>{u"http://a/", u"http://B/"}));
    // The start-now box was left as the dialog opened with it, which gives Waiting. The same kind
    // of address comes as Ready further down, once the box is unchecked.
    EXPECT_EQ(window->GetRows()[1]->uiStatus, XHSTATUS_WAITING);
    EXPECT_EQ(Text(1, 1), "Waiting");
    EXPECT_EQ(Status(), "Total: 2  Completed: 0");
    // The list has rows now: its commands are available without a click.
    for (int command : {XH_CMD_SAVE_LIST, XH_CMD_SELECT_ALL, XH_CMD_INVERT_SELECTION}) {
        EXPECT_TRUE(MenuEnabled(command)) << command;
    }
    Press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows().size(), 2u);
    List()->clearSelection();

    // Only empty lines: the dialog closes, adds nothing, keeps the box's state.
    WhenModal<CXH_AddURL>([&](CXH_AddURL* dialog) {
        dialog->findChild<QCheckBox*>()->setChecked(false);
        TypeAndPress(dialog, "\n\n");
    });
    Press(Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(s.bStartNow, 0);
    EXPECT_EQ(window->GetRows().size(), 2u);

    // Unchecked, new tasks are Ready; Cancel adds nothing.
    WhenModal<CXH_AddURL>([&](CXH_AddURL* dialog) {
        // The dialog opens with the state stored in s.bStartNow, which the round before set to 0
        // although it added no task.
        EXPECT_FALSE(dialog->findChild<QCheckBox*>()->isChecked());
        TypeAndPress(dialog, "http://c/");
    });
    RunCommand(XH_CMD_ADD_URLS);
    EXPECT_EQ(window->GetRows()[2]->uiStatus, XHSTATUS_READY);
    // The text is a valid address, so Cancel is the sole reason why no row is added.
    WhenModal<CXH_AddURL>([&](CXH_AddURL* dialog) { TypeAndPress(dialog, "http://d/", "Cancel"); });
    RunCommand(XH_CMD_ADD_URLS);
    EXPECT_EQ(window->GetRows().size(), 3u);
    EXPECT_EQ(Status(), "Total: 3  Completed: 0");
}

TEST_F(MainWindow, DuplicatesAskAndFollowEachAnswer) {
    XHSTRU_CONVERT_ITEM* a = Add(u"http://a/", XHSTATUS_COMPLETED, u"/out/a.png");
    XHSTRU_CONVERT_ITEM* b = Add(u"http://b/", XHSTATUS_COMPLETED);
    XHSTRU_CONVERT_ITEM* c = Add(u"http://c/", XHSTATUS_FAILED);
    QStringList questions;
    auto answer = [&](const QString& button, bool forAll) {
        // The handler runs after answer() has returned, so the button and the flag are captured by
        // value. The question list belongs to the test and outlives the handler, so it can be held
        // by reference.
        return [&questions, button, forAll](CXH_SameAsk* ask) {
            // Relies on the order in which the dialog creates its labels: the second holds the
            // question, the third the address or file name. A label added before them shifts both.
            questions << ask->findChildren<QLabel*>()[1]->text() + " " +
                             ask->findChildren<QLabel*>()[2]->text();
            // The box has to be set before the button is pressed, as the press ends the dialog and
            // takes the flag with the answer.
            ask->findChild<QCheckBox*>()->setChecked(forAll);
            WithText<QPushButton>(ask, button)->click();
        };
    };
    WhenModal<CXH_AddURL>([&](CXH_AddURL* dialog) {
        // The second question comes up as soon as the first is answered, so its handler is set
        // while the first is still open. Traced through: a is replaced, b is skipped with "for
        // all", c is skipped silently, and d is new and added.
        WhenModal<CXH_SameAsk>([&](CXH_SameAsk* first) {
            EXPECT_EQ(first->windowTitle(), "Add HTML Files");
            WhenModal<CXH_SameAsk>(answer("Skip", true));
            answer("Replace", false)(first);
        });
        TypeAndPress(dialog, "http://a/\nhttp://b/\nhttp://c/\nhttp://d/");
    });
    RunCommand(XH_CMD_ADD_URLS);
    EXPECT_EQ(questions,
              QStringList({"There is already a task item with same URL in the list: http://a/",
                           "There is already a task item with same URL in the list: http://b/"}));
    EXPECT_EQ(a->uiStatus, XHSTATUS_WAITING);
    // Replace reuses the old record: it goes back to Waiting in its old row and keeps its output
    // file. No second row for the address appears.
    EXPECT_EQ(a->tcpSaveFile, u"/out/a.png");
    EXPECT_EQ(b->uiStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(c->uiStatus, XHSTATUS_FAILED);  // skipped without asking
    EXPECT_EQ(Urls().back(), u"http://d/");

    // The next command asks again; Escape cancels it and the rest with it.
    questions.clear();
    WhenModal<CXH_AddURL>([&](CXH_AddURL* dialog) {
        WhenModal<CXH_SameAsk>([&](CXH_SameAsk* ask) {
            questions << "asked";
            QTest::keyClick(ask, Qt::Key_Escape);
        });
        TypeAndPress(dialog, "http://e/\nhttp://c/\nhttp://f/");
    });
    RunCommand(XH_CMD_ADD_URLS);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(Urls(), (std::vector<std::u16string>{u"http://a/", u"http://b/", u"http://c/",
                                                   u"http://d/", u"http://e/"}));

    // Files always come as Waiting, and their question is about a file name.
    dir.write("page.html", "<p>x</p>");
    const QString page = QString::fromStdString(dir.file("page.html"));
    // The first round adds the page; the second picks the same file again and so meets the
    // question.
    for (int round = 0; round < 2; ++round) {
        WhenModal<QFileDialog>([&](QFileDialog* files) {
            if (round == 1) {
                // Set from inside the file dialog's handler, because the question follows only
                // after the file dialog has been accepted.
                WhenModal<CXH_SameAsk>(answer("Replace", false));
            }
            TypeNameAndAccept(files, page);
        });
        Press(Qt::Key_H, Qt::ControlModifier);
    }
    EXPECT_EQ(questions.last(),
              "There is already a task item with same file name in the list: " + page);
    EXPECT_EQ(window->GetRows().back()->tcpURL, page.toStdU16String());
    EXPECT_EQ(window->GetRows().back()->uiStatus, XHSTATUS_WAITING);
    // The six rows are a to e and the page. Of the two tasks that began as Completed, a went back
    // to Waiting, so b alone is counted.
    EXPECT_EQ(Status(), "Total: 6  Completed: 1");
}

TEST_F(MainWindow, CommandStatesFollowTheSelectionAtItsChanges) {
    // Counts on the status values being consecutive from Ready to Failed, six in all, so that each
    // row has the status of the same place in the table below. Row 3 is the Completed one. A new
    // status needs a new line in the table.
    for (uint32_t status = XHSTATUS_READY; status <= XHSTATUS_FAILED; ++status) {
        Add(u"http://" + std::u16string(1, u'a' + status) + u"/", status);
    }
    struct {
        bool start, again, stop;
    } expected[] = {{true, false, false}, {false, false, true}, {false, false, true},
                    {false, true, false}, {true, true, false},  {true, true, false}};
    for (int row = 0; row < 6; ++row) {
        Click({row});
        EXPECT_EQ(window->GetCurrentItem(), row);
        EXPECT_EQ(MenuEnabled(XH_CMD_START), expected[row].start) << row;
        EXPECT_EQ(MenuEnabled(XH_CMD_START_AGAIN), expected[row].again) << row;
        EXPECT_EQ(MenuEnabled(XH_CMD_STOP), expected[row].stop) << row;
        EXPECT_EQ(Button("Start")->isEnabled(), expected[row].start) << row;
        EXPECT_EQ(Button("Stop")->isEnabled(), expected[row].stop) << row;
        EXPECT_EQ(Button("View Image")->isEnabled(), row == 3) << row;
        EXPECT_EQ(MenuEnabled(XH_CMD_VIEW_IMAGE), row == 3) << row;
        EXPECT_TRUE(MenuEnabled(XH_CMD_COPY_URL));
        EXPECT_TRUE(MenuEnabled(XH_CMD_SELECT_ALL));
    }
    // With both rows selected all four commands are enabled, even Stop, which neither the Ready
    // nor the Completed row allows alone. The states of several rows are thus not put together
    // from those of the single ones.
    Click({0, 3});
    EXPECT_EQ(window->GetCurrentItem(), 3);
    for (int command : {XH_CMD_START, XH_CMD_START_AGAIN, XH_CMD_STOP, XH_CMD_VIEW_IMAGE}) {
        EXPECT_TRUE(MenuEnabled(command)) << command;
    }
    // Unselecting the current row makes the first selected one current.
    Click({0, 3, 3});
    EXPECT_EQ(window->GetCurrentItem(), 0);
    List()->clearSelection();
    // -1 stands for no current row, so a caller must test for it before using the value as an
    // index.
    EXPECT_EQ(window->GetCurrentItem(), -1);
    EXPECT_FALSE(MenuEnabled(XH_CMD_START));
    EXPECT_FALSE(MenuEnabled(XH_CMD_COPY_URL));

    // A status change shows in the states at once, whether a command made
    // it (Start from the toolbar) or the scheduler's pass did.
    Click({0});
    Button("Start")->click();
    EXPECT_EQ(window->GetRows()[0]->uiStatus, XHSTATUS_WAITING);
    EXPECT_FALSE(MenuEnabled(XH_CMD_START));
    EXPECT_FALSE(Button("Start")->isEnabled());
    EXPECT_TRUE(MenuEnabled(XH_CMD_STOP));
    EXPECT_TRUE(Button("Stop")->isEnabled());
    EXPECT_EQ(Text(0, 1), "Waiting");
    // No worker has taken the task yet, so Stop puts it straight back to a status that can be
    // started.
    Button("Stop")->click();
    EXPECT_TRUE(Button("Start")->isEnabled());
    EXPECT_FALSE(Button("Stop")->isEnabled());

    // A worker's end as the pass sees it: Completed allows View Image.
    Click({5});
    // Writing the field tells the window nothing, just as when a worker writes it. The button
    // stays disabled until OnTimer compares the tasks with what is shown.
    window->GetRows()[5]->uiStatus = XHSTATUS_COMPLETED;
    EXPECT_FALSE(Button("View Image")->isEnabled());
    window->OnTimer();
    EXPECT_TRUE(Button("View Image")->isEnabled());
    EXPECT_TRUE(MenuEnabled(XH_CMD_START_AGAIN));
    EXPECT_FALSE(MenuEnabled(XH_CMD_START));
}

TEST_F(MainWindow, ColumnClicksSortBothWaysAndTheCurrentRowStaysWithItsTask) {
    Add(u"http://b/", XHSTATUS_COMPLETED, u"/out/2.png");
    Add(u"http://a/", XHSTATUS_READY);
    Add(u"http://c/", XHSTATUS_FAILED, u"/out/1.png");
    Click({1});  // http://a/
    QHeaderView* header = List()->header();
    // Clicks 10 pixels inside the left edge of the column, since a press right at the border
    // between two headers would resize the column instead of sorting.
    auto clickColumn = [&](int column) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    };
    using U = std::vector<std::u16string>;
    // The data tells the sort keys apart. Column 1 sorts by status value: Failed, Completed, Ready
    // gives c, b, a, where sorting the words would give a, c, b. Column 2 sorts by output file:
    // 2.png, 1.png and none give b, c, a.
    struct {
        int column;
        U first, second;  // descending, then ascending
    } cases[] = {
        {0, U{u"http://c/", u"http://b/", u"http://a/"},
         U{u"http://a/", u"http://b/", u"http://c/"}},
        {1, U{u"http://c/", u"http://b/", u"http://a/"},
         U{u"http://a/", u"http://b/", u"http://c/"}},
        {2, U{u"http://b/", u"http://c/", u"http://a/"},
         U{u"http://a/", u"http://c/", u"http://b/"}},
    };
    for (const auto& c : cases) {
        clickColumn(c.column);
        EXPECT_EQ(Urls(), c.first) << c.column;
        EXPECT_EQ(s.iSortItem, c.column);
        EXPECT_EQ(s.baColSortDesc[c.column], 1);
        EXPECT_EQ(window->GetRows()[window->GetCurrentItem()]->tcpURL, u"http://a/");
        clickColumn(c.column);
        EXPECT_EQ(Urls(), c.second) << c.column;
        EXPECT_EQ(s.baColSortDesc[c.column], 0);
        EXPECT_EQ(window->GetRows()[window->GetCurrentItem()]->tcpURL, u"http://a/");
    }
    // Rows added later go to the bottom, unsorted.
    Add(u"http://0/", XHSTATUS_READY);
    EXPECT_EQ(Urls().back(), u"http://0/");
}

TEST_F(MainWindow, StartStartAgainAndStopFromMenuToolbarAndKeys) {
    XHSTRU_CONVERT_ITEM* ready = Add(u"http://r/", XHSTATUS_READY);
    XHSTRU_CONVERT_ITEM* done = Add(u"http://d/", XHSTATUS_COMPLETED);
    XHSTRU_CONVERT_ITEM* waiting = Add(u"http://w/", XHSTATUS_WAITING);
    XHSTRU_CONVERT_ITEM* running = Add(u"http://p/", XHSTATUS_PROCESSING);
    auto label = window->GetStatusLabel();

    Click({0});
    // Overwritten so that the check after the key proves the command wrote the line anew; an
    // unchanged count would otherwise pass with the old text. The same is done for the later
    // commands.
    label->setText("-");
    Press(Qt::Key_F2);
    EXPECT_EQ(ready->uiStatus, XHSTATUS_WAITING);
    EXPECT_EQ(Status(), "Total: 4  Completed: 1");

    Click({1});
    label->setText("-");
    Press(Qt::Key_F3);
    EXPECT_EQ(done->uiStatus, XHSTATUS_WAITING);
    EXPECT_EQ(Status(), "Total: 4  Completed: 0");

    Click({2});
    Button("Stop")->click();
    EXPECT_EQ(waiting->uiStatus, XHSTATUS_READY);
    Click({2, 3});
    RunCommand(XH_CMD_START_AGAIN);  // neither is Completed, Timeout or Failed
    EXPECT_EQ(waiting->uiStatus, XHSTATUS_READY);
    // Row 2 is already Ready and stays so. Row 3 has a worker, so Stop just sets its request flag
    // and leaves the status to that worker.
    Press(Qt::Key_F4);
    EXPECT_EQ(running->uiStatus, XHSTATUS_PROCESSING);  // its worker ends it
    EXPECT_EQ(running->bStopRequest, 1);
    // Of the two selected rows Start takes the Ready one and passes over the one in Processing, so
    // a run is not queued a second time while it is going.
    Button("Start")->click();
    EXPECT_EQ(waiting->uiStatus, XHSTATUS_WAITING);
    EXPECT_EQ(running->uiStatus, XHSTATUS_PROCESSING);

    // With nothing selected the commands do nothing, not even the status line.
    List()->clearSelection();
    label->setText("-");
    // Sent straight to the handler, as the menu action is disabled without a selection. A Stop
    // that acted on some row anyway would turn this Waiting task to Ready.
    window->OnCommand(XH_CMD_STOP);
    EXPECT_EQ(waiting->uiStatus, XHSTATUS_WAITING);
    EXPECT_EQ(Status(), "-");
}

TEST_F(MainWindow, DeleteAsksAndRemovesTheSelectedRows) {
    Add(u"http://a/", XHSTATUS_COMPLETED);
    Add(u"http://b/", XHSTATUS_COMPLETED);
    Add(u"http://c/", XHSTATUS_READY);
    Add(u"http://d/", XHSTATUS_FAILED);

    // Nothing selected: no question at all.
    EXPECT_TRUE(AnswerBoxes([&] { window->OnCommand(XH_CMD_DELETE); }, {"&No"}).isEmpty());

    Click({1});
    QStringList asked = AnswerBoxes([&] { Press(Qt::Key_Delete); }, {"&No"});
    EXPECT_EQ(asked, QStringList({"Are you sure you want to delete this item?\n\nhttp://b/"}));
    EXPECT_EQ(window->GetRows().size(), 4u);

    AnswerBoxes([&] { Press(Qt::Key_Delete); }, {"&Yes"});
    EXPECT_EQ(Urls(), (std::vector<std::u16string>{u"http://a/", u"http://c/", u"http://d/"}));
    EXPECT_EQ(Status(), "Total: 3  Completed: 1");
    // After the deletion no row takes over the selection, so pressing Delete twice cannot remove
    // the next task by accident.
    EXPECT_EQ(window->GetCurrentItem(), -1);
    EXPECT_FALSE(MenuEnabled(XH_CMD_DELETE));

    Click({0, 1, 2});
    asked = AnswerBoxes([&] { RunCommand(XH_CMD_DELETE); }, {"&Yes"});
    // One item is named by its address, several are given as a count.
    EXPECT_EQ(asked, QStringList({"Are you sure you want to delete these 3 items?"}));
    EXPECT_TRUE(Urls().empty());
    // The tasks are checked as well as the rows: without a worker on them, the records go at once
    // and are not held back.
    EXPECT_EQ(window->GetTaskItems().Count(), 0u);
    EXPECT_EQ(Status(), "Total: 0  Completed: 0");
    EXPECT_FALSE(MenuEnabled(XH_CMD_SELECT_ALL));
}

TEST_F(MainWindow, ItemCommandsActOnTheCurrentRowAndTheOutputFolder) {
    // Takes what the window hands to the desktop and keeps it in opened, in order, so no browser
    // or viewer starts. It has to be there before the first command that opens something.
    UrlCatcher desktop;
    Add(u"http://a/", XHSTATUS_COMPLETED, u"/out/a.png");
    Add(u"/pages/b.html", XHSTATUS_FAILED, u"/out/b.png");
    Add(u"http://c/", XHSTATUS_READY);

    // Select All makes the last row current; Invert twice gives it all back.
    Press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows().size(), 3u);
    EXPECT_EQ(window->GetCurrentItem(), 2);
    Click({0});
    RunCommand(XH_CMD_INVERT_SELECTION);
    EXPECT_FALSE(List()->selectionModel()->isRowSelected(0));
    EXPECT_EQ(SelectedRows().size(), 2u);
    // Inverting from row 0 selects rows 1 and 2 and makes the last of them current. The current
    // row thus follows the selection and does not stay on the row clicked last.
    EXPECT_EQ(window->GetCurrentItem(), 2);
    RunCommand(XH_CMD_INVERT_SELECTION);
    EXPECT_EQ(SelectedRows(), std::vector<int>{0});
    EXPECT_EQ(window->GetCurrentItem(), 0);

    // Copy URL takes the current row only.
    Click({0, 2});
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "http://c/");

    Click({1});
    RunCommand(XH_CMD_VIEW_IMAGE);  // grayed: nothing happens
    // Goes past the disabled action to the handler, which must refuse by itself: the row is
    // Failed, though it has an output file. The list of opened addresses below holds no
    // /out/b.png.
    window->OnCommand(XH_CMD_VIEW_IMAGE);
    Press(Qt::Key_F12);
    Click({0});
    Press(Qt::Key_F11);
    Press(Qt::Key_F12);
    Button("Open Folder")->click();
    // In order of the commands: F12 on row 1 opens its page as a local file, F11 on row 0 its
    // image, F12 on row 0 its web address, and the button the output folder. Nothing else may have
    // been opened.
    EXPECT_EQ(desktop.opened,
              QList<QUrl>({QUrl::fromLocalFile("/pages/b.html"), QUrl::fromLocalFile("/out/a.png"),
                           QUrl("http://a/"),
                           QUrl::fromLocalFile(QString::fromStdString(dir.file("out/")))}));
}

TEST_F(MainWindow, ContextMenuOpensOnRowsWithTheirOwnStates) {
    Add(u"http://a/", XHSTATUS_READY);
    XHSTRU_CONVERT_ITEM* done = Add(u"http://b/", XHSTATUS_COMPLETED);
    auto rightClick = [&](QPoint at) {
        // QTest's right click sends just the mouse press and release, which select the row. The
        // context menu event that the platform would add is sent by hand after it, at the same
        // point.
        QTest::mouseClick(List()->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, List()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(List()->viewport(), &event);
    };
    QStringList enabled;
    bool opened = false;
    QTimer watch;
    watch.setInterval(10);
    // The open menu runs its own event loop inside rightClick, so the test cannot act on it from
    // the next line. This timer still fires in that loop and finds the menu as the active popup.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            opened = true;
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator() && action->isEnabled()) {
                    enabled << action->text();
                }
            }
            // Choose "Start Again".
            menu->setActiveAction(menu->actions()[1]);
            // Return runs the active item and closes the menu, so later ticks find no popup and
            // the list of enabled items is filled once.
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    watch.start();

    // Five pixels above the bottom of the viewport lies under the two short rows, so the point
    // belongs to no task.
    rightClick(QPoint(20, List()->viewport()->height() - 5));  // below the rows
    EXPECT_FALSE(opened);
    rightClick(List()->visualRect(Cell(1, 0)).center());
    EXPECT_TRUE(opened);
    EXPECT_EQ(enabled,
              QStringList({"Start &Again\tF3", "&Copy URL\tCtrl + C", "&Delete\tDEL",
                           "Open &Folder", "View &Image", "Open URL in Default &Browser"}));
    EXPECT_EQ(done->uiStatus, XHSTATUS_WAITING);
}

TEST_F(MainWindow, KeepsTheSizeTheUserGivesAndTheMaximisedStateButNotTheirAccidents) {
    window->resize(700, 500);
    // In the stored rectangle right and bottom lie just past the window, so the difference is the
    // full width. QRect's own right() would be one less.
    EXPECT_EQ(s.zWinRect.right - s.zWinRect.left, 700);
    EXPECT_EQ(s.zWinRect.bottom - s.zWinRect.top, 500);
    List()->header()->resizeSection(1, 120);
    EXPECT_EQ(s.iaColWidth[1], 120);

    window->showMaximized();
    QTRY_VERIFY(window->isMaximized());
    EXPECT_EQ(s.bMaxed, 1);
    // The stored rectangle remains that of the normal window while it is maximised, so restoring
    // it later gives back 700 by 500.
    EXPECT_EQ(s.zWinRect.right - s.zWinRect.left, 700);
    window->showMinimized();
    QTRY_VERIFY(window->isMinimized());
    // Minimising clears the flag even when the window was maximised before it.
    EXPECT_EQ(s.bMaxed, 0);

    // Escape and Return never close the window; Exit does.
    window->showNormal();
    Press(Qt::Key_Escape);
    Press(Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    RunCommand(XH_CMD_EXIT);
    EXPECT_FALSE(window->isVisible());

    // A stored size below the minimum is raised to it; maximised comes back.
    s.zWinRect = {10, 10, 110, 110};
    s.bMaxed = 1;
    Open();
    EXPECT_TRUE(window->isMaximized());
    window->showNormal();
    // The platform applies the new size through the event loop after showNormal returns, so the
    // comparison is repeated until it holds or times out.
    QTRY_COMPARE(window->size(), window->minimumSize());
}

TEST_F(MainWindow, EnhancedMetafilesMeasureAgainstTheWindowsScreen) {
    const QScreen* screen = window->screen();
    // The window set these for the whole process when it opened. The physical sizes are in
    // millimetres and rounded, as Qt gives them as fractions; the resolutions are in pixels.
    const XHSTRU_SCREEN_METRICS metrics = XH_GetScreenMetrics();
    EXPECT_EQ(metrics.iHorzSize, qRound(screen->physicalSize().width()));
    EXPECT_EQ(metrics.iVertSize, qRound(screen->physicalSize().height()));
    EXPECT_EQ(metrics.iHorzRes, screen->size().width());
    EXPECT_EQ(metrics.iVertRes, screen->size().height());
    // Puts the shared values back, so that later tests in this process do not measure against this
    // screen. The checks above are EXPECTs, so this line is reached even when one of them fails.
    XH_SetScreenMetrics(XH_DEFAULT_SCREEN_METRICS);
}

TEST_F(MainWindow, AWaitingTaskRunsThroughTheRealEngineToCompleted) {
    TestHttpServer server;
    // Slow enough for the processing text to be seen cycling.
    server.Handle("/page", TestHttpServer::Slow(1500, "<body style='background:#0a0'>A</body>"));
    WhenModal<CXH_AddURL>([&](CXH_AddURL* dialog) {
        TypeAndPress(dialog, QString::fromStdString(server.Url("/page")));
    });
    RunCommand(XH_CMD_ADD_URLS);
    XHSTRU_CONVERT_ITEM* task = window->GetRows().at(0);
    EXPECT_EQ(task->uiStatus, XHSTATUS_WAITING);

    std::set<QString> texts;
    QTimer watch;
    // Samples the cell every 50 ms while the engine works. A set keeps each different text once,
    // so repeated samples add nothing. With the page held back for 1500 ms there is time for some
    // 30 samples.
    QObject::connect(&watch, &QTimer::timeout, [&] { texts.insert(Text(0, 1)); });
    watch.start(50);
    // Started after the sampler, so that the Waiting text can be seen before the scheduler hands
    // the task to a worker.
    window->GetTimer().start();
    // Waits for the status the window has shown, not for uiStatus, which the worker sets earlier.
    // Once the two agree, the cell, the status line and the released bitmap can be checked without
    // another wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return task->uiShownStatus == XHSTATUS_COMPLETED; }, 90000))
        << "status " << task->uiStatus;
    watch.stop();

    EXPECT_EQ(Text(0, 1), "Completed");
    EXPECT_EQ(Text(0, 2).toStdU16String(), task->tcpSaveFile);
    EXPECT_EQ(Status(), "Total: 1  Completed: 1");
    const std::string image = XH_Utf16ToUtf8(task->tcpSaveFile);
    ASSERT_TRUE(std::filesystem::exists(image)) << image;
    // rfind with position 0 looks for the folder at the very start of the path, so 0 means that
    // the image lies in the output folder.
    EXPECT_EQ(image.rfind(dir.file("out/"), 0), 0u) << image;
    EXPECT_TRUE(texts.count("Waiting"));
    // count() on a set gives 0 or 1, so a sum of 2 means that two different texts were seen. All
    // three are not required, as a sample may miss one.
    EXPECT_GE(
        texts.count("Processing...") + texts.count("Processing.") + texts.count("Processing.."),
        2u);
    EXPECT_EQ(task->hBitmap.load(), nullptr);  // released once noticed
}

TEST_F(MainWindow, DeletedAndClosedRunsAreStoppedAndTheirRecordsOutliveTheirWorkers) {
    TestHttpServer server;
    // Four seconds keep both runs going while the first is deleted and the window is closed.
    server.Handle("/slow", TestHttpServer::Slow(4000, "<p>slow</p>"));
    XHSTRU_CONVERT_ITEM* first = Add(XH_Utf8ToUtf16(server.Url("/slow")), XHSTATUS_WAITING);
    XHSTRU_CONVERT_ITEM* second = Add(XH_Utf8ToUtf16(server.Url("/slow?2")), XHSTATUS_WAITING);
    window->GetTimer().start();
    // A thread handle shows that a worker has taken the task. Deleting before that would drop a
    // task without a run and test nothing of what follows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return first->hThread.load() != nullptr && second->hThread.load() != nullptr; },
        30000));

    Click({0});
    // From here on first must not be used: the scheduler's timer is running, and a tick may free
    // the record as soon as its worker has ended.
    AnswerBoxes([&] { RunCommand(XH_CMD_DELETE); }, {"&Yes"});
    EXPECT_EQ(window->GetRows().size(), 1u);
    // The worker still has the record: it is kept, asked to stop, and freed
    // by a tick after the worker has ended.
    EXPECT_EQ(window->GetTaskItems().FreeEndedRuns(), 1u);
    // The call both frees the records whose workers have ended and returns how many are still
    // held. The wait therefore does the freeing itself and ends at 0.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->GetTaskItems().FreeEndedRuns() == 0; }, 60000));

    // Closing stops the run still going and waits for its worker.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(XH_IsTaskInWorker(second));
    EXPECT_NE(second->uiStatus, XHSTATUS_PROCESSING);
}

TEST_F(MainWindow, DroppedAddressesPagesAndListsBecomeTasksLikeTheirCommands) {
    Add(u"http://a/", XHSTATUS_COMPLETED);
    dir.write("page.html", "<p>x</p>");
    dir.write("picture.png", "not a page");
    dir.write("list.urllist", Utf16LeFile(u"http://l1/\r\nhttp://a/\r\n"));
    auto url = [&](const std::string& name) {
        return QUrl::fromLocalFile(QString::fromStdString(dir.file(name)));
    };
    // Plays both halves of a drag: the window first accepts or refuses the data on entry, and a
    // refused drag gets no drop, as in Qt. Returns whether it was accepted.
    auto drop = [&](QMimeData* data) {
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        return true;
    };

    QMimeData refused;
    // One for each ground of refusal: a file that is not a page, a page that does not exist, and
    // an address with another scheme. With nothing usable among them the drag itself is refused.
    refused.setUrls({url("picture.png"), url("missing.html"), QUrl("ftp://x/")});
    EXPECT_FALSE(drop(&refused));

    QMimeData mixed;
    mixed.setUrls({QUrl("https://b/"), url("page.html"), url("picture.png"), url("list.urllist")});
    QStringList questions;
    WhenModal<CXH_SameAsk>([&](CXH_SameAsk* ask) {
        questions << ask->findChildren<QLabel*>()[2]->text();
        WithText<QPushButton>(ask, "Skip")->click();
    });
    EXPECT_TRUE(drop(&mixed));
    EXPECT_EQ(questions, QStringList({"http://a/"}));
    const std::vector<XHSTRU_CONVERT_ITEM*> rows = window->GetRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1]->tcpURL, u"https://b/");
    EXPECT_EQ(rows[1]->uiStatus, XHSTATUS_WAITING);
    EXPECT_EQ(rows[2]->tcpURL, XH_Utf8ToUtf16(dir.file("page.html")));
    EXPECT_EQ(rows[2]->uiStatus, XHSTATUS_WAITING);
    EXPECT_EQ(rows[3]->tcpURL, u"http://l1/");
    // Tasks from a list file come as Ready, while the address and the page of the same drop come
    // as Waiting.
    EXPECT_EQ(rows[3]->uiStatus, XHSTATUS_READY);
    EXPECT_EQ(Status(), "Total: 4  Completed: 1");

    // An address dragged as text, with start-now off, comes as Ready.
    s.bStartNow = 0;
    QMimeData text;
    // The blanks and the line break around the address have to be trimmed, or the row would not
    // hold the plain address.
    text.setText("  http://t/  \n");
    EXPECT_TRUE(drop(&text));
    EXPECT_EQ(window->GetRows().back()->tcpURL, u"http://t/");
    EXPECT_EQ(window->GetRows().back()->uiStatus, XHSTATUS_READY);
}

// An Error row tells why its run did not complete, as the Status cell's
// tooltip; other rows show none there, even with an old reason in the task.
TEST_F(MainWindow, ErrorRowsTellWhyTheirRunFailed) {
    const struct {
        uint32_t status;
        const char16_t* reason;
        const char* shown;
    } rows[] = {{XHSTATUS_TIMEOUT, u"timed out after 5 s", "timed out after 5 s"},
                {XHSTATUS_FAILED, u"page not loaded: net::ERR_NAME_NOT_RESOLVED",
                 "page not loaded: net::ERR_NAME_NOT_RESOLVED"},
                {XHSTATUS_READY, u"stopped", ""},
                {XHSTATUS_COMPLETED, u"", ""}};
    for (const auto& row : rows) {
        auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
        task->tcpURL = u"http://example.com/";
        task->uiStatus = row.status;
        task->tcpError = row.reason;
        // Append takes over ownership and returns what InsertTaskRow needs for the row. The task
        // is built by hand because Add takes no error text. Neither call asks about the address
        // being the same in all four.
        window->InsertTaskRow(window->GetTaskItems().Append(std::move(task)));
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Cell(i, XH_COLUMN_STATUS).data(Qt::ToolTipRole).toString().toStdString(),
                  rows[i].shown)
            << i;
    }
}

// The remote browsers of the settings serve the window's runs as they serve
// the batch program's: with no local browser allowed, the run completes and
// the program started no browser of its own.
TEST_F(MainWindow, RunsGoToTheRemoteBrowsersOfTheSettings) {
    TestRemoteBrowser remote;
    ASSERT_TRUE(remote.Running());
    TestHttpServer server;
    server.Handle("/page", TestHttpServer::Html("<body style='background:#0a0'>A</body>"));
    // The window takes the remote browsers from the settings when it is built, so it is closed
    // before they change and opened again after.
    window.reset();
    // With no local browser allowed the run has just the remote one to go to, so its completion
    // shows that the endpoint was used.
    s.zRemote.uiLocalBrowsers = 0;
    XH_StrCopy(s.zRemote.tcaEndpoint[0], XH_MAX_PATH, XH_Utf8ToUtf16(remote.WsUrl()));
    Open();
    XHSTRU_CONVERT_ITEM* task = Add(XH_Utf8ToUtf16(server.Url("/page")), XHSTATUS_WAITING);
    window->GetTimer().start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return task->uiShownStatus == XHSTATUS_COMPLETED; }, 60000))
        << "status " << task->uiStatus << ": " << XH_U8(task->tcpError);
    EXPECT_TRUE(std::filesystem::exists(XH_U8(task->tcpSaveFile)));
    // The remote browser was started by the test and is itself a child process, so it is the one
    // process id allowed here.
    for (const ProcessInfo& child : ChildProcesses()) {
        EXPECT_EQ(child.pid, remote.Pid()) << "a local browser was started";
    }
}

// An endpoint entry that cannot be used is said once, after the window
// shows, without its secret; the runs are left to this computer's browsers.
TEST_F(MainWindow, AnEndpointThatCannotBeUsedIsSaidOnce) {
    window.reset();
    // The scheme is not one a remote browser can be reached by. The query stands for a secret in
    // the entry, which the message must leave out.
    XH_StrCopy(s.zRemote.tcaEndpoint[0], XH_MAX_PATH, u"ftp://farm.example/?token=f00d51de");
    const QStringList seen = AnswerBoxes(
        [&] {
            // The box takes the focus as the window shows, so the window is
            // not waited for as the active one.
            window = std::make_unique<CPageloomDlg>(&s);
            window->GetTimer().stop();
            window->show();
            // Runs the event loop long enough for the box to come up after the window shows, and
            // for a second one to be noticed if the message were repeated.
            QTest::qWait(500);
        },
        {"OK"});
    // Exactly one box is the point of the test, and the checks below read the first entry, so the
    // test stops here when there is none.
    ASSERT_EQ(seen.size(), 1) << seen.join('|').toStdString();
    EXPECT_TRUE(seen[0].startsWith("The remote browsers of the settings cannot be used"))
        << seen[0].toStdString();
    // The host has to be in the message, so that the user can tell which entry is meant although
    // the rest of it is held back.
    EXPECT_TRUE(seen[0].contains("farm.example")) << seen[0].toStdString();
    EXPECT_FALSE(seen[0].contains("f00d51de")) << seen[0].toStdString();
}
