// The options page "Image": format, size and timestamp of the images.
#pragma once

#include "settings/settings.h"
#include "ui/property_sheet.h"

class QComboBox;
class QLabel;
class QLineEdit;

class CXH_SetImage : public CXH_PropertyPage {
public:
    explicit CXH_SetImage(const XHSTRU_SETTINGS* settings, QWidget* parent = nullptr);

    bool ValidateAndStore() override;
    const XHSTRU_IMAGE_SETTINGS& GetValues() const { return m_zImage; }

protected:
    void OnInitDialog() override;

private:
    void RefreshStates();

    const XHSTRU_SETTINGS* m_pSettings;
    XHSTRU_IMAGE_SETTINGS m_zImage{};

    QComboBox* m_pFormat;
    QComboBox* m_pSize;
    QLabel* m_pWidthLabel;
    QLineEdit* m_pWidth;
    QLabel* m_pWidthUnit;
    QLabel* m_pHeightLabel;
    QLineEdit* m_pHeight;
    QLabel* m_pHeightUnit;
    QLabel* m_pRatioLabel;
    QComboBox* m_pRatio;
    QComboBox* m_pTimestamp;
};
