/*
 * Decides how task rows sort, which commands are enabled and what the status line, tooltip and
 * delete question say. Everything is computed from the arguments, with no state kept between
 * calls. Sorting packs column and direction into one number, which XH_TaskRowLess passes to
 * CompareTaskRows in both argument orders to get a usable ordering. The two enabling functions
 * share the run-command and image checks but treat an empty selection differently.
 */
#include "ui/task_rows.h"

#include "app/translate.h"
#include "engine/host_window.h"
#include "ui/command_ids.h"

// Masking the column keeps it out of the flag's half, and the shift drops all but the flag's low
// 16 bits. Column 1 with flag 1 gives 0x10001.
uint32_t XH_MakeSortParam(int column, int32_t flag) {
    return (static_cast<uint32_t>(column) & 0xFFFF) | (static_cast<uint32_t>(flag) << 16);
}

int CompareTaskRows(const XHSTRU_CONVERT_ITEM* a, const XHSTRU_CONVERT_ITEM* b,
                    uint32_t sortParam) {
    // This returns before the direction is applied, so a missing record gives -1 in both argument
    // orders and XH_TaskRowLess treats it as a tie.
    if (!a || !b) {
        return -1;
    }
    int result = 0;
    switch (sortParam & 0xFFFF) {
        case XH_COLUMN_URL:
            result = a->tcpURL.compare(b->tcpURL);
            break;
        case XH_COLUMN_STATUS:
            result = a->uiStatus > b->uiStatus ? 1 : -1;
            break;
        case XH_COLUMN_IMAGE:
            // With flag 1, rows without an output file therefore come first; with flag 0 they come
            // last.
            if (a->tcpSaveFile.empty()) {
                result = -1;
            } else if (b->tcpSaveFile.empty()) {
                result = 1;
            } else {
                result = a->tcpSaveFile.compare(b->tcpSaveFile);
            }
            break;
        default:
            return 0;
    }
    // String compare may return any magnitude, so only its sign is kept.
    result = result < 0 ? -1 : result > 0 ? 1 : 0;
    return (sortParam >> 16) == 0 ? -result : result;
}

// Two equal statuses with flag 1 give -1 both ways, so neither is less. Statuses 1 and 2 give -1
// and then 1, so the first is less.
bool XH_TaskRowLess(const XHSTRU_CONVERT_ITEM* a, const XHSTRU_CONVERT_ITEM* b,
                    uint32_t sortParam) {
    return CompareTaskRows(a, b, sortParam) < 0 && CompareTaskRows(b, a, sortParam) >= 0;
}

namespace {

// Start, Start Again and Stop for exactly one selected row of this status.
bool RunCommandFits(int command, uint32_t status) {
    switch (command) {
        case XH_CMD_START:
            return status == XHSTATUS_READY || status == XHSTATUS_TIMEOUT ||
                   status == XHSTATUS_FAILED;
        case XH_CMD_START_AGAIN:
            return status == XHSTATUS_COMPLETED || status == XHSTATUS_TIMEOUT ||
                   status == XHSTATUS_FAILED;
        case XH_CMD_STOP:
            return status == XHSTATUS_WAITING || status == XHSTATUS_PROCESSING;
        default:
            return true;
    }
}

bool IsRunCommand(int command) {
    return command == XH_CMD_START || command == XH_CMD_START_AGAIN || command == XH_CMD_STOP;
}

bool CanViewImage(const XHSTRU_SELECTION_STATE& s) {
    return s.bHasCurrent && s.uiCurrentStatus == XHSTATUS_COMPLETED;
}

}  // namespace

bool XH_IsCommandEnabled(int command, const XHSTRU_SELECTION_STATE& s) {
    if (IsRunCommand(command)) {
        if (s.nSelected == 0) {
            return false;
        }
        // With several rows selected their statuses are not checked, as uiSelectedStatus describes
        // a single row only.
        return s.nSelected > 1 || RunCommandFits(command, s.uiSelectedStatus);
    }
    switch (command) {
        case XH_CMD_SAVE_LIST:
        case XH_CMD_SELECT_ALL:
        case XH_CMD_INVERT_SELECTION:
            return s.nRows > 0;
        case XH_CMD_COPY_URL:
        case XH_CMD_DELETE:
        case XH_CMD_OPEN_URL:
            return s.bHasCurrent;
        case XH_CMD_VIEW_IMAGE:
            return CanViewImage(s);
        default:
            return true;
    }
}

// Unlike XH_IsCommandEnabled, run commands stay enabled here when nothing is selected.
bool XH_IsTaskMenuCommandEnabled(int command, const XHSTRU_SELECTION_STATE& s) {
    if (IsRunCommand(command)) {
        return s.nSelected != 1 || RunCommandFits(command, s.uiSelectedStatus);
    }
    if (command == XH_CMD_VIEW_IMAGE) {
        return CanViewImage(s);
    }
    return true;
}

QString XH_FormatStatusLine(size_t total, size_t completed) {
    return XH_Format(XH_Tr("Total: %d  Completed: %d"),
                     {QString::number(total), QString::number(completed)});
}

QString XH_StatusToolTip(const XHSTRU_CONVERT_ITEM& task) {
    const uint32_t status = task.uiStatus;
    const bool error = status == XHSTATUS_TIMEOUT || status == XHSTATUS_FAILED;
    if (!error && status != XHSTATUS_COMPLETED) {
        return QString();
    }
    QStringList lines;
    if (error && !task.tcpError.empty()) {
        lines << QString::fromStdU16String(task.tcpError);
    }
    // A status of 0 adds no line, just like 200.
    if (task.iHttpStatus != 0 && task.iHttpStatus != 200) {
        lines << XH_Format(XH_Tr("HTTP status %d"), {QString::number(task.iHttpStatus)});
    }
    if (task.bTruncated) {
        lines << XH_Format(XH_Tr("The page was cut to %d pixels."),
                           {QString::number(XH_MAX_PAGE_SIDE)});
    }
    return lines.join(QLatin1Char('\n'));
}

QString XH_DeleteQuestion(size_t selected, const std::u16string& currentURL) {
    if (selected == 1) {
        QString text = XH_Tr("Are you sure you want to delete this item?\r\n\r\n%s");
        // Line ends are converted after translation, so the lookup text keeps its \r\n, and before
        // the address is inserted, so the address is left untouched.
        return XH_Format(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                         {QString::fromStdU16String(currentURL)});
    }
    return XH_Format(XH_Tr("Are you sure you want to delete these %d items?"),
                     {QString::number(selected)});
}

int XH_CurrentRowAfterChange(int current, const std::vector<bool>& before,
                             const std::vector<bool>& after) {
    // Only the last changed row decides: rows after it did not change.
    for (size_t i = after.size(); i-- > 0;) {
        // A row beyond the end of before counts as changed.
        if (i < before.size() && before[i] == after[i]) {
            continue;
        }
        if (after[i]) {
            return static_cast<int>(i);
        }
        // The last changed row was unselected. From {1,0,1} to {0,1,0} that is row 2, so the
        // result is row 1.
        for (size_t j = 0; j < after.size(); ++j) {
            if (after[j]) {
                return static_cast<int>(j);
            }
        }
        return -1;
    }
    return current;
}
