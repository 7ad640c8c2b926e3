#include "ui/set_page.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/text.h"
#include "app/translate.h"
#include "engine/page_setup.h"
#include "ui/option_controls.h"

namespace {

QString Text(const char16_t* buffer) {
    return QString::fromStdU16String(buffer);
}

void Store(char16_t* buffer, size_t size, const QString& text) {
    XH_StrCopy(buffer, size, text.trimmed().toStdU16String());
}

}  // namespace

CXH_SetPage::CXH_SetPage(const XHSTRU_SETTINGS* settings, QWidget* parent)
    : CXH_PropertyPage(parent), m_pSettings(settings) {
    QGridLayout* grid = MakeGroup(XH_Tr("Page"), QStringLiteral(":/options/page.svg"));
    int row = 0;

    auto* agentLabel = new QLabel(XH_Tr("User &agent:"));
    m_pUserAgent = new QLineEdit;
    m_pUserAgent->setMaxLength(XH_MAX_PATH - 1);
    m_pUserAgent->setPlaceholderText(XH_Tr("The browser's own"));
    agentLabel->setBuddy(m_pUserAgent);
    grid->addWidget(agentLabel, row, 1);
    grid->addWidget(m_pUserAgent, row++, 2, 1, 2);

    auto* headersLabel = new QLabel(XH_Tr("&Headers:"));
    m_pHeaders = new QPlainTextEdit;
    m_pHeaders->setTabChangesFocus(true);
    m_pHeaders->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pHeaders->setPlaceholderText(QStringLiteral("X-Api-Key value-env=API_KEY"));
    m_pHeaders->setFixedHeight(m_pHeaders->fontMetrics().lineSpacing() * 3 + 12);
    headersLabel->setBuddy(m_pHeaders);
    grid->addWidget(headersLabel, row, 1, Qt::AlignTop);
    grid->addWidget(m_pHeaders, row++, 2, 1, 2);
    auto* headersHint = new QLabel(
        XH_FillIn(XH_Tr("One header per line: its name, then %s or %s. The value itself is never "
                        "kept in the settings."),
                  {QStringLiteral("value-env=VARIABLE"), QStringLiteral("value-file=PATH")}));
    headersHint->setWordWrap(true);
    headersHint->setEnabled(false);
    grid->addWidget(headersHint, row++, 2, 1, 2);

    const QString anyFile = XH_Tr("All files (*)");
    m_pCookieFile = AddFileRow(grid, row++, XH_Tr("&Cookies file:"),
                               XH_Tr("Cookie files (*.txt)") + QStringLiteral(";;") + anyFile);
    m_pStyleFile = AddFileRow(grid, row++, XH_Tr("&Style sheet (CSS):"),
                              XH_Tr("Style sheets (*.css)") + QStringLiteral(";;") + anyFile);
    m_pScriptFile = AddFileRow(grid, row++, XH_Tr("Sc&ript:"),
                               XH_Tr("Scripts (*.js)") + QStringLiteral(";;") + anyFile);

    auto* hideLabel = new QLabel(XH_Tr("H&ide elements:"));
    m_pHide = new QLineEdit;
    m_pHide->setMaxLength(XH_MAX_SELECTOR_TEXT - 1);
    m_pHide->setPlaceholderText(XH_Tr("CSS selectors, separated by commas"));
    hideLabel->setBuddy(m_pHide);
    grid->addWidget(hideLabel, row, 1);
    grid->addWidget(m_pHide, row++, 2, 1, 2);
    m_pHideFile = AddFileRow(grid, row++, XH_Tr("Hide &list file:"), anyFile);

    auto* removeLabel = new QLabel(XH_Tr("Remo&ve elements:"));
    m_pRemove = new QLineEdit;
    m_pRemove->setMaxLength(XH_MAX_SELECTOR_TEXT - 1);
    m_pRemove->setPlaceholderText(XH_Tr("CSS selectors, separated by commas"));
    removeLabel->setBuddy(m_pRemove);
    grid->addWidget(removeLabel, row, 1);
    grid->addWidget(m_pRemove, row++, 2, 1, 2);
    m_pRemoveFile = AddFileRow(grid, row++, XH_Tr("Rem&ove list file:"), anyFile);

    // The three choices of the drawing share one row.
    auto* scaleLabel = new QLabel(XH_Tr("Scal&e:"));
    m_pScale = new QComboBox;
    auto* schemeLabel = new QLabel(XH_Tr("Colour sche&me:"));
    m_pColorScheme = new QComboBox;
    auto* mediaLabel = new QLabel(XH_Tr("Me&dia:"));
    m_pMedia = new QComboBox;
    scaleLabel->setBuddy(m_pScale);
    schemeLabel->setBuddy(m_pColorScheme);
    mediaLabel->setBuddy(m_pMedia);
    auto* drawing = new QHBoxLayout;
    drawing->addWidget(m_pScale);
    drawing->addSpacing(12);
    drawing->addWidget(schemeLabel);
    drawing->addWidget(m_pColorScheme);
    drawing->addSpacing(12);
    drawing->addWidget(mediaLabel);
    drawing->addWidget(m_pMedia);
    drawing->addStretch(1);
    grid->addWidget(scaleLabel, row, 1);
    grid->addLayout(drawing, row++, 2, 1, 2);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(2, 1);

    XH_FillChoices(m_pScale, XH_ScaleChoices());
    XH_FillChoices(m_pColorScheme, XH_ColorSchemeChoices());
    XH_FillChoices(m_pMedia, XH_MediaChoices());
}

