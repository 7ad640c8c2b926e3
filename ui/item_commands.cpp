// The commands on the current row, the selected rows and the output folder.
#include <QTreeView>

#include "app/desktop_shell.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

void CPageloomDlg::OnDelete() {
    XHSTRU_CONVERT_ITEM* current = CurrentTask();
    const std::vector<XH_RowRange> ranges = SelectedRanges();
    if (!current || ranges.empty()) {
        return;
    }
    size_t selected = 0;
    for (const auto& [first, last] : ranges) {
        selected += static_cast<size_t>(last - first + 1);
    }
    if (XH_AskYesNo(this, XH_DeleteQuestion(selected, current->tcpURL))) {
        // The selection goes in one step with the rows it covers, so the
        // selection model has nothing left to carry through the removals.
        // The rows go before their records, so nothing shows a record being
        // freed.
        m_bBulkSelect = true;
        m_pList->selectionModel()->clearSelection();
        const std::vector<XHSTRU_CONVERT_ITEM*> removed = m_pModel->RemoveRows(ranges);
        m_bBulkSelect = false;
        m_tasks.RemoveTasks(removed);
        iCurItem = FirstSelectedRow();
        NoteCurrentTask();
        emit taskListChanged();
    }
    UpdateCommandStates();
    RefreshStatusLine();
}

void CPageloomDlg::OnSelectAll() {
    const int rows = static_cast<int>(GetRows().size());
    if (rows == 0) {
        return;
    }
    const std::vector<bool> before = GetSelection();
    const QItemSelection all(m_pModel->index(0, 0), m_pModel->index(rows - 1, XH_COLUMN_COUNT - 1));
    ApplySelection(all, QItemSelectionModel::ClearAndSelect, before);
}

void CPageloomDlg::OnInvertSelection() {
    const int rows = static_cast<int>(GetRows().size());
    if (rows == 0) {
        return;
    }
    // The rows between the selected ranges, selected in place of them. The
    // selection model could toggle the whole list itself, but it compares
    // every old range with every new one, which for a scattered selection
    // costs the square of the ranges.
    const std::vector<bool> before = GetSelection();
    QItemSelection inverted;
    int next = 0;
    for (const auto& [first, last] : SelectedRanges()) {
        if (first > next) {
            inverted.select(m_pModel->index(next, 0),
                            m_pModel->index(first - 1, XH_COLUMN_COUNT - 1));
        }
        next = last + 1;
    }
    if (next < rows) {
        inverted.select(m_pModel->index(next, 0), m_pModel->index(rows - 1, XH_COLUMN_COUNT - 1));
    }
    m_bBulkSelect = true;
    m_pList->selectionModel()->clearSelection();
    m_bBulkSelect = false;
    ApplySelection(inverted, QItemSelectionModel::Select, before);
}

void CPageloomDlg::OnCopyURL() {
    if (XHSTRU_CONVERT_ITEM* current = CurrentTask()) {
        XH_SetClipboardText(current->tcpURL);
    }
}

void CPageloomDlg::OnOpenFolder() {
    XH_OpenURL(m_pSettings->zOutput.tcaFolder);
}

void CPageloomDlg::OnViewImage() {
    XHSTRU_CONVERT_ITEM* current = CurrentTask();
    if (current && current->uiStatus == XHSTATUS_COMPLETED) {
        XH_OpenURL(current->tcpSaveFile);
    }
}

void CPageloomDlg::OnOpenURL() {
    if (XHSTRU_CONVERT_ITEM* current = CurrentTask()) {
        XH_OpenURL(current->tcpURL);
    }
}
