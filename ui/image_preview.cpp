#include "ui/image_preview.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QRunnable>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/translate.h"
#include "imaging/image_formats.h"

namespace {

// Tall captures are shown scaled to the pane's width; a picture taller than
// this is made narrower instead, which keeps the memory of the preview small.
constexpr int kMaxPreviewHeight = 16384;
// A capture may be as large as 30000 pixels on a side at three times the
// density; its decoded rows must fit under the readers' allocation limit.
constexpr int kReaderLimitMB = 2048;
// A resize reads the picture again for the new width once the user stops.
constexpr int kResizeDelayMs = 250;

QString FormatCount(int64_t n) {
    return QLocale().toString(static_cast<qlonglong>(n));
}

}  // namespace

XHSTRU_PREVIEW_SUBJECT XH_PreviewSubject(const XHSTRU_CONVERT_ITEM* task) {
    XHSTRU_PREVIEW_SUBJECT subject;
    if (!task) {
        return subject;
    }
    // A worker writes tcpSaveFile only while its task is Processing; once the
    // status reads Completed the name belongs to this thread again.
    if (task->uiStatus != XHSTATUS_COMPLETED || task->tcpSaveFile.empty()) {
        subject.uiKind = XH_PREVIEW_NOT_COMPLETED;
        return subject;
    }
    subject.uiKind = XH_PREVIEW_FILE;
    subject.tcpFile = task->tcpSaveFile;
    return subject;
}

XHSTRU_PREVIEW_IMAGE XH_LoadPreviewImage(const QString& file, int width, int maxHeight) {
    XHSTRU_PREVIEW_IMAGE out;
    const QFileInfo info(file);
    if (!info.isFile()) {
        return out;
    }
    out.lBytes = info.size();
    const uint32_t format = XH_ImageFormatOfFile(file.toStdU16String());
    if (format == XH_FORMAT_WMF || format == XH_FORMAT_EMF) {
        out.uiResult = XH_PREVIEW_NO_READER;
        return out;
    }
    out.uiResult = XH_PREVIEW_UNREADABLE;
    // The content decides the decoder, not the name: a file renamed by hand
    // still shows.
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty() && width > 0 && maxHeight > 0) {
        out.pixelSize = size;
        double scale = std::min(1.0, static_cast<double>(width) / size.width());
        scale = std::min(scale, static_cast<double>(maxHeight) / size.height());
        const QSize scaled(std::max(1, static_cast<int>(std::lround(size.width() * scale))),
                           std::max(1, static_cast<int>(std::lround(size.height() * scale))));
        // Readers that can (JPEG) decode straight at the smaller size; the
        // others decode whole and are scaled by the reader afterwards.
        if (scaled != size) {
            reader.setScaledSize(scaled);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return out;
    }
    if (!out.pixelSize.isValid()) {
        out.pixelSize = image.size();
    }
    out.image = std::move(image);
    out.uiResult = XH_PREVIEW_SHOWN;
    return out;
}

QString XH_PreviewSizeText(const XHSTRU_PREVIEW_IMAGE& image) {
    if (image.lBytes < 0) {
        return QString();
    }
    if (!image.pixelSize.isValid()) {
        return XH_Format(XH_Tr("%s bytes"), {FormatCount(image.lBytes)});
    }
    return XH_Format(XH_Tr("%s x %s pixels, %s bytes"),
                     {FormatCount(image.pixelSize.width()), FormatCount(image.pixelSize.height()),
                      FormatCount(image.lBytes)});
}

CXH_PreviewCanvas::CXH_PreviewCanvas(QWidget* parent) : QWidget(parent) {}

void CXH_PreviewCanvas::SetImage(const QImage& image) {
    m_image = image;
    resize(sizeHint());
    update();
}

QSize CXH_PreviewCanvas::sizeHint() const {
    if (m_image.isNull()) {
        return QSize(0, 0);
    }
    return (QSizeF(m_image.size()) / m_image.devicePixelRatio()).toSize();
}

void CXH_PreviewCanvas::paintEvent(QPaintEvent* event) {
    if (m_image.isNull()) {
        return;
    }
    QPainter painter(this);
    const QRect exposed = event->rect() & rect();
    const qreal ratio = m_image.devicePixelRatio();
    const QRectF source(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio);
    painter.drawImage(QRectF(exposed), m_image, source);
}

