// Going on with a batch that was interrupted: what the report of an earlier
// run says is done, which inputs are left, and the command that goes on.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/batch_options.h"
#include "engine/output_naming.h"
#include "settings/settings.h"

// What the report of an earlier run of the same batch holds.
struct XHSTRU_REPORT_HISTORY {
    // Inputs with a "completed" line, as the report shows them (passwords
    // in addresses masked).
    std::unordered_set<std::string> zCompleted;
    // The images those lines name: a new run must not write over them.
    XH_TakenNames zFiles;
    // The report's length up to the end of its last whole line; what comes
    // after is a line the interrupted run did not finish writing.
    uint64_t uiWholeBytes = 0;
};

// Reads the report of an earlier run. A report that does not exist yet is an
// empty history. Lines that are not whole JSON objects are passed over. False
// with the reason when the file exists but cannot be read.
bool XH_ReadReportHistory(const std::string& path, XHSTRU_REPORT_HISTORY* history,
                          std::string* error);

// The inputs this run converts: those without a completed line in the
// history and, with skipExisting, those whose image by the url rule does not
// exist yet. *done and *skipped (when given) count the ones left out.
std::vector<std::u16string> XH_InputsToConvert(const std::vector<std::u16string>& texts,
                                               const XHSTRU_REPORT_HISTORY& history,
                                               bool skipExisting, const XHSTRU_SETTINGS& settings,
                                               size_t* done, size_t* skipped);

// The command that goes on with a stopped batch, quoted for a POSIX shell:
// the same command with --resume when it writes a report, or with
// --skip-existing when its images are named by the url rule; empty when
// neither can tell what was done.
std::string XH_ResumeCommand(const std::string& program, const std::vector<std::string>& args,
                             const XHSTRU_BATCH_OPTIONS& options, uint32_t nameRule);

// One word as a POSIX shell reads it back unchanged.
std::string XH_ShellQuote(const std::string& word);
