// How long the main window stays busy for each command on a long task list.
//
//   bench_window ROWS
//
// Restores a saved list of ROWS tasks at start-up, then runs the commands a
// user runs on it, each as the user starts it (menu command, dialog, question
// answered), and prints one line per command: its name, a tab, and the
// milliseconds from the user's click until the window has handled every
// event the command left (the list's new layout included). That is the time
// the window cannot answer. Runs on Qt's offscreen platform unless another
// is set. It uses only what the window has offered for long, so that
// window-bench.sh can build it against an earlier version of the window too.
#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/text.h"
#include "engine/task_list_file.h"
#include "settings/settings.h"
#include "ui/add_url_dialog.h"
#include "ui/command_ids.h"
#include "ui/main_window.h"
#include "ui/task_list_files.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lets the window handle what a command left: posted events, the list's
// delayed layout (a zero timer) and the repaint.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void Report(const char* name, Clock::time_point start) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%s\t%.1f\n", name, ms);
    std::fflush(stdout);
}

// Runs `drive` with the next modal window of type T once it is open.
template <typename T>
void WhenModal(std::function<void(T*)> drive) {
    auto* poll = new QTimer;
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        if (T* window = dynamic_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            drive(window);
        }
    });
    poll->start();
}

QPushButton* ButtonOf(QWidget* parent, const QString& text) {
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Deletes the selected rows as the user does: Delete, then Yes. The time
// starts with the answer.
void DeleteSelected(CPageloomDlg& window, const char* name) {
    Clock::time_point start;
    WhenModal<QMessageBox>([&start](QMessageBox* box) {
        start = Clock::now();
        ButtonOf(box, QStringLiteral("&Yes"))->click();
    });
    window.OnCommand(XH_CMD_DELETE);
    Settle();
    Report(name, start);
}

std::vector<std::u16string> Addresses(const char* kind, size_t count) {
    std::vector<std::u16string> lines;
    lines.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        lines.push_back(XH_Utf8ToUtf16("http://" + std::string(kind) + ".example/page/" +
                                       std::to_string(i * 7919 % count)));
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: bench_window ROWS\n");
        return 2;
    }
    const size_t rows = static_cast<size_t>(std::atoi(argv[1]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QApplication app(argc, argv);
    const std::u16string folder = dir.path().toStdU16String() + u"/";

    XHSTRU_SETTINGS s;
    std::memset(&s, 0, sizeof s);
    s.uiFlags = 1;
    s.iaColWidth[0] = 300, s.iaColWidth[1] = 80, s.iaColWidth[2] = 150;
    XH_StrCopy(s.zOutput.tcaFolder, 260, folder + u"out/");
    s.zImage = {4, 0, 320, 240, 1, 0};
    s.zBrowser = {0, 800, 600, 60, 1, 1, 1, 1};
    s.zConvert = {3, 0, XH_SETTLE_FIXED};
    XH_SetConfigFilePath(folder + u"config.ini");

    // The saved list: most tasks converted, every tenth still Ready, in the
    // order they were added; sorted again by the first column at start-up.
    {
        std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> saved;
        const std::vector<std::u16string> urls = Addresses("saved", rows);
        for (size_t i = 0; i < rows; ++i) {
            auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
            task->tcpURL = urls[i];
            if (i % 10 == 0) {
                task->uiStatus = XHSTATUS_READY;
            } else {
                task->uiStatus = XHSTATUS_COMPLETED;
                task->tcpSaveFile = folder + u"out/" + XH_Utf8ToUtf16(std::to_string(i)) + u".png";
            }
            saved.push_back(std::move(task));
        }
        if (!SaveTaskItems(saved)) {
            std::fprintf(stderr, "cannot write the configuration file\n");
            return 1;
        }
    }

    // What of the start-up is reading the configuration file alone.
    Clock::time_point start = Clock::now();
    if (LoadTaskItems().size() != rows) {
        std::fprintf(stderr, "the saved list did not come back whole\n");
        return 1;
    }
    Report("start-up: reading the saved list only", start);

    start = Clock::now();
    auto window = std::make_unique<CPageloomDlg>(&s);
    // Passes run only where the benchmark makes them: a real run would
    // start a browser.
    window->GetTimer().stop();
    window->resize(900, 600);
    window->show();
    Settle();
    Report("start-up restore", start);

    // The first pass after start-up shows every restored status.
    start = Clock::now();
    window->OnTimer();
    Settle();
    Report("first pass after start-up", start);

    // Conversion going on: three rows processing (their text animates) and
    // three other rows finishing in each pass, spread over the list; the
    // slowest of ten passes.
    {
        const auto shown = window->GetRows();
        double slowest = 0;
        size_t next = 0;
        for (int pass = 0; pass < 10; ++pass) {
            for (int i = 0; i < 6; ++i, next += 1) {
                XHSTRU_CONVERT_ITEM* task = shown[(next * 2654435761u) % shown.size()];
                if (i < 3) {
                    task->uiStatus = XHSTATUS_PROCESSING;
                    task->uiShownStatus = XHSTATUS_PROCESSING;
                } else {
                    task->uiStatus = XHSTATUS_COMPLETED;
                    task->uiShownStatus = XHSTATUS_READY;
                }
            }
            const Clock::time_point passStart = Clock::now();
            window->OnTimer();
            Settle();
            slowest = std::max(
                slowest,
                std::chrono::duration<double, std::milli>(Clock::now() - passStart).count());
        }
        // The rows left as Processing have no run behind them.
        for (XHSTRU_CONVERT_ITEM* task : shown) {
            if (task->uiStatus == XHSTATUS_PROCESSING) {
                task->uiStatus = XHSTATUS_READY;
            }
        }
        std::printf("pass during conversion (slowest of 10)\t%.1f\n", slowest);
        std::fflush(stdout);
    }

    start = Clock::now();
    window->SortTaskList(XH_COLUMN_STATUS);
    Settle();
    Report("sort by Status", start);

    start = Clock::now();
    window->SortTaskList(XH_COLUMN_URL);
    Settle();
    Report("sort by URL/HTML File", start);

    start = Clock::now();
    window->OnCommand(XH_CMD_SELECT_ALL);
    Settle();
    Report("Select All", start);

    start = Clock::now();
    window->OnCommand(XH_CMD_INVERT_SELECTION);
    Settle();
    Report("Invert Selection (all selected)", start);

    // Every other row of the first thousand selected, then inverted.
    {
        QAbstractItemView* list = window->GetTaskList();
        QItemSelection selection;
        for (int row = 0; row < 2000 && row < static_cast<int>(rows); row += 2) {
            selection.select(list->model()->index(row, 0),
                             list->model()->index(row, XH_COLUMN_COUNT - 1));
        }
        list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        Settle();
        start = Clock::now();
        window->OnCommand(XH_CMD_INVERT_SELECTION);
        Settle();
        Report("Invert Selection (1,000 scattered rows)", start);
        list->clearSelection();
        Settle();
    }

    // Add URL(s): 10,000 new addresses pasted, OK pressed.
    {
        QString text;
        for (const std::u16string& line : Addresses("added", 10000)) {
            text += QString::fromStdU16String(line) + u'\n';
        }
        WhenModal<CXH_AddURL>([&start, text](CXH_AddURL* dialog) {
            dialog->findChild<QPlainTextEdit*>()->setPlainText(text);
            start = Clock::now();
            ButtonOf(dialog, QStringLiteral("OK"))->click();
        });
        window->OnCommand(XH_CMD_ADD_URLS);
        Settle();
        Report("Add URL(s) of 10,000 lines", start);
    }

    // Load List: a list file of 10,000 new addresses chosen and opened.
    {
        const std::u16string list = folder + u"pages.urllist";
        XH_WriteURLListFile(list, Addresses("listed", 10000));
        WhenModal<QFileDialog>([&start, list](QFileDialog* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QString::fromStdU16String(list));
            start = Clock::now();
            QMetaObject::invokeMethod(dialog, "accept");
        });
        window->OnCommand(XH_CMD_LOAD_LIST);
        Settle();
        Report("Load List of 10,000 lines", start);
    }

    // The newest 10,000 rows (the loaded list, at the bottom) selected and
    // deleted, then all.
    {
        QAbstractItemView* list = window->GetTaskList();
        const int count = list->model()->rowCount();
        const QItemSelection newest(list->model()->index(count - 10000, 0),
                                    list->model()->index(count - 1, XH_COLUMN_COUNT - 1));
        list->selectionModel()->select(newest, QItemSelectionModel::ClearAndSelect);
        Settle();
        DeleteSelected(*window, "delete the newest 10,000");
        window->OnCommand(XH_CMD_SELECT_ALL);
        Settle();
        DeleteSelected(*window, "delete all");
    }
    if (!window->GetRows().empty()) {
        std::fprintf(stderr, "rows left after deleting all: %zu\n", window->GetRows().size());
        return 1;
    }
    window.reset();
    XH_SetConfigFilePath(u"");
    return 0;
}
