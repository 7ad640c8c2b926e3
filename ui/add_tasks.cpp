// Adding tasks: Add URL(s), Add File(s), and the duplicate question that
// every way of adding goes through.
#include <QFileDialog>
#include <QStringList>

#include "app/desktop_shell.h"
#include "app/translate.h"
#include "ui/add_url_dialog.h"
#include "ui/main_window.h"
#include "ui/same_ask_dialog.h"
#include "ui/string_table.h"

XHSTRU_CONVERT_ITEM* CPageloomDlg::AddOrAskTask(XHSTRU_CONFLICT_STATE& conflict,
                                                std::u16string_view text, uint32_t kind,
                                                uint32_t status) {
    auto ask = [this](uint32_t askKind, const std::u16string& existing,
                      XHSTRU_CONFLICT_STATE& state) {
        CXH_SameAsk dialog(askKind, existing, this);
        dialog.exec();
        state.uiAnswer = dialog.GetAnswer();
        state.bApplyToAll = dialog.IsApplyToAll();
    };
    XHSTRU_CONVERT_ITEM* task = m_tasks.AddOrAskTask(conflict, text, kind, status, ask);
    if (task) {
        InsertTaskRow(task);
    }
    return task;
}

void CPageloomDlg::OnAddURLs() {
    CXH_AddURL dialog(&m_pSettings->bStartNow, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const uint32_t status = m_pSettings->bStartNow ? XHSTATUS_WAITING : XHSTATUS_READY;
    XHSTRU_CONFLICT_STATE conflict;
    for (const std::u16string& line : dialog.GetLines()) {
        AddOrAskTask(conflict, line, XH_KIND_URL, status);
        if (conflict.uiAnswer == XH_ANSWER_CANCEL) {
            break;
        }
    }
    RefreshStatusLine();
}

void CPageloomDlg::OnAddFiles() {
    // Saved web pages come as .mhtml as often as .mht, so both are offered.
    const QString filter =
        XH_FileFilter(XH_Tr("Local Files(*.htm; *.html; *.mht; *.mhtml; *.txt)|"
                            "*.htm; *.html; *.mht; *.mhtml; *.txt||"));
    const QStringList files =
        QFileDialog::getOpenFileNames(this, XH_LoadString(XH_IDS_ADD_FILES), QString(), filter);
    XHSTRU_CONFLICT_STATE conflict;
    for (const QString& file : files) {
        AddOrAskTask(conflict, file.toStdU16String(), XH_KIND_FILE, XHSTATUS_WAITING);
        if (conflict.uiAnswer == XH_ANSWER_CANCEL) {
            break;
        }
    }
    if (!files.isEmpty()) {
        RefreshStatusLine();
    }
}
