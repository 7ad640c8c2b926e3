// The options page "Output": where images go and how they are named.
#pragma once

#include "settings/settings.h"
#include "ui/property_sheet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CXH_SetOutput : public CXH_PropertyPage {
public:
    explicit CXH_SetOutput(const XHSTRU_SETTINGS* settings, QWidget* parent = nullptr);

    bool ValidateAndStore() override;

    // Copies the page's values into the settings. The counter of the
    // numbering rule is copied only when "Reset" set it: the scheduler may
    // have advanced it while the sheet was open, and an older value would
    // make the next runs repeat names already given (and, with overwriting
    // on, replace their images).
    void CopyBack(XHSTRU_SETTINGS* settings) const;

protected:
    void OnInitDialog() override;

private:
    uint32_t SelectedRule() const;
    void RefreshExample();
    void Browse();
    void Reset();

    const XHSTRU_SETTINGS* m_pSettings;
    XHSTRU_OUTPUT_SETTINGS m_zOutput{};
    bool m_bNumberReset = false;

    QLineEdit* m_pFolder;
    QPushButton* m_pBrowse;
    QCheckBox* m_pOpenFolder;
    QComboBox* m_pNameRule;
    QPushButton* m_pReset;
    QLabel* m_pExample;
    QCheckBox* m_pOverwrite;
    QCheckBox* m_pOpenFile;
};
