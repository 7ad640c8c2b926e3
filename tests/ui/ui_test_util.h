// Helpers of the window tests. Driving modal windows: a modal window blocks
// the test in its own event loop, so the test hands over what to do once it
// is open. Also the settings a main window under test starts with, and its
// rows.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/text.h"
#include "settings/settings.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"

// Runs `drive` with the next modal window of type T once it is open. Call it
// before the call that opens (and blocks in) the window.
template <typename T>
void WhenModal(std::function<void(T*)> drive) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        if (T* window = dynamic_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            drive(window);
        }
    });
    poll->start();
}

// Clicks a button that may raise a message box; the box is answered with
// its first button. Returns the box's text, or the empty text when none came.
inline QString ClickAndAnswer(QAbstractButton* button) {
    QString seen;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&seen] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = box->text();
            box->buttons().first()->click();
        }
    });
    watch.start();
    button->click();
    return seen;
}

// The control a label names: the label with this exact text, and its buddy.
template <typename T>
T* ControlOf(QWidget* parent, const QString& label) {
    for (QLabel* l : parent->findChildren<QLabel*>()) {
        if (l->text() == label) {
            return qobject_cast<T*>(l->buddy());
        }
    }
    return nullptr;
}

// The first child of type T with this text (buttons, check boxes, labels).
template <typename T>
T* WithText(QWidget* parent, const QString& text) {
    for (T* w : parent->findChildren<T*>()) {
        if (w->text() == text) {
            return w;
        }
    }
    return nullptr;
}

// Runs `act`, answering every message box it raises with the first of
// `buttons` that the box has (a box with none of them fails the test);
// returns the boxes' texts.
inline QStringList AnswerBoxes(const std::function<void()>& act, const QStringList& buttons) {
    QStringList seen;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen << box->text();
            for (const QString& button : buttons) {
                if (QAbstractButton* b = WithText<QAbstractButton>(box, button)) {
                    b->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button " << buttons.join(',').toStdString();
            box->buttons().first()->click();
        }
    });
    watch.start();
    act();
    return seen;
}

// Types the name into the file dialog's name field as a user does, and
// accepts the dialog. While that field has the focus, the dialog keeps the
// text typed there instead of selecting its initial file once it has read
// the folder, which would replace the name.
inline void TypeNameAndAccept(QFileDialog* dialog, const QString& name) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    dialog->activateWindow();
    edit->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000))
        << "the name field did not get the focus";
    edit->setText(name);
    QTest::qWait(100);
    EXPECT_EQ(edit->text().toStdString(), name.toStdString());
    QMetaObject::invokeMethod(dialog, "accept");
}

// Chooses the file in the next file dialog, or cancels it for an empty name.
inline void ChooseFile(const std::string& file) {
    WhenModal<QFileDialog>([file](QFileDialog* dialog) {
        if (file.empty()) {
            dialog->reject();
            return;
        }
        TypeNameAndAccept(dialog, QString::fromStdString(file));
    });
}

// The settings a main window under test starts with: the usual columns, a
// small image, pages added to start at once and written to the folder's
// "out/". The configuration file, where the window restores and saves its
// task list, is in the folder too; the test sets it back to none when done.
inline void PrepareWindowSettings(XHSTRU_SETTINGS& s, const TempDir& dir) {
    std::memset(&s, 0, sizeof s);
    s.uiFlags = 3;
    s.bStartNow = 1;
    s.iaColWidth[0] = 300, s.iaColWidth[1] = 80, s.iaColWidth[2] = 150;
    XH_StrCopy(s.zOutput.tcaFolder, 260, dir.u16("out/"));
    std::filesystem::create_directories(dir.file("out"));
    s.zImage = {4, 0, 320, 240, 1, 0};
    s.zBrowser = {0, 800, 600, 60, 1, 1, 1, 1};
    s.zConvert = {2, 0, XH_SETTLE_FIXED};
    XH_SetConfigFilePath(dir.u16("config.ini"));
}

// Puts a task into the window as a restored list brings it: straight into the
// task array and a row of the list.
inline XHSTRU_CONVERT_ITEM* AddRow(CPageloomDlg& window, const std::u16string& url, uint32_t status,
                                   const std::u16string& saveFile = u"") {
    auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
    task->tcpURL = url;
    task->uiStatus = status;
    task->tcpSaveFile = saveFile;
    XHSTRU_CONVERT_ITEM* record = window.GetTaskItems().Append(std::move(task));
    window.InsertTaskRow(record);
    return record;
}

// The tasks' texts in the order the list shows them.
inline std::vector<std::u16string> RowUrls(const CPageloomDlg& window) {
    std::vector<std::u16string> urls;
    for (XHSTRU_CONVERT_ITEM* task : window.GetRows()) {
        urls.push_back(task->tcpURL);
    }
    return urls;
}
