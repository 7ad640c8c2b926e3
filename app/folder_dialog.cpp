#include "app/folder_dialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include "app/translate.h"

namespace {

QString WithSeparator(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(u'/') && !folder.endsWith(u'\\')) {
        folder += u'/';
    }
    return folder;
}

}  // namespace

QString XH_FolderStatusText(const QString& folder) {
    constexpr qsizetype kShown = 40;
    return folder.size() > kShown ? folder.left(kShown) + QStringLiteral("...") : folder;
}

CFolderDialog::CFolderDialog(const QString& startFolder, QWidget* owner, const QString& prompt)
    : m_startFolder(startFolder),
      m_folder(startFolder),
      m_prompt(prompt.isEmpty() ? XH_Tr("Please choose a destination path:") : prompt),
      m_owner(owner) {}

int CFolderDialog::DoModal() {
    m_folder = m_startFolder;
    // Qt's own dialog on every desktop, because the native ones have no room
    // for the status line.
    QFileDialog dialog(m_owner, m_prompt, m_startFolder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);

    QLabel status(XH_FolderStatusText(m_startFolder), &dialog);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        grid->addWidget(&status, grid->rowCount(), 0, 1, grid->columnCount());
    }
    m_status = &status;
    QObject::connect(&dialog, &QFileDialog::currentChanged,
                     [this](const QString& path) { OnSelectionChanged(path); });

    const bool confirmed = dialog.exec() == QDialog::Accepted;
    m_status = nullptr;
    const QStringList chosen = dialog.selectedFiles();
    if (!confirmed || chosen.isEmpty() || chosen.first().isEmpty()) {
        return 2;
    }
    m_folder = WithSeparator(chosen.first());
    return 1;
}

void CFolderDialog::OnSelectionChanged(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    m_folder = WithSeparator(path);
    if (m_status) {
        m_status->setText(XH_FolderStatusText(m_folder));
    }
}
