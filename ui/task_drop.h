// What a drop onto the task list brings: web addresses, local pages and the
// entries of list files, each with the kind and first status that the menu
// command adding the same thing gives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QMimeData;

struct XHSTRU_NEW_TASK {
    std::u16string tcpText;
    uint32_t uiKind;    // XH_KIND_URL or XH_KIND_FILE, for the duplicate question
    uint32_t uiStatus;  // the status a new task starts with
};

// The same kind and first status for every text.
std::vector<XHSTRU_NEW_TASK> XH_NewTasks(const std::vector<std::u16string>& texts, uint32_t kind,
                                         uint32_t status);

// A web address comes as Add URL(s) adds it (Waiting when bStartNow is set,
// else Ready); a local page as Add File(s) adds it (Waiting); each entry of a
// *.urllist file as Load List adds it (Ready). Anything else, a file of
// another type, a missing file or another scheme, is left out, so an empty
// result means the drop is refused.
std::vector<XHSTRU_NEW_TASK> XH_TasksFromDrop(const QMimeData& data, bool bStartNow);
