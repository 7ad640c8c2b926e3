#include "ui/task_model.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>

#include "app/text.h"
#include "app/translate.h"
#include "ui/task_rows.h"

namespace {

// The row's status image and its web or file image side by side, as the
// one icon of the first column; drawn for normal and dense screens.
QIcon RowIcon(const QIcon& state, const QIcon& kind) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(XH_ROW_ICON_SIZE * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        state.paint(&painter, QRect(0, 0, 16, 16));
        kind.paint(&painter, QRect(XH_ROW_ICON_SIZE.width() - 16, 0, 16, 16));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// a < b code unit by code unit, as std::u16string compares. Addresses of
// one site share long beginnings, so those are skipped four code units at
// a time.
bool TextLess(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i + 4 <= n && std::memcmp(a.data() + i, b.data() + i, 4 * sizeof(char16_t)) == 0) {
        i += 4;
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i < n ? a[i] < b[i] : a.size() < b.size();
}

bool ShowsOutput(uint32_t status) {
    return status >= XHSTATUS_PROCESSING && status <= XHSTATUS_FAILED;
}

}  // namespace

CXH_TaskModel::CXH_TaskModel(std::function<uint32_t()> dotCounter, QObject* parent)
    : QAbstractTableModel(parent), m_dotCounter(std::move(dotCounter)) {
    const QIcon kinds[2] = {QIcon(QStringLiteral(":/icons/web.svg")),
                            QIcon(QStringLiteral(":/icons/file.svg"))};
    const char* const statusImages[] = {
        nullptr,
        ":/icons/status-ready.svg",
        ":/icons/status-waiting.svg",
        ":/icons/status-processing.svg",
        ":/icons/status-completed.svg",
        ":/icons/status-timeout.svg",
        ":/icons/status-failed.svg",
    };
    for (uint32_t status = 0; status < std::size(statusImages); ++status) {
        const QIcon state =
            statusImages[status] ? QIcon(QString::fromLatin1(statusImages[status])) : QIcon();
        for (int kind = 0; kind < 2; ++kind) {
            m_rowIcons[kind][status] = RowIcon(state, kinds[kind]);
        }
    }
}

int CXH_TaskModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size() - m_gap);
}

int CXH_TaskModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : XH_COLUMN_COUNT;
}

XHSTRU_CONVERT_ITEM* CXH_TaskModel::Task(int row) const {
    return row >= 0 && row < rowCount() ? At(row) : nullptr;
}

QVariant CXH_TaskModel::data(const QModelIndex& index, int role) const {
    const XHSTRU_CONVERT_ITEM* task = index.isValid() ? Task(index.row()) : nullptr;
    if (!task) {
        return {};
    }
    // The record is read as it is now. While a run goes, its worker writes
    // none of what is shown here but the status; the reasons of the Status
    // tooltip are read only once the status is final, after the worker's
    // last write to them.
    const uint32_t status = task->uiStatus.load();
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            if (column == XH_COLUMN_URL) {
                return QString::fromStdU16String(task->tcpURL);
            }
            if (column == XH_COLUMN_STATUS) {
                const std::string text =
                    XH_U8(GetStatusText(status, m_dotCounter ? m_dotCounter() : 0));
                return text.empty() ? QString() : XH_Tr(text.c_str());
            }
            if (column == XH_COLUMN_IMAGE && ShowsOutput(status)) {
                return QString::fromStdU16String(task->tcpSaveFile);
            }
            return {};
        case Qt::ToolTipRole:
            if (column == XH_COLUMN_URL) {
                return QString::fromStdU16String(task->tcpURL);
            }
            if (column == XH_COLUMN_STATUS) {
                return XH_StatusToolTip(*task);
            }
            if (column == XH_COLUMN_IMAGE && ShowsOutput(status)) {
                return QString::fromStdU16String(task->tcpSaveFile);
            }
            return {};
        case Qt::DecorationRole:
            if (column == XH_COLUMN_URL) {
                const int kind = XH_IsHttpURL(task->tcpURL) ? 0 : 1;
                return m_rowIcons[kind][status < 7 ? status : 0];
            }
            return {};
        default:
            return {};
    }
}

QVariant CXH_TaskModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case XH_COLUMN_URL:
            return XH_Tr("URL/HTML File");
        case XH_COLUMN_STATUS:
            return XH_Tr("Status");
        case XH_COLUMN_IMAGE:
            return XH_Tr("Converted Image");
        default:
            return {};
    }
}

void CXH_TaskModel::AppendRows(const std::vector<XHSTRU_CONVERT_ITEM*>& tasks) {
    if (tasks.empty()) {
        return;
    }
    FlushChanges();
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(tasks.size()) - 1);
    m_rows.insert(m_rows.end(), tasks.begin(), tasks.end());
    endInsertRows();
}

