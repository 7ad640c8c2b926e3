// The preview pane: reading the image files the program writes, the pane
// in the main window following the current row, its View entry kept in the
// configuration file, and a tall image read while the window keeps working.
#include "ui/image_preview.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSplitter>
#include <QTest>
#include <QTreeView>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "imaging/saver.h"
#include "settings/ini_file.h"
#include "support/temp_dir.h"
#include "ui/command_ids.h"
#include "ui/main_window.h"
#include "ui/ui_test_util.h"

namespace {

// Writes a capture of width x height pixels whose corners differ through the
// program's own saver, in the format the name's extension gives.
void SaveCapture(const std::u16string& file, int32_t width, int32_t height) {
    XHSTRU_SAVE_REQUEST request;
    XH_HBITMAP capture = XH_CreateDIBSection(width, height, 32);
    ASSERT_NE(capture, nullptr);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = XH_BitmapRow(capture, y);
        for (int32_t x = 0; x < width; ++x) {
            row[4 * x + 0] = static_cast<uint8_t>(x * 255 / width);
            row[4 * x + 1] = static_cast<uint8_t>(y * 255 / height);
            row[4 * x + 2] = 200;
            row[4 * x + 3] = 255;
        }
    }
    request.pCapture.reset(capture);
    request.lFullWidth = width;
    request.lFullHeight = height;
    request.tcpSaveFile = file;
    request.uiFormat = XH_ImageFormatOfFile(file);
    ASSERT_EQ(XHAPI_SaveImage(&request), XH_SAVE_OK) << XH_U8(file);
}

// The start of the pane's line of sizes for an image of w x h pixels; the
// numbers are written as the desktop's locale writes them.
QString Pixels(int w, int h) {
    return QString("%1 x %2 pixels, ").arg(QLocale().toString(w), QLocale().toString(h));
}

}  // namespace

TEST(ImagePreview, ReadsEveryFormatTheProgramWritesAndSaysWhyWhenItCannot) {
    TempDir dir;
    for (const char* name : {"a.bmp", "a.gif", "a.jpg", "a.png", "a.tif", "a.wmf", "a.emf"}) {
        SaveCapture(dir.u16(name), 40, 20);
    }
    dir.write("broken.png", "\x89PNG\r\n\x1a\n not really");
    dir.write("named-wrong.jpg", dir.read("a.png"));
    struct Case {
        const char* name;
        uint32_t result;
        QSize image;  // asked for 10 pixels across
    } cases[] = {
        {"a.bmp", XH_PREVIEW_SHOWN, {10, 5}},      {"a.gif", XH_PREVIEW_SHOWN, {10, 5}},
        {"a.jpg", XH_PREVIEW_SHOWN, {10, 5}},      {"a.png", XH_PREVIEW_SHOWN, {10, 5}},
        {"a.tif", XH_PREVIEW_SHOWN, {10, 5}},      {"named-wrong.jpg", XH_PREVIEW_SHOWN, {10, 5}},
        {"a.wmf", XH_PREVIEW_NO_READER, {}},       {"a.emf", XH_PREVIEW_NO_READER, {}},
        {"broken.png", XH_PREVIEW_UNREADABLE, {}}, {"missing.png", XH_PREVIEW_MISSING, {}},
    };
    for (const Case& c : cases) {
        const QString file = QString::fromStdString(dir.file(c.name));
        const XHSTRU_PREVIEW_IMAGE got = XH_LoadPreviewImage(file, 10, 1000);
        EXPECT_EQ(got.uiResult, c.result) << c.name;
        EXPECT_EQ(got.image.isNull() ? QSize() : got.image.size(), c.image) << c.name;
        const bool exists = std::filesystem::exists(dir.file(c.name));
        EXPECT_EQ(got.lBytes,
                  exists ? static_cast<int64_t>(std::filesystem::file_size(dir.file(c.name))) : -1)
            << c.name;
        if (c.result == XH_PREVIEW_SHOWN) {
            EXPECT_EQ(got.pixelSize, QSize(40, 20)) << c.name;
        }
    }

    // Never larger than the image, and a tall one is kept under the height
    // asked for by becoming narrower.
    const QString png = QString::fromStdString(dir.file("a.png"));
    EXPECT_EQ(XH_LoadPreviewImage(png, 400, 1000).image.size(), QSize(40, 20));
    EXPECT_EQ(XH_LoadPreviewImage(png, 400, 10).image.size(), QSize(20, 10));

    XHSTRU_PREVIEW_IMAGE sizes;
    sizes.lBytes = 2345;
    EXPECT_EQ(XH_PreviewSizeText(sizes), QLocale().toString(2345) + " bytes");
    sizes.pixelSize = QSize(1024, 30000);
    EXPECT_EQ(XH_PreviewSizeText(sizes), Pixels(1024, 30000) + QLocale().toString(2345) + " bytes");
    sizes.lBytes = -1;
    EXPECT_EQ(XH_PreviewSizeText(sizes), QString());
}

