// The task list beyond one run of the program: the list restored at start-up
// and saved when the window goes, Save List and Load List, and the Options
// command.
#include <QFileDialog>
#include <algorithm>

#include "app/text.h"
#include "app/translate.h"
#include "engine/output_naming.h"
#include "engine/task_list_file.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/options_command.h"
#include "ui/string_table.h"
#include "ui/task_list_files.h"

namespace {

QString ListFilter() {
    return XH_Tr("URL List Files") + QStringLiteral(" (*.urllist)");
}

// Remembers the last list file; a path the setting cannot hold whole leaves
// it as it was rather than keep a cut one.
void RememberListFile(XHSTRU_SETTINGS* settings, const std::u16string& path) {
    if (path.size() < XH_MAX_PATH) {
        XH_StrCopy(settings->zOutput.tcaListFile, XH_MAX_PATH, path);
    }
}

}  // namespace

void CPageloomDlg::RestoreTaskList() {
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> loaded = LoadTaskItems();
    std::vector<XHSTRU_CONVERT_ITEM*> rows;
    rows.reserve(loaded.size());
    for (std::unique_ptr<XHSTRU_CONVERT_ITEM>& task : loaded) {
        rows.push_back(m_tasks.Append(std::move(task)));
    }
    InsertTaskRows(rows);
}

void CPageloomDlg::SaveTaskList() {
    // The runs the closing stopped end as Ready; they are stored as
    // Processing, as they were when the window closed, so that they run
    // again at the next start. Their workers have ended, so the records are
    // the window's alone; only records still in the list are looked at.
    for (const auto& task : m_tasks.Items()) {
        const bool closedRun =
            std::find(m_closedRuns.begin(), m_closedRuns.end(), task.get()) != m_closedRuns.end();
        if (closedRun && task->uiStatus == XHSTATUS_READY) {
            task->uiStatus = XHSTATUS_PROCESSING;
        }
    }
    m_closedRuns.clear();
    SaveTaskItems(m_tasks.Items());
}

void CPageloomDlg::OnSaveList() {
    QFileDialog dialog(this, XH_Tr("Save List"),
                       QString::fromStdU16String(m_pSettings->zOutput.tcaListFile), ListFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name without extension gets it in the dialog, whose overwrite
    // question then covers the file actually written.
    dialog.setDefaultSuffix(QStringLiteral("urllist"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const std::u16string chosen = dialog.selectedFiles().front().toStdU16String();
    const std::u16string path = XH_ListFileName(chosen);
    RememberListFile(m_pSettings, path);
    // A name with another extension gets ".urllist" after the dialog has
    // asked about it; an existing file of the longer name is asked about
    // here, so no list is replaced unasked.
    if (path != chosen && XH_FileExists(path) &&
        !XH_AskYesNo(this, XH_Format(XH_Tr("%s already exists.\nDo you want to replace it?"),
                                     {QString::fromStdU16String(path)}))) {
        return;
    }
    if (!XH_SaveListFile(path, m_tasks.Items())) {
        XH_ShowError(this, XH_LoadString(XH_IDS_LIST_SAVE_FAILED));
    }
}

void CPageloomDlg::OnLoadList() {
    QFileDialog dialog(this, XH_Tr("Load List"),
                       QString::fromStdU16String(m_pSettings->zOutput.tcaListFile), ListFilter());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const std::u16string path = dialog.selectedFiles().front().toStdU16String();
    RememberListFile(m_pSettings, path);
    // A list that is not text, or is cut inside a character, is refused
    // whole: a part of it, or a garbled line, would become tasks nobody
    // asked for.
    std::vector<std::u16string> lines;
    XHSTRU_LIST_ERROR error;
    if (!ReadURLListFile(path, lines, &error)) {
        XH_ShowError(this, XH_ListFileErrorText(path, error));
        return;
    }
    AddOrAskTasks(XH_NewTasks(lines, XH_KIND_URL, XHSTATUS_READY));
}

void CPageloomDlg::OnOptions() {
    // The settings change in place once the sheet closes with OK; runs
    // already going keep the copies they took when they started.
    XH_RunOptions(this, m_pSettings);
}
