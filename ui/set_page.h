// The options page "Page": what the runs add to the pages they load (user
// agent, headers, cookies, a style sheet and a script of the user's own,
// elements to hide or remove) and how the pages are drawn (scale, colour
// scheme, media).
#pragma once

#include "settings/settings.h"
#include "ui/property_sheet.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

class CXH_SetPage : public CXH_PropertyPage {
public:
    explicit CXH_SetPage(const XHSTRU_SETTINGS* settings, QWidget* parent = nullptr);

    bool ValidateAndStore() override;
    const XHSTRU_PAGE_SETTINGS& GetValues() const { return m_zPage; }

protected:
    void OnInitDialog() override;

private:
    // A file edit with its button, which chooses an existing file.
    QLineEdit* AddFileRow(class QGridLayout* grid, int row, const QString& label,
                          const QString& filter);

    const XHSTRU_SETTINGS* m_pSettings;
    XHSTRU_PAGE_SETTINGS m_zPage{};

    QLineEdit* m_pUserAgent;
    QPlainTextEdit* m_pHeaders;
    QLineEdit* m_pCookieFile;
    QLineEdit* m_pStyleFile;
    QLineEdit* m_pScriptFile;
    QLineEdit* m_pHide;
    QLineEdit* m_pRemove;
    QLineEdit* m_pHideFile;
    QLineEdit* m_pRemoveFile;
    QComboBox* m_pScale;
    QComboBox* m_pColorScheme;
    QComboBox* m_pMedia;
};