namespace {

class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override { PrepareWindowSettings(s, dir); }
    void TearDown() override {
        window.reset();
        XH_SetConfigFilePath(u"");
    }

    void Open() {
        window = std::make_unique<CPageloomDlg>(&s);
        window->GetTimer().stop();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    CXH_ImagePreview* Pane() const { return window->GetPreview(); }
    QAction* Toggle() const { return window->GetMenuAction(XH_CMD_VIEW_PREVIEW); }

    void Select(int row) {
        QTreeView* list = window->GetTaskList();
        list->setCurrentIndex(list->model()->index(row, 0));
    }

    // Waits for the pane to finish reading; true when it did.
    bool WaitLoaded() {
        return QTest::qWaitFor([this] { return !Pane()->IsReading(); }, 60000);
    }

    TempDir dir;
    XHSTRU_SETTINGS s;
    std::unique_ptr<CPageloomDlg> window;
};

}  // namespace

TEST_F(PreviewWindow, ViewEntryShowsAndHidesThePaneAndTheConfigurationKeepsIt) {
    Open();
    EXPECT_TRUE(Pane()->isHidden()) << "hidden on a first start";
    ASSERT_TRUE(Toggle()->isCheckable());
    EXPECT_FALSE(Toggle()->isChecked());

    // A hidden pane reads nothing; shown, it reads the current row's image.
    SaveCapture(dir.u16("page.png"), 60, 90);
    AddRow(*window, u"http://example.com/", XHSTATUS_COMPLETED, dir.u16("page.png"));
    Select(0);
    EXPECT_FALSE(Pane()->IsReading());

    Toggle()->trigger();
    EXPECT_TRUE(Pane()->isVisible());
    EXPECT_TRUE(Toggle()->isChecked());
    EXPECT_EQ(s.zView.bPreview, 1);
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(Pane()->GetImage().size(), QSize(60, 90));
    // The user drags the divider; the pane's new width is kept.
    auto* splitter = qobject_cast<QSplitter*>(Pane()->parentWidget());
    ASSERT_NE(splitter, nullptr);
    const QList<int> sizes = splitter->sizes();
    splitter->setSizes({sizes[0] + sizes[1] - 230, 230});
    emit splitter->splitterMoved(sizes[0] + sizes[1] - 230, 1);
    EXPECT_EQ(s.zView.iPreviewWidth, 230);

    // Written to the configuration file and read back by the next start.
    ExchangeSettings(&s, XH_DIRECTION_SAVE);
    window.reset();
    XHSTRU_SETTINGS loaded;
    std::memset(&loaded, 0, sizeof loaded);
    ExchangeSettings(&loaded, XH_DIRECTION_LOAD);
    EXPECT_EQ(loaded.zView.bPreview, 1);
    EXPECT_EQ(loaded.zView.iPreviewWidth, 230);
    s.zView = loaded.zView;
    Open();
    EXPECT_TRUE(Pane()->isVisible());
    EXPECT_TRUE(Toggle()->isChecked());
    EXPECT_NEAR(Pane()->width(), 230, 2);

    Toggle()->trigger();
    EXPECT_TRUE(Pane()->isHidden());
    EXPECT_FALSE(Toggle()->isChecked());
    EXPECT_EQ(s.zView.bPreview, 0);
}

