// The commands on the current row, the selected rows and the output folder.
#include <QTreeWidget>

#include "app/desktop_shell.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

void CPageloomDlg::OnDelete() {
    XHSTRU_CONVERT_ITEM* current = GetCurrentTask();
    const auto selected = m_pList->selectedItems();
    if (!current || selected.isEmpty()) {
        return;
    }
    if (XH_AskYesNo(this, XH_DeleteQuestion(selected.size(), current->tcpURL))) {
        const std::vector<XHSTRU_CONVERT_ITEM*> rows = GetRows();
        m_bBulkSelect = true;
        for (int row = static_cast<int>(rows.size()) - 1; row >= 0; --row) {
            QTreeWidgetItem* item = m_pList->topLevelItem(row);
            if (item->isSelected()) {
                // The row goes first, so nothing shows a record being freed.
                delete item;
                m_tasks.RemoveTask(rows[row]);
            }
        }
        m_bBulkSelect = false;
        iCurItem = FirstSelectedRow();
    }
    UpdateCommandStates();
    RefreshStatusLine();
}

void CPageloomDlg::OnSelectAll() {
    SetSelection(std::vector<bool>(m_pList->topLevelItemCount(), true));
}

void CPageloomDlg::OnInvertSelection() {
    std::vector<bool> selected = GetSelection();
    selected.flip();
    SetSelection(selected);
}

void CPageloomDlg::OnCopyURL() {
    if (XHSTRU_CONVERT_ITEM* current = GetCurrentTask()) {
        XH_SetClipboardText(current->tcpURL);
    }
}

void CPageloomDlg::OnOpenFolder() {
    XH_OpenURL(m_pSettings->zOutput.tcaFolder);
}

void CPageloomDlg::OnViewImage() {
    XHSTRU_CONVERT_ITEM* current = GetCurrentTask();
    if (current && current->uiStatus == XHSTATUS_COMPLETED) {
        XH_OpenURL(current->tcpSaveFile);
    }
}

void CPageloomDlg::OnOpenURL() {
    if (XHSTRU_CONVERT_ITEM* current = GetCurrentTask()) {
        XH_OpenURL(current->tcpURL);
    }
}
