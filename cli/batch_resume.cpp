/*
 * Works out what an interrupted batch still has to do. The report is read into a history of
 * completed inputs, their images and the length of its whole lines; the inputs are then filtered
 * against that history and, if asked, against the images on disk. The batch run also uses the
 * length to cut the report before appending, and reserves the image names. For the next
 * interruption, the command is rebuilt from the original arguments plus the option that makes this
 * filtering possible.
 */
#include "cli/batch_resume.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "app/file_io.h"
#include "app/text.h"
#include "engine/browser/url_text.h"

namespace {

// The url rule, and the values outside the range that name files like it.
bool NamesByUrl(uint32_t nameRule) {
    // Must agree with the check in XH_RunBatch, which refuses --skip-existing for rules 1 to 3;
    // otherwise the resume command could suggest an option that is refused.
    return nameRule < 1 || nameRule > 3;
}

}  // namespace

bool XH_ReadReportHistory(const std::string& path, XHSTRU_REPORT_HISTORY* history,
                          std::string* error) {
    *history = XHSTRU_REPORT_HISTORY();
    struct stat st;
    // Only a missing file counts as a first run; after another stat failure the read below is
    // still tried.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        return true;  // the first run of the batch
    }
    std::string bytes;
    if (!XH_ReadFile(path, bytes)) {
        error->assign("cannot read the report file '" + path + "': " + std::strerror(errno));
        return false;
    }
    size_t at = 0;
    for (size_t end = bytes.find('\n'); end != std::string::npos;
         at = end + 1, end = bytes.find('\n', at)) {
        // Set before parsing, so a whole line that is not JSON still counts as kept. For "ab\ncd"
        // the end is 2 and the length 3; "cd" never enters the loop.
        history->uiWholeBytes = end + 1;
        // The last argument turns exceptions off: a bad line gives a discarded value, which is no
        // object.
        const nlohmann::json line =
            nlohmann::json::parse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
        if (!line.is_object()) {
            continue;
        }
        auto input = line.find("input");
        auto status = line.find("status");
        // One completed line is enough, so an input that failed in one run and completed in
        // another counts as done, whatever the order of its lines.
        if (input == line.end() || !input->is_string() || status == line.end() ||
            *status != "completed") {
            continue;
        }
        history->zCompleted.insert(input->get<std::string>());
        auto file = line.find("file");
        if (file != line.end() && file->is_string()) {
            history->zFiles.insert(XH_Utf8ToUtf16(file->get<std::string>()));
        }
    }
    return true;
}

std::vector<std::u16string> XH_InputsToConvert(const std::vector<std::u16string>& texts,
                                               const XHSTRU_REPORT_HISTORY& history,
                                               bool skipExisting, const XHSTRU_SETTINGS& settings,
                                               size_t* done, size_t* skipped) {
    std::vector<std::u16string> left;
    size_t doneCount = 0;
    size_t skippedCount = 0;
    // Each text lands in exactly one group, the report being asked first, so done, skipped and
    // left add up to the number of texts.
    for (const std::u16string& text : texts) {
        // The report shows each input as the terminal does, masked.
        if (history.zCompleted.count(XH_MaskURLPassword(text)) != 0) {
            ++doneCount;
        } else if (skipExisting && XH_FileExists(XH_UrlRuleFileName(settings, text))) {
            ++skippedCount;
        } else {
            left.push_back(text);
        }
    }
    if (done) {
        *done = doneCount;
    }
    if (skipped) {
        *skipped = skippedCount;
    }
    return left;
}

std::string XH_ShellQuote(const std::string& word) {
    // An empty word must be quoted too, or the shell would drop the argument.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("_./:=@%+,-", c) != nullptr;
    });
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string XH_ResumeCommand(const std::string& program, const std::vector<std::string>& args,
                             const XHSTRU_BATCH_OPTIONS& options, uint32_t nameRule) {
    const char* addition = nullptr;
    // The report comes first because it tells what was done under any naming rule.
    if (options.tcpReportFile) {
        addition = options.bResume ? "" : "--resume";
    } else if (NamesByUrl(nameRule)) {
        addition = options.bSkipExisting ? "" : "--skip-existing";
    } else {
        return "";
    }
    std::string command = XH_ShellQuote(program);
    // The new option goes first: after a "--" among the arguments it would
    // be taken for an input.
    if (*addition) {
        command += std::string(" ") + addition;
    }
    for (const std::string& word : args) {
        command += " " + XH_ShellQuote(word);
    }
    return command;
}
