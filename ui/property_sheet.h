// A tabbed dialog of pages that are checked together when the user confirms.
//
// Each page fills its controls the first time it is shown and remembers that
// it was; only pages that were shown are checked and copied back, so a page
// the user never opened cannot block OK or change anything.
#pragma once

#include <QDialog>
#include <QWidget>
#include <vector>

class QDialogButtonBox;
class QGridLayout;
class QTabWidget;

class CXH_PropertyPage : public QWidget {
public:
    explicit CXH_PropertyPage(QWidget* parent = nullptr);

    // Set once the page has been shown and filled.
    bool IsInitialized() const { return m_bInitialized; }

    // Reads the controls into the page's copy of its settings and checks
    // them; false (after telling the user) keeps the sheet open on this page.
    virtual bool ValidateAndStore();

protected:
    // Fills the page's copy from the settings and the controls from the copy.
    virtual void OnInitDialog() {}

    // Makes this page the sheet's active one, moves the focus to `focus`
    // (when given) and shows the error message.
    void ShowError(const QString& text, QWidget* focus);

    // Lays the page out as one group box with the page's icon at its upper
    // left; the controls go into the returned grid, column 1 onwards.
    QGridLayout* MakeGroup(const QString& title, const QString& icon);

    void showEvent(QShowEvent* event) override;

private:
    bool m_bInitialized = false;
};

class CXH_Sheet : public QDialog {
public:
    explicit CXH_Sheet(const QString& title, QWidget* parent = nullptr);

    // Appends a page under its caption; the sheet's widgets own it (the page
    // list only refers to it).
    void AddPage(CXH_PropertyPage* page, const QString& caption);
    const std::vector<CXH_PropertyPage*>& GetPages() const { return m_pages; }

    void SetActivePage(CXH_PropertyPage* page);
    CXH_PropertyPage* GetActivePage() const;

    // OK: the shown pages are checked in order; the first that fails becomes
    // the active page and the sheet stays open.
    void accept() override;

private:
    QTabWidget* m_pTabs;
    QDialogButtonBox* m_pButtons;
    std::vector<CXH_PropertyPage*> m_pages;
};
