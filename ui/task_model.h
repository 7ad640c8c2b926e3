// The rows of the task list as a Qt model: one row per task, in display
// order, over pointers to the records the window owns.
//
// The model stores no texts: every cell is read from the task's record when
// the view asks for it, so a list of 100,000 tasks costs one pointer per row,
// and the view only ever asks for the rows it shows. Every change is told to
// the view for exactly the rows it touches: rows added at the end in one
// insertion, removed rows range by range, a sort as one layout change that
// carries the selection and the current row along, and a status change as a
// change of that row's cells.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/task_item.h"

// The first column's icon: the status image, then the web or file image.
inline constexpr QSize XH_ROW_ICON_SIZE{34, 16};

// Rows first..last (inclusive), ascending and disjoint in a list of them.
using XH_RowRange = std::pair<int, int>;

class CXH_TaskModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // dotCounter: which of the three processing texts a Processing row shows.
    explicit CXH_TaskModel(std::function<uint32_t()> dotCounter, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The records of the rows in display order.
    const std::vector<XHSTRU_CONVERT_ITEM*>& Rows() const { return m_rows; }
    // The record of a row, or nullptr for a row that is not there.
    XHSTRU_CONVERT_ITEM* Task(int row) const;

    // Appends rows for the records, in one insertion.
    void AppendRows(const std::vector<XHSTRU_CONVERT_ITEM*>& tasks);
    // Removes the rows of the ranges (ascending, disjoint); returns their
    // records in display order, which the caller then frees.
    std::vector<XHSTRU_CONVERT_ITEM*> RemoveRows(const std::vector<XH_RowRange>& ranges);
    // Sorts the rows stably by the sort parameter (see XH_TaskRowLess). The
    // selection and every other persistent index move with their rows.
    // Returns the new row of each old row.
    std::vector<int> Sort(uint32_t sortParam);

    // Notes that a row's cells changed; the view hears of it at the next
    // FlushChanges, once for each run of neighbouring rows.
    void MarkRowChanged(size_t row);
    // Tells the view of the rows noted since the last flush; returns whether
    // there were any.
    bool FlushChanges();
    // Tells the view at once that the cells of the ranges changed.
    void RowsChanged(const std::vector<XH_RowRange>& ranges);

private:
    // The record at a row as the view sees it, also while RemoveRows is
    // between two of its ranges (see there).
    XHSTRU_CONVERT_ITEM* At(int row) const {
        const size_t r = static_cast<size_t>(row);
        return m_rows[r < m_gapAt ? r : r + m_gap];
    }

    std::vector<XHSTRU_CONVERT_ITEM*> m_rows;
    // While rows are being removed: the rows from m_gapAt on are read
    // m_gap places further on.
    size_t m_gapAt = 0;
    size_t m_gap = 0;
    std::vector<int> m_changed;  // rows noted since the last flush
    std::function<uint32_t()> m_dotCounter;
    // Web address (0) or file (1), by status (none for 0).
    QIcon m_rowIcons[2][7];
};
