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

class QString;

// What the configuration file keeps of one task.
struct XHSTRU_SAVED_TASK {
    uint32_t uiStatus = 0;
    int64_t tmTimeStart = 0;
    int64_t tmTimeEnd = 0;
    std::u16string tcpURL;
    std::u16string tcpSaveFile;
};

// The saved form of the tasks, in the order given.
std::vector<XHSTRU_SAVED_TASK> XH_SavedTasks(
    const std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>>& tasks);

// Writes section "TaskItem" and the number counter (key "uiNumberPos" of
// section "zOutput") into the configuration file at `path`, in one atomic
// write that keeps everything else of the file. False when it fails.
bool XH_WriteSavedTasks(const std::u16string& path, const std::vector<XHSTRU_SAVED_TASK>& tasks,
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
