// The rules of the task list's rows that need no window: how two rows
// compare when a column is sorted, which commands are available for a
// selection, and the texts built from the rows.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/task_item.h"

// The columns of the list.
enum : int {
    XH_COLUMN_URL = 0,
    XH_COLUMN_STATUS = 1,
    XH_COLUMN_IMAGE = 2,
    XH_COLUMN_COUNT = 3,
};

// The sort parameter: the column in the low 16 bits, that column's stored
// direction flag in the high 16 bits.
uint32_t XH_MakeSortParam(int column, int32_t flag);

// Compares the records of two rows: -1 when either is missing; column 0 the
// texts, code unit by code unit; column 1 +1 when a's status is greater,
// otherwise -1 (equal statuses never compare equal); column 2 -1 when a has
// no output file, else +1 when b has none, else the two paths; any other
// column 0. With a flag of 0 the result is negated, so a flag of 0 sorts
// descending and 1 ascending.
int CompareTaskRows(const XHSTRU_CONVERT_ITEM* a, const XHSTRU_CONVERT_ITEM* b, uint32_t sortParam);

// The order the list is sorted by: a comes first when the comparison puts
// it first and the reverse comparison does not. Rows the comparison cannot
// tell apart (equal statuses, two rows without an output file) are then
// equal, so a stable sort keeps their order and never sees a contradiction.
bool XH_TaskRowLess(const XHSTRU_CONVERT_ITEM* a, const XHSTRU_CONVERT_ITEM* b, uint32_t sortParam);

// What the enabling rules look at.
struct XHSTRU_SELECTION_STATE {
    size_t nRows = 0;
    bool bHasCurrent = false;       // iCurItem is a row
    uint32_t uiCurrentStatus = 0;   // that row's status
    size_t nSelected = 0;           // rows selected
    uint32_t uiSelectedStatus = 0;  // the status of the only selected row
};

// Whether a command of the menu bar and the toolbar is available.
bool XH_IsCommandEnabled(int command, const XHSTRU_SELECTION_STATE& state);
// Whether a command of the list's context menu is available.
bool XH_IsTaskMenuCommandEnabled(int command, const XHSTRU_SELECTION_STATE& state);

// "Total: %d  Completed: %d".
QString XH_FormatStatusLine(size_t total, size_t completed);

// The Status cell's tooltip: for an Error row why its run did not complete;
// for an Error or Completed row also the page's HTTP status when it was not
// 200 and the cut when a side was cut to the limit; empty for other rows.
QString XH_StatusToolTip(const XHSTRU_CONVERT_ITEM& task);

// The question Delete asks: the current task's text for one row, the
// number of rows for several.
QString XH_DeleteQuestion(size_t selected, const std::u16string& currentURL);

// The current row after Select All or Invert Selection changed the
// selection from `before` to `after`, row by row from the first: each row
// that becomes selected becomes the current one, and after a row is
// unselected the first selected row is (-1 when none is). Unchanged rows
// leave the current row alone.
int XH_CurrentRowAfterChange(int current, const std::vector<bool>& before,
                             const std::vector<bool>& after);
