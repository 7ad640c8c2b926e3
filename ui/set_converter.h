// The options page "Converter": how many pages are converted at once, the
// pause between a page's loading and its capture, and how a page settles
// after its load.
#pragma once

#include "settings/settings.h"
#include "ui/property_sheet.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

class CXH_SetConverter : public CXH_PropertyPage {
public:
    explicit CXH_SetConverter(const XHSTRU_SETTINGS* settings, QWidget* parent = nullptr);

    bool ValidateAndStore() override;
    const XHSTRU_CONVERT_SETTINGS& GetValues() const { return m_zConvert; }

protected:
    void OnInitDialog() override;

private:
    const XHSTRU_SETTINGS* m_pSettings;
    XHSTRU_CONVERT_SETTINGS m_zConvert{};

    QSpinBox* m_pThreads;
    QLineEdit* m_pDelay;
    QComboBox* m_pSettle;
};