QLineEdit* CXH_SetPage::AddFileRow(QGridLayout* grid, int row, const QString& label,
                                   const QString& filter) {
    auto* caption = new QLabel(label);
    auto* edit = new QLineEdit;
    edit->setMaxLength(XH_MAX_PATH - 1);
    edit->setMinimumWidth(300);
    caption->setBuddy(edit);
    auto* browse = new QPushButton(QStringLiteral("..."));
    browse->setToolTip(XH_Tr("Choose a file"));
    browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);
    grid->addWidget(caption, row, 1);
    grid->addWidget(edit, row, 2);
    grid->addWidget(browse, row, 3);
    const QString title = QString(label).remove(QLatin1Char('&')).remove(QLatin1Char(':'));
    connect(browse, &QPushButton::clicked, this, [this, edit, title, filter] {
        QString file = QFileDialog::getOpenFileName(this, title, edit->text(), filter);
        if (!file.isEmpty()) {
            edit->setText(file);
        }
    });
    return edit;
}

void CXH_SetPage::OnInitDialog() {
    m_zPage = m_pSettings->zPage;
    m_pUserAgent->setText(Text(m_zPage.tcaUserAgent));
    QStringList headers;
    for (const auto& header : m_zPage.tcaHeader) {
        if (header[0] != 0) {
            headers.append(Text(header));
        }
    }
    m_pHeaders->setPlainText(headers.join(QLatin1Char('\n')));
    m_pCookieFile->setText(Text(m_zPage.tcaCookieFile));
    m_pStyleFile->setText(Text(m_zPage.tcaStyleFile));
    m_pScriptFile->setText(Text(m_zPage.tcaScriptFile));
    m_pHide->setText(Text(m_zPage.tcaHide));
    m_pRemove->setText(Text(m_zPage.tcaRemove));
    m_pHideFile->setText(Text(m_zPage.tcaHideFile));
    m_pRemoveFile->setText(Text(m_zPage.tcaRemoveFile));
    // A value the lists do not offer shows the page drawn as it would be.
    XH_SelectChoice(m_pScale, static_cast<int32_t>(XH_PageScale(m_zPage.uiScale) * 100 + 0.5));
    XH_SelectChoice(m_pColorScheme, static_cast<int32_t>(m_zPage.uiColorScheme));
    if (m_pColorScheme->currentIndex() < 0) {
        m_pColorScheme->setCurrentIndex(0);
    }
    XH_SelectChoice(m_pMedia, static_cast<int32_t>(m_zPage.uiMedia));
    if (m_pMedia->currentIndex() < 0) {
        m_pMedia->setCurrentIndex(0);
    }
}

bool CXH_SetPage::ValidateAndStore() {
    XHSTRU_PAGE_SETTINGS page = m_zPage;
    Store(page.tcaUserAgent, XH_MAX_PATH, m_pUserAgent->text());
    Store(page.tcaCookieFile, XH_MAX_PATH, m_pCookieFile->text());
    Store(page.tcaStyleFile, XH_MAX_PATH, m_pStyleFile->text());
    Store(page.tcaScriptFile, XH_MAX_PATH, m_pScriptFile->text());
    Store(page.tcaHide, XH_MAX_SELECTOR_TEXT, m_pHide->text());
    Store(page.tcaRemove, XH_MAX_SELECTOR_TEXT, m_pRemove->text());
    Store(page.tcaHideFile, XH_MAX_PATH, m_pHideFile->text());
    Store(page.tcaRemoveFile, XH_MAX_PATH, m_pRemoveFile->text());
    page.uiScale = static_cast<uint32_t>(XH_SelectedChoice(m_pScale, 100));
    page.uiColorScheme =
        static_cast<uint32_t>(XH_SelectedChoice(m_pColorScheme, XH_COLOR_SCHEME_PAGE));
    page.uiMedia = static_cast<uint32_t>(XH_SelectedChoice(m_pMedia, XH_MEDIA_SCREEN));
    QString message;
    if (!XH_StorePageHeaders(m_pHeaders->toPlainText(), &page, &message)) {
        ShowError(message, m_pHeaders);
        return false;
    }
    if (!XH_CheckPageFiles(page, &message)) {
        ShowError(message, nullptr);
        return false;
    }
    m_zPage = page;
    return true;
}
