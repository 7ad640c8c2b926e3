// The options sheet as the user works it: pages shown, values typed, OK and
// Cancel, the messages of pages that fail, and what reaches the settings.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstring>
#include <filesystem>

#include "app/text.h"
#include "engine/output_naming.h"
#include "support/temp_dir.h"
#include "ui/options_command.h"
#include "ui/property_sheet.h"
#include "ui/ui_test_util.h"

namespace {

// The values index GetPages(), so they must stand in the order in which the sheet holds its pages.
// A page added or moved there needs the same change here.
enum Page { kOutput, kImage, kBrowser, kConverter, kPage };

// Gives each test its own folder and its own settings `s`. A test hands Run() a function that
// works the sheet, then looks at what has become of `s`.
class OptionsSheet : public ::testing::Test {
protected:
    void SetUp() override {
        // Same() compares whole structures byte by byte, so the unused ends of the text arrays and
        // any padding need known values too. The counter and the page settings, not set below,
        // start at zero.
        std::memset(&s, 0, sizeof s);
        XH_StrCopy(s.zOutput.tcaFolder, 260, dir.u16("out/"));
        XH_StrCopy(s.zOutput.tcaListFile, 260, dir.u16("tasks.urllist"));
        // The starting values pass the checks of their pages, so a test that spoils one of them
        // gets the message for that one. Image size 0 and browser size 5 leave the edits for width
        // and height disabled.
        s.zImage = {4, 0, 320, 240, 1, 0};
        s.zBrowser = {5, 1024, 768, 180, 1, 1, 1, 1};
        s.zConvert = {1, 0, XH_SETTLE_FIXED};
    }

    // Opens the sheet over `s` and lets `drive` work it; true for OK.
    bool Run(std::function<void(CXH_Sheet*)> drive) {
        // Has to come before XH_RunOptions(), which returns only when the sheet is closed. For the
        // same reason `drive` must end with an accepted OK or with reject().
        WhenModal<CXH_Sheet>(drive);
        return XH_RunOptions(nullptr, &s);
    }

    // A page is initialized when it is first shown, so call this before looking for its controls.
    // Visiting has a lasting effect: from then on OK checks the page and stores its values.
    static QWidget* Visit(CXH_Sheet* sheet, Page page) {
        sheet->SetActivePage(sheet->GetPages()[page]);
        return sheet->GetPages()[page];
    }
    static QAbstractButton* Ok(CXH_Sheet* sheet) {
        return sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    }
    // Picks an entry by its text, so a test does not depend on list positions. The assertion
    // leaves only this helper: the test is marked as failed, but its caller goes on with the old
    // selection.
    static void Choose(QComboBox* list, const QString& text) {
        int index = list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list->setCurrentIndex(index);
    }

    TempDir dir;
    XHSTRU_SETTINGS s;
};

// The whole example line of the page "Output" (the label may show it
// shortened; its tool tip has it in full).
std::string ExampleOf(QWidget* page) {
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label->toolTip().startsWith("Example: ")) {
            return label->toolTip().toStdString();
        }
    }
    // An empty result makes the caller's comparison fail and print the line it expected.
    return {};
}