CXH_ImagePreview::CXH_ImagePreview(QWidget* parent) : QWidget(parent) {
    QImageReader::setAllocationLimit(std::max(QImageReader::allocationLimit(), kReaderLimitMB));
    m_pool.setMaxThreadCount(1);

    m_pCanvas = new CXH_PreviewCanvas;
    m_pScroll = new QScrollArea(this);
    m_pScroll->setWidget(m_pCanvas);
    m_pScroll->setWidgetResizable(false);
    m_pScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pScroll->setBackgroundRole(QPalette::Mid);

    m_pMessage = new QLabel(this);
    m_pMessage->setAlignment(Qt::AlignCenter);
    m_pMessage->setWordWrap(true);
    m_pMessage->setMargin(8);
    m_pName = new QLabel(this);
    m_pName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pSize = new QLabel(this);
    m_pSize->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(m_pScroll, 1);
    layout->addWidget(m_pMessage, 1);
    layout->addWidget(m_pName);
    layout->addWidget(m_pSize);
    setMinimumWidth(120);

    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(kResizeDelayMs);
    connect(&m_resizeTimer, &QTimer::timeout, this, [this] {
        if (m_subject.uiKind == XH_PREVIEW_FILE && !m_pCanvas->GetImage().isNull() &&
            TargetWidth() != m_iLoadedWidth) {
            StartLoad();
        }
    });
    ShowMessage(XH_Tr("No task is selected."));
}

CXH_ImagePreview::~CXH_ImagePreview() {
    // Results posted after this are removed with the object.
    ++m_uiGeneration;
    m_pool.waitForDone();
}

void CXH_ImagePreview::ShowTask(const XHSTRU_CONVERT_ITEM* task) {
    XHSTRU_PREVIEW_SUBJECT subject = XH_PreviewSubject(task);
    if (m_bSubjectSet && subject == m_subject) {
        return;
    }
    m_bSubjectSet = true;
    m_subject = std::move(subject);
    ++m_uiGeneration;  // whatever is being read now is for another row
    m_pCanvas->SetImage(QImage());
    m_pName->clear();
    m_pName->setToolTip(QString());
    switch (m_subject.uiKind) {
        case XH_PREVIEW_NO_TASK:
            ShowMessage(XH_Tr("No task is selected."));
            return;
        case XH_PREVIEW_NOT_COMPLETED:
            ShowMessage(XH_Tr("The image is shown here once the task is completed."));
            return;
        default:
            break;
    }
    const QString file = QString::fromStdU16String(m_subject.tcpFile);
    m_pName->setText(QFileInfo(file).fileName());
    m_pName->setToolTip(file);
    StartLoad();
}

void CXH_ImagePreview::StartLoad() {
    if (!isVisible()) {
        // A hidden pane reads nothing; it reads when it is shown.
        m_bPending = true;
        return;
    }
    m_bPending = false;
    const uint64_t generation = ++m_uiGeneration;
    const int width = TargetWidth();
    const QString file = QString::fromStdU16String(m_subject.tcpFile);
    m_iLoadedWidth = width;
    if (m_pCanvas->GetImage().isNull()) {
        ShowMessage(XH_Tr("Reading the image..."));
    }
    ++m_nReads;
    m_pool.start(QRunnable::create([this, generation, width, file] {
        XHSTRU_PREVIEW_IMAGE result;
        if (generation == m_uiGeneration) {
            result = XH_LoadPreviewImage(file, width, kMaxPreviewHeight);
        }
        QMetaObject::invokeMethod(
            this, [this, generation, result] { OnLoaded(generation, result); },
            Qt::QueuedConnection);
    }));
}

void CXH_ImagePreview::OnLoaded(uint64_t generation, const XHSTRU_PREVIEW_IMAGE& result) {
    --m_nReads;
    if (generation != m_uiGeneration) {
        return;
    }
    const QString sizeText = XH_PreviewSizeText(result);
    switch (result.uiResult) {
        case XH_PREVIEW_SHOWN: {
            QImage image = result.image;
            image.setDevicePixelRatio(devicePixelRatioF());
            m_pCanvas->SetImage(image);
            m_pMessage->hide();
            m_pScroll->show();
            m_pSize->setText(sizeText);
            break;
        }
        case XH_PREVIEW_MISSING:
            ShowMessage(XH_Tr("The image file cannot be found."));
            break;
        case XH_PREVIEW_NO_READER:
            ShowMessage(XH_Tr("No preview is available for this format."), sizeText);
            break;
        default:
            ShowMessage(XH_Tr("The image file cannot be read."), sizeText);
            break;
    }
}

void CXH_ImagePreview::ShowMessage(const QString& message, const QString& sizeText) {
    m_pCanvas->SetImage(QImage());
    m_pScroll->hide();
    m_pMessage->setText(message);
    m_pMessage->show();
    m_pSize->setText(sizeText);
}

QString CXH_ImagePreview::GetMessage() const {
    return m_pMessage->isHidden() ? QString() : m_pMessage->text();
}

QString CXH_ImagePreview::GetSizeText() const {
    return m_pSize->text();
}

int CXH_ImagePreview::TargetWidth() const {
    // The scroll bar takes its width whether or not the picture needs it.
    const int scrollBar = m_pScroll->verticalScrollBar()->sizeHint().width();
    const int width = std::max(1, this->width() - scrollBar - 2 * m_pScroll->frameWidth());
    return static_cast<int>(std::lround(width * devicePixelRatioF()));
}

void CXH_ImagePreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_bPending) {
        StartLoad();
    }
}

void CXH_ImagePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_subject.uiKind == XH_PREVIEW_FILE) {
        m_resizeTimer.start();
    }
}
