#include "ui/task_list_files.h"

#include <QString>
#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "app/shell_paths.h"
#include "app/text.h"
#include "app/translate.h"
#include "engine/task_list_file.h"
#include "settings/ini_file.h"
#include "settings/ini_store.h"
#include "settings/settings.h"

namespace {

constexpr const char16_t* kSection = u"TaskItem";
// A stored text longer than any address a browser takes (2 MB) means a
// damaged file; reading it is capped so a wrong length cannot exhaust memory.
constexpr size_t kMaxStoredText = size_t{2} << 20;

std::u16string Key(size_t index, const char16_t* name) {
    return u"item_" + XH_Utf8ToUtf16(std::to_string(index)) + u"_" + name;
}

// The keys of one stored task, in the order of kFields.
enum : size_t { kStatus, kTimeStart, kTimeEnd, kUrlLength, kUrl, kSaveFileLength, kSaveFile };
constexpr std::array<std::u16string_view, 7> kFields = {
    u"UISATUS", u"TMTIMESTART",     u"TMTIMEEND",  u"TCPURL_LEN",
    u"TCPURL",  u"TCPSAVEFILE_LEN", u"TCPSAVEFILE"};

// Whether the text is the upper-case ASCII name, letters compared without
// regard to case as the configuration file's keys are.
bool IsName(std::u16string_view text, std::u16string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (XH_ToUpper(text[i]) != upper[i]) {
            return false;
        }
    }
    return true;
}

// Splits "item_<index>_<name>" into the index (written as std::to_string
// writes it) and the field; false for any other key.
bool ParseItemKey(std::u16string_view key, size_t& index, size_t& field) {
    if (key.size() < 7 || !IsName(key.substr(0, 5), u"ITEM_")) {
        return false;
    }
    key.remove_prefix(5);
    size_t digits = 0;
    index = 0;
    while (digits < key.size() && key[digits] >= u'0' && key[digits] <= u'9') {
        if (digits == 10 || (digits > 0 && index == 0)) {
            return false;  // longer than any count, or a leading zero
        }
        index = index * 10 + static_cast<size_t>(key[digits] - u'0');
        ++digits;
    }
    if (digits == 0 || digits >= key.size() || key[digits] != u'_') {
        return false;
    }
    const std::u16string_view name = key.substr(digits + 1);
    for (field = 0; field < kFields.size(); ++field) {
        if (IsName(name, kFields[field])) {
            return true;
        }
    }
    return false;
}

struct XHSTRU_TASK_KEYS {
    std::u16string status, start, end, urlLength, url, fileLength, file;
};

// The keys and values of one task, as the section holds them.
XHSTRU_TASK_KEYS TaskKeys(const XHSTRU_SAVED_TASK& task) {
    auto number = [](int64_t value) { return XH_Utf8ToUtf16(std::to_string(value)); };
    // Times are stored as their low 32 bits.
    auto low = [&](int64_t time) {
        return number(static_cast<int32_t>(static_cast<uint32_t>(time)));
    };
    return {number(static_cast<int32_t>(task.uiStatus)),
            low(task.tmTimeStart),
            low(task.tmTimeEnd),
            number(static_cast<int64_t>(task.tcpURL.size())),
            task.tcpURL,
            number(static_cast<int64_t>(task.tcpSaveFile.size())),
            task.tcpSaveFile};
}

void WriteTaskKeys(CXH_IniFile& ini, const XH_SavedList& tasks) {
    ini.WriteInt(kSection, u"count", static_cast<int32_t>(tasks.size()));
    for (size_t i = 0; i < tasks.size(); ++i) {
        const XHSTRU_TASK_KEYS k = TaskKeys(*tasks[i]);
        ini.WriteString(kSection, Key(i, u"uiSatus").c_str(), k.status.c_str());
        ini.WriteString(kSection, Key(i, u"tmTimeStart").c_str(), k.start.c_str());
        ini.WriteString(kSection, Key(i, u"tmTimeEnd").c_str(), k.end.c_str());
        ini.WriteString(kSection, Key(i, u"tcpURL_Len").c_str(), k.urlLength.c_str());
        ini.WriteString(kSection, Key(i, u"tcpURL").c_str(), k.url.c_str());
        ini.WriteString(kSection, Key(i, u"tcpSaveFile_Len").c_str(), k.fileLength.c_str());
        ini.WriteString(kSection, Key(i, u"tcpSaveFile").c_str(), k.file.c_str());
    }
}