std::vector<XHSTRU_CONVERT_ITEM*> CXH_TaskModel::RemoveRows(
    const std::vector<XH_RowRange>& ranges) {
    std::vector<XHSTRU_CONVERT_ITEM*> removed;
    if (ranges.empty()) {
        return removed;
    }
    FlushChanges();
    // The ranges go from the top down, and the rows kept between them are
    // moved up only once: the view reads every row past the ranges already
    // removed across the gap they left (see At). Erasing each range from
    // the array instead would move all the rows below it every time, which
    // for a scattered selection costs the rows times the ranges.
    size_t write = static_cast<size_t>(ranges.front().first);
    size_t read = write;
    for (const auto& [first, last] : ranges) {
        while (read < static_cast<size_t>(first)) {
            m_rows[write++] = m_rows[read++];
        }
        m_gapAt = write;
        m_gap = read - write;
        beginRemoveRows(QModelIndex(), static_cast<int>(write),
                        static_cast<int>(write) + (last - first));
        removed.insert(removed.end(), m_rows.begin() + first, m_rows.begin() + last + 1);
        read = static_cast<size_t>(last) + 1;
        m_gap = read - write;
        endRemoveRows();
    }
    while (read < m_rows.size()) {
        m_rows[write++] = m_rows[read++];
    }
    m_rows.resize(write);
    m_gapAt = 0;
    m_gap = 0;
    return removed;
}

std::vector<int> CXH_TaskModel::Sort(uint32_t sortParam) {
    FlushChanges();
    const size_t count = m_rows.size();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The statuses are taken once: a worker may finish while the rows are
    // sorted, and a status that changed between two comparisons would give
    // the sort an order that contradicts itself.
    std::vector<uint32_t> statuses(count);
    for (size_t i = 0; i < count; ++i) {
        statuses[i] = m_rows[i]->uiStatus.load();
    }
    const int column = static_cast<int>(sortParam & 0xFFFF);
    const bool ascending = (sortParam >> 16) != 0;
    // The order of XH_TaskRowLess with one comparison per pair instead of
    // two: ascending, then the same with the two rows swapped. Equal
    // statuses and two rows without an output file are equal, so the
    // stable sort keeps their order.
    std::vector<std::u16string_view> texts;
    if (column == XH_COLUMN_URL || column == XH_COLUMN_IMAGE) {
        texts.resize(count);
        for (size_t i = 0; i < count; ++i) {
            texts[i] = column == XH_COLUMN_URL ? m_rows[i]->tcpURL : m_rows[i]->tcpSaveFile;
        }
    }
    auto before = [&](int a, int b) {
        switch (column) {
            case XH_COLUMN_URL:
                return TextLess(texts[a], texts[b]);
            case XH_COLUMN_STATUS:
                return statuses[a] < statuses[b];
            case XH_COLUMN_IMAGE:
                return texts[a].empty() ? !texts[b].empty()
                                        : !texts[b].empty() && TextLess(texts[a], texts[b]);
            default:
                return false;
        }
    };
    std::vector<int> order(count);  // order[new row] = old row
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return ascending ? before(a, b) : before(b, a); });
    std::vector<int> newRow(count);
    std::vector<XHSTRU_CONVERT_ITEM*> sorted(count);
    for (size_t i = 0; i < count; ++i) {
        newRow[order[i]] = static_cast<int>(i);
        sorted[i] = m_rows[order[i]];
    }
    m_rows = std::move(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        to.append(index.isValid() ? createIndex(newRow[index.row()], index.column())
                                  : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return newRow;
}

void CXH_TaskModel::MarkRowChanged(size_t row) {
    m_changed.push_back(static_cast<int>(row));
}

bool CXH_TaskModel::FlushChanges() {
    if (m_changed.empty()) {
        return false;
    }
    std::sort(m_changed.begin(), m_changed.end());
    std::vector<XH_RowRange> ranges;
    const int rows = rowCount();
    for (int row : m_changed) {
        if (row >= rows) {
            continue;
        }
        if (!ranges.empty() && row <= ranges.back().second + 1) {
            ranges.back().second = std::max(ranges.back().second, row);
        } else {
            ranges.emplace_back(row, row);
        }
    }
    m_changed.clear();
    RowsChanged(ranges);
    return true;
}

void CXH_TaskModel::RowsChanged(const std::vector<XH_RowRange>& ranges) {
    for (const auto& [first, last] : ranges) {
        emit dataChanged(index(first, 0), index(last, XH_COLUMN_COUNT - 1));
    }
}
