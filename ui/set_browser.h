// The options page "Browser": the size of the browser a page is rendered in,
// the time-out, and what pages may run.
#pragma once

#include "settings/settings.h"
#include "ui/property_sheet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class CXH_SetBrowser : public CXH_PropertyPage {
public:
    explicit CXH_SetBrowser(const XHSTRU_SETTINGS* settings, QWidget* parent = nullptr);

    bool ValidateAndStore() override;
    const XHSTRU_BROWSER_SETTINGS& GetValues() const { return m_zBrowser; }

protected:
    void OnInitDialog() override;

private:
    void RefreshStates();

    const XHSTRU_SETTINGS* m_pSettings;
    XHSTRU_BROWSER_SETTINGS m_zBrowser{};

    QLabel* m_pEngine;
    QComboBox* m_pSize;
    QLabel* m_pWidthLabel;
    QLineEdit* m_pWidth;
    QLabel* m_pWidthUnit;
    QLabel* m_pHeightLabel;
    QLineEdit* m_pHeight;
    QLabel* m_pHeightUnit;
    QLineEdit* m_pTimeout;
    QCheckBox* m_pEnableJS;
    QCheckBox* m_pEnableJava;
    QCheckBox* m_pEnableActiveX;
    QCheckBox* m_pLoadLazy;
};
