#include "ui/task_items.h"

#include <algorithm>
#include <new>

size_t CXH_TaskItems::CountCompleted() const {
    return std::count_if(zpaTaskItems.begin(), zpaTaskItems.end(),
                         [](const auto& task) { return task->uiStatus == XHSTATUS_COMPLETED; });
}

XHSTRU_CONVERT_ITEM* CXH_TaskItems::FindTaskByURL(std::u16string_view text) const {
    for (const auto& task : zpaTaskItems) {
        if (task->tcpURL == text) {
            return task.get();
        }
    }
    return nullptr;
}

XHSTRU_CONVERT_ITEM* CXH_TaskItems::Append(std::unique_ptr<XHSTRU_CONVERT_ITEM> task) {
    zpaTaskItems.push_back(std::move(task));
    return zpaTaskItems.back().get();
}

XHSTRU_CONVERT_ITEM* CXH_TaskItems::AddOrAskTask(XHSTRU_CONFLICT_STATE& conflict,
                                                 std::u16string_view text, uint32_t kind,
                                                 uint32_t status, const Ask& ask) {
    if (XHSTRU_CONVERT_ITEM* existing = FindTaskByURL(text)) {
        if (!conflict.bApplyToAll && ask) {
            ask(kind, existing->tcpURL, conflict);
        }
        if (conflict.uiAnswer == XH_ANSWER_REPLACE) {
            const uint32_t current = existing->uiStatus;
            if (current != XHSTATUS_WAITING && current != XHSTATUS_PROCESSING) {
                existing->uiStatus = status;
            }
        }
        return nullptr;
    }
    try {
        auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
        task->uiStatus = status;
        task->tcpURL = text;
        return Append(std::move(task));
    } catch (const std::bad_alloc&) {
        return nullptr;  // this text is left out; the command goes on
    }
}

void CXH_TaskItems::RemoveTask(XHSTRU_CONVERT_ITEM* task) {
    auto it = std::find_if(zpaTaskItems.begin(), zpaTaskItems.end(),
                           [task](const auto& item) { return item.get() == task; });
    if (it == zpaTaskItems.end()) {
        return;
    }
    std::unique_ptr<XHSTRU_CONVERT_ITEM> record = std::move(*it);
    zpaTaskItems.erase(it);
    if (XH_IsTaskInWorker(record.get())) {
        record->bStopRequest = 1;
        m_removedRuns.push_back(std::move(record));
    }
}

size_t CXH_TaskItems::FreeEndedRuns() {
    std::erase_if(m_removedRuns, [](const auto& task) { return !XH_IsTaskInWorker(task.get()); });
    return m_removedRuns.size();
}

void CXH_TaskItems::StopAllRuns() {
    for (const Records* records : {&zpaTaskItems, &m_removedRuns}) {
        for (const auto& task : *records) {
            if (XH_IsTaskInWorker(task.get())) {
                task->bStopRequest = 1;
            }
        }
    }
}
