// The preview pane beside the task list: a picture of the current row's
// image file and its size in pixels and bytes.
//
// Captured pages are often tens of thousands of pixels tall, so the file is
// read and scaled on a thread of the pane's own, never on the user-interface
// thread. Each request carries a number; a result whose number is not the
// latest (the user has moved on to another row meanwhile) is dropped.
#pragma once

#include <QImage>
#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>

#include "engine/task_item.h"

class QLabel;

// What the pane shows for a row, decided from the record alone.
enum : uint32_t {
    XH_PREVIEW_NO_TASK = 0,        // no current row
    XH_PREVIEW_NOT_COMPLETED = 1,  // the row has no finished image yet
    XH_PREVIEW_FILE = 2,           // the row's image file is to be read
};

struct XHSTRU_PREVIEW_SUBJECT {
    uint32_t uiKind = XH_PREVIEW_NO_TASK;
    std::u16string tcpFile;  // XH_PREVIEW_FILE only

    bool operator==(const XHSTRU_PREVIEW_SUBJECT&) const = default;
};

// Reads only the fields the user-interface thread may read while a run goes.
XHSTRU_PREVIEW_SUBJECT XH_PreviewSubject(const XHSTRU_CONVERT_ITEM* task);

// How reading an image file for the pane ended.
enum : uint32_t {
    XH_PREVIEW_SHOWN = 0,       // image holds the scaled picture
    XH_PREVIEW_MISSING = 1,     // no such file
    XH_PREVIEW_UNREADABLE = 2,  // the file is there but does not decode
    XH_PREVIEW_NO_READER = 3,   // a metafile: no picture, only its size in bytes
};

struct XHSTRU_PREVIEW_IMAGE {
    uint32_t uiResult = XH_PREVIEW_MISSING;
    QImage image;         // the picture, at most the size asked for
    QSize pixelSize;      // the image's own size; invalid when unknown
    int64_t lBytes = -1;  // the file's size; -1 when it is missing
};

// Reads the file and scales its image to the width given (never larger than
// the image itself), its height following, at most maxHeight pixels. May run
// on any thread; slow for large files.
XHSTRU_PREVIEW_IMAGE XH_LoadPreviewImage(const QString& file, int width, int maxHeight);

// The line under the picture: "1024 x 30000 pixels, 2,345,678 bytes", or
// only the bytes when the image's size is not known; empty when the file is
// missing.
QString XH_PreviewSizeText(const XHSTRU_PREVIEW_IMAGE& image);

// The picture of the pane, drawn at the screen's density; only the part in
// view is painted, so a tall picture scrolls without cost.
class CXH_PreviewCanvas : public QWidget {
    Q_OBJECT
public:
    explicit CXH_PreviewCanvas(QWidget* parent = nullptr);
    void SetImage(const QImage& image);
    const QImage& GetImage() const { return m_image; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

class CXH_ImagePreview : public QWidget {
    Q_OBJECT
public:
    explicit CXH_ImagePreview(QWidget* parent = nullptr);
    // Waits for a read still going; its result is dropped.
    ~CXH_ImagePreview() override;

    // Shows the row's image (nullptr: no row). Calling it again for the same
    // file and status does nothing, so it may run at every refresh of a row.
    void ShowTask(const XHSTRU_CONVERT_ITEM* task);

    // What the pane says now: the message instead of a picture (empty while
    // a picture is shown) and the line of sizes.
    QString GetMessage() const;
    QString GetSizeText() const;
    const QImage& GetImage() const { return m_pCanvas->GetImage(); }
    // True while a read has not ended, also one whose result will be
    // dropped because the pane has moved on.
    bool IsReading() const { return m_nReads > 0; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void StartLoad();
    void OnLoaded(uint64_t generation, const XHSTRU_PREVIEW_IMAGE& result);
    void ShowMessage(const QString& message, const QString& sizeText = QString());
    int TargetWidth() const;

    QScrollArea* m_pScroll;
    CXH_PreviewCanvas* m_pCanvas;
    QLabel* m_pMessage;
    QLabel* m_pName;
    QLabel* m_pSize;
    XHSTRU_PREVIEW_SUBJECT m_subject;
    bool m_bSubjectSet = false;
    // The number of the newest request; a read that starts after a newer
    // request skips its file.
    std::atomic<uint64_t> m_uiGeneration{0};
    int m_nReads = 0;         // reads started whose result has not come back
    int m_iLoadedWidth = 0;   // the width the shown picture was read for
    bool m_bPending = false;  // a read waits for the pane to be shown
    QTimer m_resizeTimer;
    // One reading thread: quick moves through the list read only the last
    // row, the reads asked for on the way skip their files.
    QThreadPool m_pool;
};
