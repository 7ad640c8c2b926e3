#include "ui/task_items.h"

#include <algorithm>
#include <new>
#include <unordered_set>

size_t CXH_TaskItems::CountCompleted() const {
    return std::count_if(zpaTaskItems.begin(), zpaTaskItems.end(),
                         [](const auto& task) { return task->uiStatus == XHSTATUS_COMPLETED; });
}

XHSTRU_CONVERT_ITEM* CXH_TaskItems::FindTaskByURL(std::u16string_view text) const {
    const auto it = m_byURL.find(text);
    return it == m_byURL.end() ? nullptr : it->second;
}

XHSTRU_CONVERT_ITEM* CXH_TaskItems::Append(std::unique_ptr<XHSTRU_CONVERT_ITEM> task) {
    zpaTaskItems.push_back(std::move(task));
    XHSTRU_CONVERT_ITEM* record = zpaTaskItems.back().get();
    try {
        if (!m_byURL.try_emplace(record->tcpURL, record).second) {
            ++m_nRepeats;
        }
    } catch (...) {
        zpaTaskItems.pop_back();
        throw;
    }
    return record;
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

void CXH_TaskItems::RemoveTasks(const std::vector<XHSTRU_CONVERT_ITEM*>& tasks) {
    if (tasks.empty()) {
        return;
    }
    const std::unordered_set<XHSTRU_CONVERT_ITEM*> gone(tasks.begin(), tasks.end());
    // Texts whose first task goes: another task of the same text (a list
    // restored or loaded with repeats) becomes the first.
    std::unordered_set<std::u16string> orphaned;
    Records kept;
    kept.reserve(zpaTaskItems.size());
    for (std::unique_ptr<XHSTRU_CONVERT_ITEM>& record : zpaTaskItems) {
        if (!gone.count(record.get())) {
            kept.push_back(std::move(record));
            continue;
        }
        const auto it = m_byURL.find(record->tcpURL);
        if (it != m_byURL.end() && it->second == record.get()) {
            m_byURL.erase(it);
            if (m_nRepeats > 0) {
                orphaned.insert(record->tcpURL);
            }
        } else {
            --m_nRepeats;
        }
        if (XH_IsTaskInWorker(record.get())) {
            record->bStopRequest = 1;
            m_removedRuns.push_back(std::move(record));
        }
        // Otherwise the record is freed as `record` is left behind.
    }
    zpaTaskItems = std::move(kept);
    if (!orphaned.empty()) {
        for (const auto& record : zpaTaskItems) {
            if (orphaned.count(record->tcpURL) &&
                m_byURL.try_emplace(record->tcpURL, record.get()).second) {
                --m_nRepeats;
            }
        }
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
