// The About box: the program's icon and name, "Version %s" with the version
// text of the current language, and the browser that renders the pages with
// its version.
#pragma once

#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* GetVersionLabel() const { return m_pVersion; }
    QLabel* GetBrowserLabel() const { return m_pBrowser; }

private:
    QLabel* m_pVersion;
    QLabel* m_pBrowser;
};
