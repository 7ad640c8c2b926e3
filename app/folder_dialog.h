// The folder chooser: a file dialog that shows folders only, with the
// prompt as its title and, under the list, the folder chosen so far.
// User-interface thread only.
#pragma once

#include <QString>

class QFileDialog;
class QLabel;
class QWidget;

// The status text of a folder: its first 40 characters followed by "..."
// when it is longer than that.
QString XH_FolderStatusText(const QString& folder);

class CFolderDialog {
public:
    // An empty prompt gives "Please choose a destination path:".
    CFolderDialog(const QString& startFolder, QWidget* owner, const QString& prompt = QString());
    CFolderDialog(const CFolderDialog&) = delete;
    CFolderDialog& operator=(const CFolderDialog&) = delete;

    // Shows the dialog; 1 when a folder was confirmed, 2 otherwise.
    int DoModal();
    // The confirmed folder (or, while the dialog is open, the one selected
    // last), ending with "/"; the starting folder until then.
    const QString& GetFolderPath() const { return m_folder; }

private:
    void OnSelectionChanged(const QString& path);

    QString m_startFolder;
    QString m_folder;
    QString m_prompt;
    QWidget* m_owner;
    QLabel* m_status = nullptr;  // while the dialog is open
};
