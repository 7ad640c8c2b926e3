#include "ui/set_browser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/translate.h"
#include "ui/browser_name.h"
#include "ui/option_controls.h"

CXH_SetBrowser::CXH_SetBrowser(const XHSTRU_SETTINGS* settings, QWidget* parent)
    : CXH_PropertyPage(parent), m_pSettings(settings) {
    QGridLayout* grid = MakeGroup(XH_Tr("Chromium"), QStringLiteral(":/options/browser.svg"));
    m_pEngine = new QLabel;
    m_pEngine->setWordWrap(true);
    auto* sizeLabel = new QLabel(XH_Tr("Browser &size: "));
    m_pSize = new QComboBox;
    m_pWidthLabel = new QLabel(XH_Tr("Browser &width:"));
    m_pWidth = XH_NewNumberEdit();
    m_pWidthUnit = new QLabel(XH_Tr("pixels"));
    m_pHeightLabel = new QLabel(XH_Tr("Browser &height:"));
    m_pHeight = XH_NewNumberEdit();
    m_pHeightUnit = new QLabel(XH_Tr("pixels"));
    auto* timeoutLabel = new QLabel(XH_Tr("Timeout:"));
    m_pTimeout = XH_NewNumberEdit();
    auto* timeoutUnit = new QLabel(XH_Tr("seconds"));
    m_pEnableJS = new QCheckBox(XH_Tr("Enable Java&Script"));
    m_pEnableJava = new QCheckBox(XH_Tr("Enable &Java"));
    m_pEnableActiveX = new QCheckBox(XH_Tr("Enable &ActiveX"));
    // Both settings are kept and stored, so a configuration shared with
    // other installations keeps them, but Chromium runs neither.
    auto* noEffect =
        new QLabel(XH_Tr("Chromium runs no Java and no ActiveX: these two have no effect."));
    noEffect->setEnabled(false);
    m_pLoadLazy = new QCheckBox(XH_Tr("&Load images and frames that appear when scrolled to"));
    sizeLabel->setBuddy(m_pSize);
    m_pWidthLabel->setBuddy(m_pWidth);
    m_pHeightLabel->setBuddy(m_pHeight);
    timeoutLabel->setBuddy(m_pTimeout);

    grid->addWidget(m_pEngine, 0, 1, 1, 3);
    grid->addWidget(sizeLabel, 1, 1);
    grid->addWidget(m_pSize, 1, 2, 1, 2);
    grid->addWidget(m_pWidthLabel, 2, 1);
    grid->addWidget(m_pWidth, 2, 2);
    grid->addWidget(m_pWidthUnit, 2, 3);
    grid->addWidget(m_pHeightLabel, 3, 1);
    grid->addWidget(m_pHeight, 3, 2);
    grid->addWidget(m_pHeightUnit, 3, 3);
    grid->addWidget(timeoutLabel, 4, 1);
    grid->addWidget(m_pTimeout, 4, 2);
    grid->addWidget(timeoutUnit, 4, 3);
    grid->addWidget(m_pEnableJS, 5, 1, 1, 3);
    grid->addWidget(m_pEnableJava, 6, 1, 1, 3);
    grid->addWidget(m_pEnableActiveX, 7, 1, 1, 3);
    grid->addWidget(noEffect, 8, 1, 1, 3);
    grid->addWidget(m_pLoadLazy, 9, 1, 1, 3);
    grid->setRowStretch(10, 1);
    grid->setColumnStretch(3, 1);

    XH_FillChoices(m_pSize, XH_BrowserSizeChoices());
    connect(m_pSize, &QComboBox::currentIndexChanged, this, &CXH_SetBrowser::RefreshStates);
}

void CXH_SetBrowser::OnInitDialog() {
    m_zBrowser = m_pSettings->zBrowser;
    XH_ShowBrowserName(this, [this](const QString& name) {
        m_pEngine->setText(XH_Tr("Rastermill gets snapshot images rendered by %s")
                               .replace(QStringLiteral("%s"), name));
    });
    XH_SelectChoice(m_pSize, static_cast<int32_t>(m_zBrowser.uiSize));
    XH_SetNumber(m_pWidth, m_zBrowser.uiWidth);
    XH_SetNumber(m_pHeight, m_zBrowser.uiHeight);
    XH_SetNumber(m_pTimeout, m_zBrowser.uiTimeout);
    m_pEnableJS->setChecked(m_zBrowser.bEnableJS != 0);
    m_pEnableJava->setChecked(m_zBrowser.bEnableJava != 0);
    m_pEnableActiveX->setChecked(m_zBrowser.bEnableActiveX != 0);
    m_pLoadLazy->setChecked(m_zBrowser.bLoadLazy != 0);
    RefreshStates();
}

void CXH_SetBrowser::RefreshStates() {
    bool editable = XH_IsBrowserSizeEditable(
        static_cast<uint32_t>(XH_SelectedChoice(m_pSize, static_cast<int32_t>(m_zBrowser.uiSize))));
    for (QWidget* w : {static_cast<QWidget*>(m_pWidthLabel), static_cast<QWidget*>(m_pWidth),
                       static_cast<QWidget*>(m_pWidthUnit), static_cast<QWidget*>(m_pHeightLabel),
                       static_cast<QWidget*>(m_pHeight), static_cast<QWidget*>(m_pHeightUnit)}) {
        w->setEnabled(editable);
    }
}

bool CXH_SetBrowser::ValidateAndStore() {
    m_zBrowser.uiSize =
        static_cast<uint32_t>(XH_SelectedChoice(m_pSize, static_cast<int32_t>(m_zBrowser.uiSize)));
    m_zBrowser.bEnableJS = m_pEnableJS->isChecked() ? 1 : 0;
    m_zBrowser.bEnableJava = m_pEnableJava->isChecked() ? 1 : 0;
    m_zBrowser.bEnableActiveX = m_pEnableActiveX->isChecked() ? 1 : 0;
    m_zBrowser.bLoadLazy = m_pLoadLazy->isChecked() ? 1 : 0;
    m_zBrowser.uiWidth = XH_ReadNumber(m_pWidth->text());
    m_zBrowser.uiHeight = XH_ReadNumber(m_pHeight->text());
    if (!XH_IsNumberInRange(m_pWidth->text(), 1, XH_MAX_SIZE_SETTING) ||
        !XH_IsNumberInRange(m_pHeight->text(), 1, XH_MAX_SIZE_SETTING)) {
        ShowError(XH_Tr("Please enter an integer between 1 and 10000."), nullptr);
        return false;
    }
    m_zBrowser.uiTimeout = XH_ReadNumber(m_pTimeout->text());
    return true;
}
