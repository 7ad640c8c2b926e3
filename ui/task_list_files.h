// The task list beyond one program run: the whole list with statuses, times
// and output files in section "TaskItem" of the configuration file, and the
// texts of the tasks in list files (*.urllist) the user saves and loads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/task_item.h"
#include "engine/task_list_file.h"

class CXH_IniDocument;
class QString;

// What the configuration file keeps of one task, and the record it was
// taken from (compared, never followed).
struct XHSTRU_SAVED_TASK {
    const void* pRecord = nullptr;
    uint32_t uiStatus = 0;
    int64_t tmTimeStart = 0;
    int64_t tmTimeEnd = 0;
    std::u16string tcpURL;
    std::u16string tcpSaveFile;
};
// A copy of the list to be saved. Its entries never change once made, so
// copies and threads share them.
using XH_SavedList = std::vector<std::shared_ptr<const XHSTRU_SAVED_TASK>>;

// The saved form of the tasks, in the order given. An entry of `previous`
// (the copy taken last) whose record is unchanged is shared rather than
// copied, so a new copy of a long list with few changes costs little.
XH_SavedList XH_SavedTasks(const std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>>& tasks,
                           const XH_SavedList* previous = nullptr);

// Puts section "TaskItem" (replaced whole) and the number counter (key
// "uiNumberPos" of section "zOutput") into the document and writes it to
// `path` in one atomic write. False when that fails.
bool XH_WriteSavedTasks(CXH_IniDocument& doc, const std::u16string& path, const XH_SavedList& tasks,
                        uint32_t numberPos);

// Writes section "TaskItem" of the configuration file from the tasks, in the
// order given (the order of adding). Keys of a longer earlier list stay and
// are ignored when reading. The file is written once, atomically. False when
// it cannot be written.
bool SaveTaskItems(const std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>>& tasks);

// Reads the tasks of section "TaskItem" in their saved order. Statuses come
// back as saved, so tasks that were waiting or processing run again. An
// entry without a text is skipped: every task needs one.
std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> LoadTaskItems();

// The name a list is saved under: the chosen name with ".urllist" appended,
// unless it already ends in ".urllist" in any mix of case.
std::u16string XH_ListFileName(std::u16string_view chosen);

// Writes the texts of the tasks, in the order given, to a list file. The
// file is replaced atomically, so a failed save leaves the old one whole.
// False when it cannot be written or its name does not fit the setting that
// remembers it (XH_MAX_PATH - 1 characters).
bool XH_SaveListFile(const std::u16string& path,
                     const std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>>& tasks);

// The message Load List shows for a list file it refuses: the file, and the
// line that cannot be read.
QString XH_ListFileErrorText(const std::u16string& path, const XHSTRU_LIST_ERROR& error);