// Covers the fields a test does not mention as well. The structure to compare with should be a
// copy of `s`, not one filled in afresh, so that the bytes behind the end of each text agree.
bool Same(const XHSTRU_SETTINGS& a, const XHSTRU_SETTINGS& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST_F(OptionsSheet, OkAtOnceChecksAndCopiesOnlyTheOutputPage) {
    // Values no page would accept: only shown pages are checked.
    s.zImage.uiWidth = 0;
    s.zBrowser.uiHeight = 0;
    s.zConvert.uiMaxThreads = 11;
    // Copied after the values were spoiled: they have to come through OK exactly as they are,
    // neither corrected nor refused.
    XHSTRU_SETTINGS before = s;
    std::string folder = dir.file("new/deeper");
    bool ok = Run([&](CXH_Sheet* sheet) {
        // The sheet opens on this page, so it counts as shown and OK checks it even if nobody
        // touches it.
        EXPECT_TRUE(sheet->GetPages()[kOutput]->IsInitialized());
        for (Page p : {kImage, kBrowser, kConverter, kPage}) {
            EXPECT_FALSE(sheet->GetPages()[p]->IsInitialized()) << p;
        }
        ControlOf<QLineEdit>(sheet, "&File save folder: ")->setText(QString::fromStdString(folder));
        // The example says where a file goes: inside the folder.
        EXPECT_EQ(ExampleOf(sheet->GetPages()[kOutput]),
                  "Example: " + folder + "/www.example.com.jpg");
        EXPECT_EQ(ClickAndAnswer(Ok(sheet)), "");
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "made with its parent";
    EXPECT_EQ(XH_Utf16ToUtf8(s.zOutput.tcaFolder), folder + "/") << "stored as a folder";
    // The folder is the one field allowed to differ. Taking it over lets the comparison cover all
    // the rest.
    XH_StrCopy(before.zOutput.tcaFolder, 260, s.zOutput.tcaFolder);
    EXPECT_TRUE(Same(s, before));
}

TEST_F(OptionsSheet, AFailingPageKeepsTheSheetOpenOnItWithItsMessage) {
    // A plain file in the place of a parent folder makes a path that cannot be created, whatever
    // the rights of the user who runs the test.
    dir.write("plain-file", "x");
    struct Case {
        const char* what;
        Page page;
        std::function<void(QWidget*)> spoil;
        const char* message;
        const char* focus;  // label of the field that gets the focus; null: not moved
    } cases[] = {
        {"empty folder", kOutput,
         [](QWidget* p) { ControlOf<QLineEdit>(p, "&File save folder: ")->clear(); },
         "The folder name is invalid. Please enter an valid folder.", "&File save folder: "},
        {"folder below a file", kOutput,
         [&](QWidget* p) {
             ControlOf<QLineEdit>(p, "&File save folder: ")
                 ->setText(QString::fromStdString(dir.file("plain-file/sub")));
         },
         "The folder name is invalid. Please enter an valid folder.", "&File save folder: "},
        {"width 0 in the disabled edit of full size", kImage,
         [](QWidget* p) {
             // setText() works on a disabled edit, though a user could not type there. The case
             // shows that the width is checked even in a mode that does not use it. A disabled
             // field cannot take the focus, hence the null below.
             ASSERT_FALSE(ControlOf<QLineEdit>(p, "Image &width: ")->isEnabled());
             ControlOf<QLineEdit>(p, "Image &width: ")->setText("0");
         },
         "Please enter an integer between 1 and 10000.", nullptr},
        {"height above 10000", kImage,
         [this](QWidget* p) {
             // The mode comes first: it enables the height edit, which can then receive the focus
             // when the check fails.
             Choose(ControlOf<QComboBox>(p, "Image &size: "),
                    "User defined size: fixed width and height");
             ControlOf<QLineEdit>(p, "Image &height: ")->setText("10001");
         },
         "Please enter an integer between 1 and 10000.", "Image &height: "},
        {"browser width 0", kBrowser,
         [](QWidget* p) { ControlOf<QLineEdit>(p, "Browser &width:")->setText("0"); },
         "Please enter an integer between 1 and 10000.", nullptr},
        {"threads 11 while another page is active", kConverter,
         [](QWidget* p) {
             // QSpinBox clamps setValue() to its own range, so that range must reach beyond 10 for
             // 11 to stay in the box. If it were narrowed to 1..10, the value would become 10 and
             // the message expected here would not appear.
             ControlOf<QSpinBox>(p, "&Threads: ")->setValue(11);
             auto* sheet = static_cast<CXH_Sheet*>(p->window());
             // Leaving the page with a bad value is allowed. The check waits for OK, which then
             // has to bring this page back to the front.
             sheet->SetActivePage(sheet->GetPages()[kImage]);
         },
         "Please enter an integer between 1 and 10.", "&Threads: "},
    };
    // Each case ends in reject() and must leave `s` as it was, so the next one starts from the
    // same valid settings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XHSTRU_SETTINGS before = s;
        bool ok = Run([&](CXH_Sheet* sheet) {
            QWidget* page = Visit(sheet, c.page);
            c.spoil(page);
            // ClickAndAnswer() gives the text of the message that the click brought up; the tests
            // that expect OK to succeed compare it with an empty text.
            EXPECT_EQ(ClickAndAnswer(Ok(sheet)), c.message);
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_EQ(sheet->GetActivePage(), page);
            if (c.focus) {
                // Asks the sheet, not the application, for its focus widget, so the answer does
                // not depend on whether the window is the active one on the desktop.
                EXPECT_EQ(sheet->focusWidget(), ControlOf<QWidget>(page, c.focus));
            }
            // OK was refused and the sheet is still open, so Run() would not return without this.
            sheet->reject();
        });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(Same(s, before));
    }
}

TEST_F(OptionsSheet, ConverterPageChangesOnlyItsValues) {
    XHSTRU_SETTINGS expected = s;
    // The 4 is reached below by steps: the value is set to 1, one step down is held at 1, and
    // three steps up give 4. Had the step down gone to 0, the result would be 3.
    expected.zConvert = {4, 250, XH_SETTLE_QUIET};
    bool ok = Run([&](CXH_Sheet* sheet) {
        QWidget* page = Visit(sheet, kConverter);
        auto* threads = ControlOf<QSpinBox>(page, "&Threads: ");
        threads->setValue(1);
        // The arrows stay within 1..10.
        threads->stepBy(-1);
        EXPECT_EQ(threads->value(), 1);
        threads->stepBy(3);
        ControlOf<QLineEdit>(page, "&Delay time:")->setText("250");
        auto* settle = ControlOf<QComboBox>(page, "&Settle after loading:");
        // Shows that the stored XH_SETTLE_FIXED was turned into its entry when the page was
        // filled.
        EXPECT_EQ(settle->currentText(), "Pause one second");
        Choose(settle, "Until the page is quiet (one second at most)");
        EXPECT_EQ(ClickAndAnswer(Ok(sheet)), "");
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Same(s, expected));
}

// Changes are made on three pages, all of them visited and so ready to be stored by OK. Nothing of
// them may reach `s` before that.
TEST_F(OptionsSheet, CancelChangesNothing) {
    XHSTRU_SETTINGS before = s;
    bool ok = Run([&](CXH_Sheet* sheet) {
        Choose(ControlOf<QComboBox>(Visit(sheet, kImage), "Image &format: "), "JPG");
        ControlOf<QLineEdit>(Visit(sheet, kBrowser), "Timeout:")->setText("5");
        ControlOf<QSpinBox>(Visit(sheet, kConverter), "&Threads: ")->setValue(8);
        sheet->reject();
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Same(s, before));
}

TEST_F(OptionsSheet, ResetStartsTheNumberingAgainAndOnlyReset) {
    // The last number used, so the next file would be 42.
    s.zOutput.uiNumberPos = 41;
    bool ok = Run([&](CXH_Sheet* sheet) {
        QWidget* page = sheet->GetPages()[kOutput];
        auto* reset = WithText<QPushButton>(page, "&Reset");
        // The sheet opens with name rule 0, which does not use the counter.
        EXPECT_FALSE(reset->isEnabled());
        Choose(ControlOf<QComboBox>(page, "File name &template:"),
               "Name file with increased number");
        EXPECT_TRUE(reset->isEnabled());
        EXPECT_EQ(ExampleOf(page), "Example: " + dir.file("out/42.jpg"));
        reset->click();
        // The example follows the click at once: the counter is back at 0 and the next number is
        // 1.
        EXPECT_EQ(ExampleOf(page), "Example: " + dir.file("out/1.jpg"));
        EXPECT_EQ(ClickAndAnswer(Ok(sheet)), "");
    });
    EXPECT_TRUE(ok);
    // The stored rule matters for the second run too: it makes MakeSaveFileName() number its
    // files.
    EXPECT_EQ(s.zOutput.uiNameRule, 1u);
    EXPECT_EQ(s.zOutput.uiNumberPos, 0u);

    // Runs that start while the sheet is open go on numbering; OK without
    // Reset must not take the counter back and repeat their names.
    ok = Run([&](CXH_Sheet* sheet) {
        XHSTRU_CONVERT_ITEM task;
        task.tcpURL = u"http://example.com/";
        for (int i = 0; i < 3; ++i) {
            // Works on `s` itself while the sheet is open and moves the counter from 0 to 3. The
            // sheet was opened at 0, so writing that number back on OK would lose the three.
            ASSERT_TRUE(MakeSaveFileName(&s, &task));
        }
        EXPECT_EQ(ClickAndAnswer(Ok(sheet)), "");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.zOutput.uiNumberPos, 3u);
}

TEST_F(OptionsSheet, ImagePageEnablesTheSidesOfTheModeAndStoresTheChoices) {
    bool ok = Run([&](CXH_Sheet* sheet) {
        QWidget* page = Visit(sheet, kImage);
        auto* size = ControlOf<QComboBox>(page, "Image &size: ");
        auto* width = ControlOf<QLineEdit>(page, "Image &width: ");
        auto* height = ControlOf<QLineEdit>(page, "Image &height: ");
        auto* ratio = ControlOf<QComboBox>(page, "Preserve &ratio:");
        // Size 0 is the full size, which needs neither side, so there is no ratio to keep either.
        EXPECT_FALSE(width->isEnabled() || height->isEnabled() || ratio->isEnabled());
        Choose(size, "User defined size: fixed width");
        EXPECT_TRUE(width->isEnabled());
        EXPECT_FALSE(height->isEnabled() || ratio->isEnabled());
        Choose(size, "User defined size: fixed width and height");
        EXPECT_TRUE(width->isEnabled() && height->isEnabled() && ratio->isEnabled());
        // This entry carries the value 0, which is what bIsRatioWidth must hold at the end.
        Choose(ratio, "Use height to preserve original aspect ratio");
        Choose(ControlOf<QComboBox>(page, "Image &format: "), "JPG");
        Choose(ControlOf<QComboBox>(page, "&Timestamp:"), "No timestamp");
        width->setText("640");
        EXPECT_EQ(ClickAndAnswer(Ok(sheet)), "");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.zImage.uiFormat, 3u);
    // Mode 1 takes both sides: the width typed above and the height of 240 that the page was
    // filled with.
    EXPECT_EQ(s.zImage.uiSize, 1u);
    EXPECT_EQ(s.zImage.uiWidth, 640u);
    EXPECT_EQ(s.zImage.uiHeight, 240u);
    EXPECT_EQ(s.zImage.bIsRatioWidth, 0);
}

TEST_F(OptionsSheet, BrowserPageNamesChromiumWithItsVersion) {
    // Set before the sheet opens and not touched in it, so the check at the end shows that OK does
    // not put a default in its place.
    s.zBrowser.bEnableJava = 0;
    bool ok = Run([&](CXH_Sheet* sheet) {
        QWidget* page = Visit(sheet, kBrowser);
        auto* size = ControlOf<QComboBox>(page, "Browser &size: ");
        auto* width = ControlOf<QLineEdit>(page, "Browser &width:");
        EXPECT_EQ(size->currentText(), "Detemine browser size automatically");
        EXPECT_FALSE(width->isEnabled());
        Choose(size, "User defined size");
        EXPECT_TRUE(width->isEnabled());
        width->setText("1366");

        // The version comes from the browser itself, a moment later.
        const QRegularExpression named(
            R"(^Rastermill gets snapshot images rendered by Chromium \d+\.\d+\.\d+\.\d+$)");
        // qWaitFor() keeps handling events between its tries, without which the answer of the
        // browser could not reach the label. It ends at the first match and gives up after 30
        // seconds.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The labels are read again on each try, because the text changes while the test
                // waits.
                for (QLabel* l : page->findChildren<QLabel*>()) {
                    if (named.match(l->text()).hasMatch()) {
                        return true;
                    }
                }
                return false;
            },
            30000));
        WithText<QCheckBox>(page, "Enable &ActiveX")->setChecked(false);
        auto* lazy =
            WithText<QCheckBox>(page, "&Load images and frames that appear when scrolled to");
        EXPECT_TRUE(lazy->isChecked());
        lazy->setChecked(false);
        EXPECT_EQ(ClickAndAnswer(Ok(sheet)), "");
    });
    EXPECT_TRUE(ok);
    // The value of the entry is stored, not its position: "User defined size" has the value 4 but
    // stands at index 5 of the list.
    EXPECT_EQ(s.zBrowser.uiSize, 4u);
    EXPECT_EQ(s.zBrowser.uiWidth, 1366u);
    // Kept and stored although Chromium runs neither.
    EXPECT_EQ(s.zBrowser.bEnableJava, 0);
    EXPECT_EQ(s.zBrowser.bEnableActiveX, 0);
    EXPECT_EQ(s.zBrowser.bLoadLazy, 0);
}

TEST_F(OptionsSheet, BrowseStartsAtTheTypedFolderAndPutsTheChosenOneInTheEdit) {
    // Both folders must exist beforehand: one for the chooser to start in, the other to be chosen.
    std::filesystem::create_directories(dir.file("start/chosen"));
    bool ok = Run([&](CXH_Sheet* sheet) {
        QWidget* page = sheet->GetPages()[kOutput];
        auto* folder = ControlOf<QLineEdit>(page, "&File save folder: ");
        folder->setText(QString::fromStdString(dir.file("start")));
        QString title, started;
        // Set up before the click, because click() comes back only after the chooser is closed. By
        // then `title` and `started` are filled and can be compared.
        WhenModal<QFileDialog>([&](QFileDialog* chooser) {
            title = chooser->windowTitle();
            started = chooser->directory().absolutePath();
            TypeNameAndAccept(chooser, QString::fromStdString(dir.file("start/chosen")));
        });
        WithText<QPushButton>(page, "&Browse")->click();
        EXPECT_EQ(title, "Please choose a folder path:");
        EXPECT_EQ(started.toStdString(), dir.file("start"));
        // The name was typed without a separator at its end; the edit shows the folder with one.
        EXPECT_EQ(folder->text().toStdString(), dir.file("start/chosen/"));
        EXPECT_EQ(ClickAndAnswer(Ok(sheet)), "");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(XH_Utf16ToUtf8(s.zOutput.tcaFolder), dir.file("start/chosen/"));
}

TEST_F(OptionsSheet, PagePageStoresItsSettingsAndShowsThemAgain) {
    // One cookie as a line of seven fields parted by tabs. OK reads the files named on this page,
    // so they have to be there and be readable.
    dir.write("cookies.txt", "example.org\tFALSE\t/\tFALSE\t0\tsid\tabc\n");
    dir.write("user.css", "body { margin: 0 }");
    const QString cookies = QString::fromStdString(dir.file("cookies.txt"));
    const QString css = QString::fromStdString(dir.file("user.css"));
    auto fill = [&](CXH_Sheet* sheet) {
        QWidget* page = Visit(sheet, kPage);
        ControlOf<QLineEdit>(page, "User &agent:")->setText("Agent/1.0");
        // The empty line and the spaces around the second header must not be stored: two headers
        // are expected, in places 0 and 1.
        ControlOf<QPlainTextEdit>(page, "&Headers:")
            ->setPlainText("X-Api-Key value-env=API_KEY\n\n  X-Other value-file=/k.txt  ");
        ControlOf<QLineEdit>(page, "&Cookies file:")->setText(cookies);
        ControlOf<QLineEdit>(page, "&Style sheet (CSS):")->setText(css);
        ControlOf<QLineEdit>(page, "H&ide elements:")->setText("#cmp, .chat");
        ControlOf<QLineEdit>(page, "Remo&ve elements:")->setText("footer");
        Choose(ControlOf<QComboBox>(page, "Scal&e:"), "2x");
        Choose(ControlOf<QComboBox>(page, "Colour sche&me:"), "Dark");
        Choose(ControlOf<QComboBox>(page, "Me&dia:"), "Print");
        EXPECT_EQ(ClickAndAnswer(Ok(sheet)), "");
    };
    ASSERT_TRUE(Run(fill));
    EXPECT_EQ(XH_U8(s.zPage.tcaUserAgent), "Agent/1.0");
    EXPECT_EQ(XH_U8(s.zPage.tcaHeader[0]), "X-Api-Key value-env=API_KEY");
    EXPECT_EQ(XH_U8(s.zPage.tcaHeader[1]), "X-Other value-file=/k.txt");
    // An empty text marks the first unused place, so the blank line did not take one up.
    EXPECT_EQ(s.zPage.tcaHeader[2][0], 0);
    EXPECT_EQ(XH_U8(s.zPage.tcaCookieFile), cookies.toStdString());
    EXPECT_EQ(XH_U8(s.zPage.tcaStyleFile), css.toStdString());
    EXPECT_EQ(XH_U8(s.zPage.tcaHide), "#cmp, .chat");
    EXPECT_EQ(XH_U8(s.zPage.tcaRemove), "footer");
    // The scale is stored in percent: "2x" becomes 200.
    EXPECT_EQ(s.zPage.uiScale, 200u);
    EXPECT_EQ(s.zPage.uiColorScheme, 2u);
    EXPECT_EQ(s.zPage.uiMedia, 1u);

    // Opened again, the page shows what it stored.
    XHSTRU_SETTINGS stored = s;
    ASSERT_TRUE(Run([&](CXH_Sheet* sheet) {
        QWidget* page = Visit(sheet, kPage);
        // The lines are put together from the stored headers, not from the text as typed, so the
        // blank line and the outer spaces are gone.
        EXPECT_EQ(ControlOf<QPlainTextEdit>(page, "&Headers:")->toPlainText(),
                  "X-Api-Key value-env=API_KEY\nX-Other value-file=/k.txt");
        EXPECT_EQ(ControlOf<QLineEdit>(page, "H&ide elements:")->text(), "#cmp, .chat");
        EXPECT_EQ(ControlOf<QComboBox>(page, "Scal&e:")->currentText(), "2x");
        EXPECT_EQ(ControlOf<QComboBox>(page, "Me&dia:")->currentText(), "Print");
        EXPECT_EQ(ClickAndAnswer(Ok(sheet)), "");
    }));
    // Opening the page and pressing OK without a change must write back the same bytes, or
    // settings would drift each time the sheet is used.
    EXPECT_EQ(std::memcmp(&s.zPage, &stored.zPage, sizeof s.zPage), 0);
}

TEST_F(OptionsSheet, PagePageKeepsNoHeaderValueAndChecksItsFiles) {
    // The first two cases give a value in place of a reference, once after a colon and once after
    // a space, and each has its own message. The third has nine headers, one more than fits. The
    // last names a file that does not exist.
    struct Case {
        const char* headers;
        const char* cookies;
        const char* message;  // its start
    } cases[] = {
        {"X-Api-Key: s3cr3t-77", "",
         "The settings never keep a header's value. Give the environment variable "
         "(value-env=VARIABLE) or the file (value-file=PATH) that holds it."},
        {"X-Api-Key s3cr3t-77", "",
         "Each header is its name followed by value-env=VARIABLE or value-file=PATH."},
        {"A value-env=A\nB value-env=B\nC value-env=C\nD value-env=D\nE value-env=E\n"
         "F value-env=F\nG value-env=G\nH value-env=H\nI value-env=I",
         "", "At most 8 headers."},
        {"", "missing.txt", "The page settings cannot be used:\n\ncannot read the cookies file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        XHSTRU_SETTINGS before = s;
        bool ok = Run([&](CXH_Sheet* sheet) {
            QWidget* page = Visit(sheet, kPage);
            ControlOf<QPlainTextEdit>(page, "&Headers:")->setPlainText(c.headers);
            // Without this test an empty name would turn into the path of the temporary folder
            // itself, and the header cases could fail over the cookies file.
            if (*c.cookies) {
                ControlOf<QLineEdit>(page, "&Cookies file:")
                    ->setText(QString::fromStdString(dir.file(c.cookies)));
            }
            const QString said = ClickAndAnswer(Ok(sheet));
            // Only the start is compared, since the message about a file may go on with details
            // that depend on the path or the system.
            EXPECT_TRUE(said.startsWith(c.message)) << said.toStdString();
            // A refused value must not be repeated in the message either, where it could be read
            // from the screen or copied.
            EXPECT_FALSE(said.contains("s3cr3t-77"));
            EXPECT_EQ(sheet->GetActivePage(), page);
            sheet->reject();
        });
        EXPECT_FALSE(ok);
        // Neither the refused header nor the file name may be left in `s`, not even in part.
        EXPECT_TRUE(Same(s, before));
    }
}
