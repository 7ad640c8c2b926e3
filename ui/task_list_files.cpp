#include "ui/task_list_files.h"

#include <QString>
#include <algorithm>

#include "app/shell_paths.h"
#include "app/text.h"
#include "app/translate.h"
#include "engine/task_list_file.h"
#include "settings/ini_file.h"
#include "settings/settings.h"

namespace {

constexpr const char16_t* kSection = u"TaskItem";
// A stored text longer than any address a browser takes (2 MB) means a
// damaged file; reading it is capped so a wrong length cannot exhaust memory.
constexpr size_t kMaxStoredText = size_t{2} << 20;

std::u16string Key(size_t index, const char16_t* name) {
    return u"item_" + XH_Utf8ToUtf16(std::to_string(index)) + u"_" + name;
}

// The text of a key, at most `length` code units, or the empty text.
std::u16string ReadText(CXH_IniFile& ini, const std::u16string& key, int32_t length) {
    if (length <= 0) {
        return {};
    }
    std::u16string buffer(std::min(static_cast<size_t>(length), kMaxStoredText) + 1, u'\0');
    size_t n = ini.ReadString(kSection, key.c_str(), u"", buffer.data(), buffer.size());
    buffer.resize(n);
    return buffer;
}

void WriteTaskKeys(CXH_IniFile& ini, const std::vector<XHSTRU_SAVED_TASK>& tasks) {
    ini.WriteInt(kSection, u"count", static_cast<int32_t>(tasks.size()));
    for (size_t i = 0; i < tasks.size(); ++i) {
        const XHSTRU_SAVED_TASK& task = tasks[i];
        ini.WriteInt(kSection, Key(i, u"uiSatus").c_str(), static_cast<int32_t>(task.uiStatus));
        ini.WriteInt(kSection, Key(i, u"tmTimeStart").c_str(),
                     static_cast<int32_t>(static_cast<uint32_t>(task.tmTimeStart)));
        ini.WriteInt(kSection, Key(i, u"tmTimeEnd").c_str(),
                     static_cast<int32_t>(static_cast<uint32_t>(task.tmTimeEnd)));
        ini.WriteInt(kSection, Key(i, u"tcpURL_Len").c_str(),
                     static_cast<int32_t>(task.tcpURL.size()));
        ini.WriteString(kSection, Key(i, u"tcpURL").c_str(), task.tcpURL.c_str());
        ini.WriteInt(kSection, Key(i, u"tcpSaveFile_Len").c_str(),
                     static_cast<int32_t>(task.tcpSaveFile.size()));
        ini.WriteString(kSection, Key(i, u"tcpSaveFile").c_str(), task.tcpSaveFile.c_str());
    }
}

}  // namespace

std::vector<XHSTRU_SAVED_TASK> XH_SavedTasks(
    const std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>>& tasks) {
    std::vector<XHSTRU_SAVED_TASK> saved;
    saved.reserve(tasks.size());
    for (const auto& task : tasks) {
        saved.push_back({task->uiStatus.load(), task->tmTimeStart.load(), task->tmTimeEnd.load(),
                         task->tcpURL, task->tcpSaveFile});
    }
    return saved;
}

bool XH_WriteSavedTasks(const std::u16string& path, const std::vector<XHSTRU_SAVED_TASK>& tasks,
                        uint32_t numberPos) {
    // An accessor of its own: this runs on the saver's thread, while the
    // program-wide one belongs to the user-interface thread.
    CXH_IniFile ini;
    ini.SetFile(path.c_str());
    ini.BeginBatch();
    WriteTaskKeys(ini, tasks);
    ini.WriteInt(u"zOutput", u"uiNumberPos", static_cast<int32_t>(numberPos));
    return ini.EndBatch();
}

bool SaveTaskItems(const std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>>& tasks) {
    CXH_IniFile& ini = XH_GetIniFile();
    ini.SetFile(GetConfigFilePath());
    ini.BeginBatch();
    WriteTaskKeys(ini, XH_SavedTasks(tasks));
    return ini.EndBatch();
}

std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> LoadTaskItems() {
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> tasks;
    CXH_IniFile& ini = XH_GetIniFile();
    ini.SetFile(GetConfigFilePath());
    ini.BeginBatch();
    int32_t count = ini.ReadInt(kSection, u"count", 0);
    for (int32_t i = 0; i < count; ++i) {
        const size_t index = static_cast<size_t>(i);
        auto number = [&](const char16_t* name, int32_t def) {
            return ini.ReadInt(kSection, Key(index, name).c_str(), def);
        };
        // A count larger than the entries written (a damaged or edited file)
        // ends at the first index that has none, instead of walking up to
        // two thousand million empty indexes.
        int32_t urlLength = number(u"tcpURL_Len", -1);
        if (urlLength < 0) {
            break;
        }
        auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
        task->tcpURL = ReadText(ini, Key(index, u"tcpURL"), urlLength);
        if (task->tcpURL.empty()) {
            continue;
        }
        task->uiStatus = static_cast<uint32_t>(number(u"uiSatus", 0));
        // Times are stored as their low 32 bits; they come back with a high half of 0.
        task->tmTimeStart = static_cast<uint32_t>(number(u"tmTimeStart", 0));
        task->tmTimeEnd = static_cast<uint32_t>(number(u"tmTimeEnd", 0));
        task->tcpSaveFile =
            ReadText(ini, Key(index, u"tcpSaveFile"), number(u"tcpSaveFile_Len", 0));
        tasks.push_back(std::move(task));
    }
    ini.EndBatch();
    return tasks;
}

std::u16string XH_ListFileName(std::u16string_view chosen) {
    std::u16string name(chosen);
    if (XH_GetFileExtension(name) != u".URLLIST") {
        name += u".urllist";
    }
    return name;
}

bool XH_SaveListFile(const std::u16string& path,
                     const std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>>& tasks) {
    if (path.empty() || path.size() >= XH_MAX_PATH) {
        return false;
    }
    std::vector<std::u16string> urls;
    urls.reserve(tasks.size());
    for (const auto& task : tasks) {
        urls.push_back(task->tcpURL);
    }
    return XH_WriteURLListFile(path, urls);
}

QString XH_ListFileErrorText(const std::u16string& path, const XHSTRU_LIST_ERROR& error) {
    const QString file = QString::fromStdU16String(path);
    const QString line = QString::number(error.uiLine);
    switch (error.iCode) {
        case XH_LIST_E_TEXT:
            return XH_Format(XH_Tr("The list file %s cannot be loaded: line %d is not text in "
                                   "UTF-8 or UTF-16. Nothing was added."),
                             {file, line});
        case XH_LIST_E_CUT:
            return XH_Format(XH_Tr("The list file %s cannot be loaded: it ends inside a "
                                   "character on line %d, as a file cut short does. Nothing "
                                   "was added."),
                             {file, line});
        default:
            return XH_Format(XH_Tr("The list file %s cannot be read."), {file});
    }
}