// The same keys as lines of the section, in the same order.
std::vector<std::u16string> TaskLines(const XH_SavedList& tasks) {
    std::vector<std::u16string> lines;
    lines.reserve(1 + 7 * tasks.size());
    lines.push_back(u"count=" + XH_Utf8ToUtf16(std::to_string(tasks.size())));
    for (size_t i = 0; i < tasks.size(); ++i) {
        const XHSTRU_TASK_KEYS k = TaskKeys(*tasks[i]);
        const std::u16string item = u"item_" + XH_Utf8ToUtf16(std::to_string(i)) + u"_";
        lines.push_back(item + u"uiSatus=" + k.status);
        lines.push_back(item + u"tmTimeStart=" + k.start);
        lines.push_back(item + u"tmTimeEnd=" + k.end);
        lines.push_back(item + u"tcpURL_Len=" + k.urlLength);
        lines.push_back(item + u"tcpURL=" + k.url);
        lines.push_back(item + u"tcpSaveFile_Len=" + k.fileLength);
        lines.push_back(item + u"tcpSaveFile=" + k.file);
    }
    return lines;
}

}  // namespace

XH_SavedList XH_SavedTasks(const std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>>& tasks,
                           const XH_SavedList* previous) {
    std::unordered_map<const void*, const std::shared_ptr<const XHSTRU_SAVED_TASK>*> before;
    if (previous) {
        before.reserve(previous->size());
        for (const auto& entry : *previous) {
            before.emplace(entry->pRecord, &entry);
        }
    }
    XH_SavedList saved;
    saved.reserve(tasks.size());
    for (const auto& task : tasks) {
        const uint32_t status = task->uiStatus.load();
        const int64_t start = task->tmTimeStart.load();
        const int64_t end = task->tmTimeEnd.load();
        auto it = before.find(task.get());
        if (it != before.end()) {
            const XHSTRU_SAVED_TASK& old = **it->second;
            if (old.uiStatus == status && old.tmTimeStart == start && old.tmTimeEnd == end &&
                old.tcpURL == task->tcpURL && old.tcpSaveFile == task->tcpSaveFile) {
                saved.push_back(*it->second);
                continue;
            }
        }
        saved.push_back(std::make_shared<const XHSTRU_SAVED_TASK>(
            XHSTRU_SAVED_TASK{task.get(), status, start, end, task->tcpURL, task->tcpSaveFile}));
    }
    return saved;
}

bool XH_WriteSavedTasks(CXH_IniDocument& doc, const std::u16string& path, const XH_SavedList& tasks,
                        uint32_t numberPos) {
    doc.ReplaceSection(kSection, TaskLines(tasks));
    // As the settings write it: the 32 bits as a signed number.
    doc.Set(u"zOutput", u"uiNumberPos",
            XH_Utf8ToUtf16(std::to_string(static_cast<int32_t>(numberPos))));
    return doc.Save(XH_NativePath(path));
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
    // The section is walked once and its keys gathered by their task, not
    // looked up one by one: a list of 100,000 tasks has 700,000 keys. As a
    // look-up would, the first of a repeated key counts.
    using Stored = std::array<std::optional<std::u16string_view>, kFields.size()>;
    std::optional<std::u16string_view> count;
    std::vector<std::tuple<size_t, size_t, std::u16string_view>> keys;
    ini.ForEachKey(kSection, [&](std::u16string_view key, std::u16string_view value) {
        size_t index = 0, field = 0;
        if (ParseItemKey(key, index, field)) {
            keys.emplace_back(index, field, value);
        } else if (!count && IsName(key, u"COUNT")) {
            count = value;
        }
    });
    // A count larger than the entries written (a damaged or edited file)
    // ends at the first index that has none, instead of walking up to two
    // thousand million empty indexes; each task has at least one key.
    const int32_t stored = count ? XH_ParseIniInt(count->substr(0, 63), 0) : 0;
    const size_t entries = std::min(static_cast<size_t>(std::max(stored, 0)), keys.size());
    std::vector<Stored> items(entries);
    for (const auto& [index, field, value] : keys) {
        if (index < entries && !items[index][field]) {
            items[index][field] = value;
        }
    }
    auto number = [](const Stored& item, size_t field, int32_t def) {
        return item[field] ? XH_ParseIniInt(item[field]->substr(0, 63), def) : def;
    };
    // The text of a key, at most `length` code units, or the empty text.
    auto text = [](const Stored& item, size_t field, int32_t length) {
        if (length <= 0 || !item[field]) {
            return std::u16string();
        }
        return std::u16string(
            item[field]->substr(0, std::min(static_cast<size_t>(length), kMaxStoredText)));
    };
    tasks.reserve(entries);
    for (const Stored& item : items) {
        int32_t urlLength = number(item, kUrlLength, -1);
        if (urlLength < 0) {
            break;
        }
        auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
        task->tcpURL = text(item, kUrl, urlLength);
        if (task->tcpURL.empty()) {
            continue;
        }
        task->uiStatus = static_cast<uint32_t>(number(item, kStatus, 0));
        // Times are stored as their low 32 bits; they come back with a high half of 0.
        task->tmTimeStart = static_cast<uint32_t>(number(item, kTimeStart, 0));
        task->tmTimeEnd = static_cast<uint32_t>(number(item, kTimeEnd, 0));
        task->tcpSaveFile = text(item, kSaveFile, number(item, kSaveFileLength, 0));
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