TEST_F(PreviewWindow, OnlyACompletedRowWithItsFileShowsAPicture) {
    s.zView = {1, 260};
    Open();
    const std::u16string png = dir.u16("page.png");
    SaveCapture(png, 300, 900);
    EXPECT_EQ(Pane()->GetMessage(), "No task is selected.");

    const uint32_t notCompleted[] = {XHSTATUS_READY, XHSTATUS_WAITING, XHSTATUS_PROCESSING,
                                     XHSTATUS_TIMEOUT, XHSTATUS_FAILED};
    for (uint32_t status : notCompleted) {
        AddRow(*window, u"http://example.com/" + XH_Utf8ToUtf16(std::to_string(status)), status,
               png);
    }
    AddRow(*window, u"http://example.com/gone", XHSTATUS_COMPLETED, dir.u16("gone.png"));
    XHSTRU_CONVERT_ITEM* done =
        AddRow(*window, u"http://example.com/done", XHSTATUS_COMPLETED, png);

    for (int row = 0; row < static_cast<int>(std::size(notCompleted)); ++row) {
        Select(row);
        EXPECT_FALSE(Pane()->IsReading()) << "status " << notCompleted[row];
        EXPECT_EQ(Pane()->GetMessage(), "The image is shown here once the task is completed.")
            << "status " << notCompleted[row];
        EXPECT_TRUE(Pane()->GetImage().isNull());
        EXPECT_EQ(Pane()->GetSizeText(), "");
    }

    Select(5);
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(Pane()->GetMessage(), "The image file cannot be found.");
    EXPECT_TRUE(Pane()->GetImage().isNull());

    Select(6);
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(Pane()->GetMessage(), "");
    EXPECT_FALSE(Pane()->GetImage().isNull());
    EXPECT_TRUE(Pane()->GetSizeText().startsWith(Pixels(300, 900)))
        << Pane()->GetSizeText().toStdString();

    // The row is converted again: while it waits there is nothing to show,
    // and the new file shows once the scheduler's pass sees the run
    // completed, with the row still the current one.
    window->OnCommand(XH_CMD_START_AGAIN);
    ASSERT_EQ(done->uiStatus, XHSTATUS_WAITING);
    EXPECT_TRUE(Pane()->GetImage().isNull());
    EXPECT_EQ(Pane()->GetMessage(), "The image is shown here once the task is completed.");
    SaveCapture(png, 200, 100);
    done->uiStatus = XHSTATUS_COMPLETED;
    // No other row may be waiting or processing, or the pass would start
    // real runs for them.
    for (XHSTRU_CONVERT_ITEM* task : window->GetRows()) {
        if (task->uiStatus == XHSTATUS_WAITING || task->uiStatus == XHSTATUS_PROCESSING) {
            task->uiStatus = XHSTATUS_FAILED;
        }
    }
    window->OnTimer();
    ASSERT_TRUE(WaitLoaded());
    EXPECT_TRUE(Pane()->GetSizeText().startsWith(Pixels(200, 100)));

    // No row at all.
    window->GetTaskList()->clearSelection();
    ASSERT_EQ(window->CurrentTask(), nullptr);
    EXPECT_EQ(Pane()->GetMessage(), "No task is selected.");
    EXPECT_TRUE(Pane()->GetImage().isNull());
}

TEST_F(PreviewWindow, ATallImageIsReadWhileTheWindowKeepsAnsweringAndAnOlderReadNeverWins) {
    s.zView = {1, 300};
    Open();
    // A page of 1024 x 30000 pixels, as tall as a capture gets, with bands
    // so that it does not compress to nothing.
    const std::string tall = dir.file("tall.png");
    {
        QImage image(1024, 30000, QImage::Format_RGB32);
        QPainter painter(&image);
        for (int y = 0; y < image.height(); y += 100) {
            painter.fillRect(0, y, image.width(), 100, QColor::fromHsv(y / 100 % 360, 160, 220));
            painter.drawLine(0, y, image.width(), y + 99);
        }
        painter.end();
        ASSERT_TRUE(image.save(QString::fromStdString(tall)));
    }
    SaveCapture(dir.u16("small.png"), 120, 80);
    AddRow(*window, u"http://example.com/tall", XHSTATUS_COMPLETED, XH_Utf8ToUtf16(tall));
    AddRow(*window, u"http://example.com/small", XHSTATUS_COMPLETED, dir.u16("small.png"));

    // While the file is read, the window's own timers go on.
    int ticksWhileLoading = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (Pane()->IsReading()) {
            ++ticksWhileLoading;
        }
    });
    ticker.start();
    Select(0);
    EXPECT_TRUE(Pane()->IsReading()) << "the selection returned before the file was read";
    EXPECT_EQ(Pane()->GetMessage(), "Reading the image...");
    ASSERT_TRUE(WaitLoaded());
    ticker.stop();
    EXPECT_GT(ticksWhileLoading, 0);
    EXPECT_TRUE(Pane()->GetSizeText().startsWith(Pixels(1024, 30000)))
        << Pane()->GetSizeText().toStdString();
    const QImage shown = Pane()->GetImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(shown.width(), std::lround(Pane()->width() * shown.devicePixelRatio()));
    EXPECT_NEAR(static_cast<double>(shown.height()) / shown.width(), 30000.0 / 1024, 0.1);

    // The user moves on while the tall file is read: to a row with nothing
    // to show, then to the small image. The tall picture, read after the
    // user left its row, never appears.
    AddRow(*window, u"http://example.com/ready", XHSTATUS_READY);
    Select(1);
    ASSERT_TRUE(WaitLoaded());
    Select(0);
    Select(2);
    ASSERT_TRUE(WaitLoaded());
    EXPECT_TRUE(Pane()->GetImage().isNull());
    EXPECT_EQ(Pane()->GetMessage(), "The image is shown here once the task is completed.");
    Select(0);
    Select(1);
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(Pane()->GetImage().size(), QSize(120, 80));
    EXPECT_TRUE(Pane()->GetSizeText().startsWith(Pixels(120, 80)));
}
