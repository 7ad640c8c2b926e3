// Adding tasks: Add URL(s), Add File(s), dropped addresses, pages and lists,
// and the duplicate question that every way of adding goes through.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QStringList>

#include "app/translate.h"
#include "engine/task_inputs.h"
#include "ui/add_url_dialog.h"
#include "ui/main_window.h"
#include "ui/same_ask_dialog.h"
#include "ui/string_table.h"
#include "ui/task_drop.h"

XHSTRU_CONVERT_ITEM* CPageloomDlg::AddOrAskTask(XHSTRU_CONFLICT_STATE& conflict,
                                                std::u16string_view text, uint32_t kind,
                                                uint32_t status) {
    XHSTRU_CONVERT_ITEM* task = m_tasks.AddOrAskTask(
        conflict, text, kind, status,
        [this](uint32_t askKind, const std::u16string& existing, XHSTRU_CONFLICT_STATE& state) {
            AskAboutDuplicate(askKind, existing, state);
        });
    if (task) {
        InsertTaskRow(task);
    }
    return task;
}

void CPageloomDlg::AskAboutDuplicate(uint32_t kind, const std::u16string& existing,
                                     XHSTRU_CONFLICT_STATE& conflict) {
    CXH_SameAsk dialog(kind, existing, this);
    dialog.exec();
    conflict.uiAnswer = dialog.GetAnswer();
    conflict.bApplyToAll = dialog.IsApplyToAll();
}

void CPageloomDlg::AddOrAskTasks(const std::vector<XHSTRU_NEW_TASK>& tasks) {
    // The new tasks get their rows in one insertion at the end; a question
    // about a duplicate first shows the rows added before it.
    std::vector<XHSTRU_CONVERT_ITEM*> added;
    auto ask = [this, &added](uint32_t kind, const std::u16string& existing,
                              XHSTRU_CONFLICT_STATE& state) {
        InsertTaskRows(added);
        added.clear();
        AskAboutDuplicate(kind, existing, state);
    };
    XHSTRU_CONFLICT_STATE conflict;
    for (const XHSTRU_NEW_TASK& task : tasks) {
        if (XHSTRU_CONVERT_ITEM* record =
                m_tasks.AddOrAskTask(conflict, task.tcpText, task.uiKind, task.uiStatus, ask)) {
            added.push_back(record);
        }
        if (conflict.uiAnswer == XH_ANSWER_CANCEL) {
            break;
        }
    }
    InsertTaskRows(added);
    RefreshStatusLine();
    // The first rows of an empty list make Save List, Select All and Invert
    // Selection available at once, not only at the next click on a row; a
    // replaced task's new status counts for the selected rows too.
    m_pModel->RowsChanged(SelectedRanges());
    UpdateCommandStates();
    NoteCurrentTask();
    emit taskListChanged();
}

void CPageloomDlg::OnAddURLs() {
    CXH_AddURL dialog(&m_pSettings->bStartNow, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const uint32_t status = m_pSettings->bStartNow ? XHSTATUS_WAITING : XHSTATUS_READY;
    AddOrAskTasks(XH_NewTasks(dialog.GetLines(), XH_KIND_URL, status));
}

void CPageloomDlg::OnAddFiles() {
    // Every page type a task converts, saved pages as .mhtml as well as .mht.
    QStringList patterns;
    for (const char16_t* extension : XH_PAGE_EXTENSIONS) {
        patterns << u'*' + QString::fromStdU16String(extension);
    }
    const QString filter = XH_Tr("Local Files") + QStringLiteral(" (") + patterns.join(u' ') + u')';
    const QStringList files =
        QFileDialog::getOpenFileNames(this, XH_LoadString(XH_IDS_ADD_FILES), QString(), filter);
    if (files.isEmpty()) {
        return;
    }
    std::vector<std::u16string> paths;
    for (const QString& file : files) {
        paths.push_back(file.toStdU16String());
    }
    AddOrAskTasks(XH_NewTasks(paths, XH_KIND_FILE, XHSTATUS_WAITING));
}

void CPageloomDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && !XH_TasksFromDrop(*event->mimeData(), true).empty()) {
        event->acceptProposedAction();
    }
}

void CPageloomDlg::dropEvent(QDropEvent* event) {
    const std::vector<XHSTRU_NEW_TASK> tasks =
        XH_TasksFromDrop(*event->mimeData(), m_pSettings->bStartNow != 0);
    if (tasks.empty()) {
        return;
    }
    event->acceptProposedAction();
    AddOrAskTasks(tasks);
}
