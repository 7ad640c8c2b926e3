// The tasks of the main window: the records it owns, in the order they were
// added, and the ways tasks come and go.
//
// Every record here has exactly one row in the list, and every row's record
// is here. A removed task whose run is still in its worker leaves the list
// at once, but its record is kept, asked to stop, and freed once the worker
// has ended, so no worker ever writes into freed memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/task_item.h"

// Answers of the duplicate question.
enum : uint32_t {
    XH_ANSWER_REPLACE = 1,
    XH_ANSWER_CANCEL = 2,
    XH_ANSWER_SKIP = 1000,
};

// What a duplicate question is about.
enum : uint32_t {
    XH_KIND_FILE = 0,
    XH_KIND_URL = 1,
};

// The duplicate answers of one command run: they pass from one text to the
// next and start afresh with every command.
struct XHSTRU_CONFLICT_STATE {
    uint32_t uiAnswer = XH_ANSWER_REPLACE;
    bool bApplyToAll = false;
};

class CXH_TaskItems {
public:
    using Records = std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>>;
    // Asks the user about a text that is already a task: kind, the existing
    // task's text; sets the answer and the apply-to-all flag.
    using Ask = std::function<void(uint32_t kind, const std::u16string& existing,
                                   XHSTRU_CONFLICT_STATE& conflict)>;

    CXH_TaskItems() = default;
    CXH_TaskItems(const CXH_TaskItems&) = delete;
    CXH_TaskItems& operator=(const CXH_TaskItems&) = delete;

    // In the order of adding.
    const Records& Items() const { return zpaTaskItems; }
    size_t Count() const { return zpaTaskItems.size(); }
    size_t CountCompleted() const;

    // The first task whose text is exactly this one (case-sensitive), or
    // nullptr. One look-up in an index of the texts, whatever the number of
    // tasks.
    XHSTRU_CONVERT_ITEM* FindTaskByURL(std::u16string_view text) const;

    // Appends a record; returns it.
    XHSTRU_CONVERT_ITEM* Append(std::unique_ptr<XHSTRU_CONVERT_ITEM> task);

    // A new task of the text with the initial status, or, when the text is
    // already a task, the answer of the question (asked unless apply-to-all
    // is on): Replace sets the existing task to the initial status unless it
    // is Waiting or Processing; Skip and Cancel change nothing. Returns the
    // new record, or nullptr when none was made. Callers stop their list of
    // texts once the answer is Cancel.
    XHSTRU_CONVERT_ITEM* AddOrAskTask(XHSTRU_CONFLICT_STATE& conflict, std::u16string_view text,
                                      uint32_t kind, uint32_t status, const Ask& ask);

    // Takes the records out of the list, in one pass over it. Each is freed
    // at once, or, while its run is in its worker, asked to stop and freed by
    // a later FreeEndedRuns. A record not in the list is left alone.
    void RemoveTasks(const std::vector<XHSTRU_CONVERT_ITEM*>& tasks);
    void RemoveTask(XHSTRU_CONVERT_ITEM* task) { RemoveTasks({task}); }

    // Frees the removed records whose workers have ended; returns how many
    // are still waiting for theirs.
    size_t FreeEndedRuns();

    // Asks every run still in its worker, listed or removed, to stop.
    void StopAllRuns();

private:
    Records zpaTaskItems;
    // Each text to its first task. The keys are the records' own texts,
    // which never change once a record is made.
    std::unordered_map<std::u16string_view, XHSTRU_CONVERT_ITEM*> m_byURL;
    size_t m_nRepeats = 0;  // tasks that are not the first of their text
    Records m_removedRuns;  // removed from the list, still in their workers
};
