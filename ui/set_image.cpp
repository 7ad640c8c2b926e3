#include "ui/set_image.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/translate.h"
#include "ui/option_controls.h"

CXH_SetImage::CXH_SetImage(const XHSTRU_SETTINGS* settings, QWidget* parent)
    : CXH_PropertyPage(parent), m_pSettings(settings) {
    QGridLayout* grid = MakeGroup(XH_Tr("Format"), QStringLiteral(":/options/image.svg"));
    auto* formatLabel = new QLabel(XH_Tr("Image &format: "));
    m_pFormat = new QComboBox;
    auto* sizeLabel = new QLabel(XH_Tr("Image &size: "));
    m_pSize = new QComboBox;
    m_pWidthLabel = new QLabel(XH_Tr("Image &width: "));
    m_pWidth = XH_NewNumberEdit();
    m_pWidthUnit = new QLabel(XH_Tr("pixels"));
    m_pHeightLabel = new QLabel(XH_Tr("Image &height: "));
    m_pHeight = XH_NewNumberEdit();
    m_pHeightUnit = new QLabel(XH_Tr("pixels"));
    m_pRatioLabel = new QLabel(XH_Tr("Preserve &ratio:"));
    m_pRatio = new QComboBox;
    auto* timestampLabel = new QLabel(XH_Tr("&Timestamp:"));
    m_pTimestamp = new QComboBox;
    formatLabel->setBuddy(m_pFormat);
    sizeLabel->setBuddy(m_pSize);
    m_pWidthLabel->setBuddy(m_pWidth);
    m_pHeightLabel->setBuddy(m_pHeight);
    m_pRatioLabel->setBuddy(m_pRatio);
    timestampLabel->setBuddy(m_pTimestamp);

    QWidget* rows[][3] = {
        {formatLabel, m_pFormat, nullptr},       {sizeLabel, m_pSize, nullptr},
        {m_pWidthLabel, m_pWidth, m_pWidthUnit}, {m_pHeightLabel, m_pHeight, m_pHeightUnit},
        {m_pRatioLabel, m_pRatio, nullptr},      {timestampLabel, m_pTimestamp, nullptr},
    };
    int row = 0;
    for (auto& r : rows) {
        grid->addWidget(r[0], row, 1);
        if (r[2]) {
            grid->addWidget(r[1], row, 2);
            grid->addWidget(r[2], row, 3);
        } else {
            grid->addWidget(r[1], row, 2, 1, 2);
        }
        ++row;
    }
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(3, 1);

    XH_FillChoices(m_pFormat, XH_FormatChoices());
    XH_FillChoices(m_pSize, XH_ImageSizeChoices());
    XH_FillChoices(m_pRatio, XH_RatioChoices());
    XH_FillChoices(m_pTimestamp, XH_TimestampChoices());
    connect(m_pSize, &QComboBox::currentIndexChanged, this, &CXH_SetImage::RefreshStates);
}

void CXH_SetImage::OnInitDialog() {
    m_zImage = m_pSettings->zImage;
    XH_SelectChoice(m_pFormat, static_cast<int32_t>(m_zImage.uiFormat));
    XH_SelectChoice(m_pSize, static_cast<int32_t>(m_zImage.uiSize));
    XH_SetNumber(m_pWidth, m_zImage.uiWidth);
    XH_SetNumber(m_pHeight, m_zImage.uiHeight);
    XH_SelectChoice(m_pRatio, m_zImage.bIsRatioWidth);
    XH_SelectChoice(m_pTimestamp, m_zImage.lTimestamp);
    RefreshStates();
}

void CXH_SetImage::RefreshStates() {
    uint32_t mode =
        static_cast<uint32_t>(XH_SelectedChoice(m_pSize, static_cast<int32_t>(m_zImage.uiSize)));
    XHSTRU_IMAGE_SIZE_STATES states = XH_ImageSizeStates(mode);
    for (QWidget* w : {static_cast<QWidget*>(m_pWidthLabel), static_cast<QWidget*>(m_pWidth),
                       static_cast<QWidget*>(m_pWidthUnit)}) {
        w->setEnabled(states.bWidth);
    }
    for (QWidget* w : {static_cast<QWidget*>(m_pHeightLabel), static_cast<QWidget*>(m_pHeight),
                       static_cast<QWidget*>(m_pHeightUnit)}) {
        w->setEnabled(states.bHeight);
    }
    m_pRatioLabel->setEnabled(states.bRatio);
    m_pRatio->setEnabled(states.bRatio);
}

bool CXH_SetImage::ValidateAndStore() {
    m_zImage.uiFormat = static_cast<uint32_t>(
        XH_SelectedChoice(m_pFormat, static_cast<int32_t>(m_zImage.uiFormat)));
    m_zImage.uiSize =
        static_cast<uint32_t>(XH_SelectedChoice(m_pSize, static_cast<int32_t>(m_zImage.uiSize)));
    m_zImage.bIsRatioWidth = XH_SelectedChoice(m_pRatio, m_zImage.bIsRatioWidth);
    m_zImage.lTimestamp = XH_SelectedChoice(m_pTimestamp, m_zImage.lTimestamp);
    m_zImage.uiWidth = XH_ReadNumber(m_pWidth->text());
    m_zImage.uiHeight = XH_ReadNumber(m_pHeight->text());
    // Both sides are checked in every size mode: a hidden bad value would
    // come back to bite when the user picks a mode that uses it.
    if (XH_IsNumberInRange(m_pWidth->text(), 1, XH_MAX_SIZE_SETTING) &&
        XH_IsNumberInRange(m_pHeight->text(), 1, XH_MAX_SIZE_SETTING)) {
        return true;
    }
    ShowError(XH_Tr("Please enter an integer between 1 and 10000."), m_pHeight);
    return false;
}
