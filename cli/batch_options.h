// The command line of pageloom-batch: options that override the settings for
// one run, and the inputs that become tasks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"

struct XHSTRU_BATCH_OPTIONS {
    // Inputs as given: a web address, a local file, or "-" for standard
    // input; list files are kept apart with their position.
    struct Input {
        enum Kind : uint32_t { Text, ListFile, StandardInput } uiKind;
        std::string tcpValue;
    };
    std::vector<Input> zInputs;

    std::optional<std::string> tcpConfigFile;
    std::optional<std::string> tcpReportFile;
    // Go on with an interrupted batch: only the inputs without a completed
    // line in the report are converted, and the report is added to.
    bool bResume = false;
    // Only the inputs whose image (by the url rule) does not exist yet.
    bool bSkipExisting = false;
    std::optional<std::string> tcpOutputFolder;
    std::optional<uint32_t> uiFormat;
    std::optional<uint32_t> uiNameRule;
    bool bOverwrite = false;
    std::optional<uint32_t> uiBrowserMode;  // 0..5
    uint32_t uiBrowserWidth = 0;            // mode 4
    uint32_t uiBrowserHeight = 0;
    std::optional<uint32_t> uiWidth;
    std::optional<uint32_t> uiHeight;
    bool bFullSize = false;
    std::optional<int32_t> bRatioWidth;
    std::optional<int32_t> lTimestamp;
    std::optional<uint32_t> uiTimeout;
    std::optional<uint32_t> uiDelay;
    std::optional<uint32_t> uiSettle;  // XH_SETTLE_FIXED or XH_SETTLE_QUIET
    std::optional<uint32_t> uiThreads;
    bool bNoJs = false;
    bool bNoLazyLoad = false;
    // Remote browser entries ("URL [token-env=NAME] ..."); they replace the
    // configured ones for this run.
    std::vector<std::string> zEndpoints;
    std::optional<uint32_t> uiLocalBrowsers;
    // What the runs add to their pages; each replaces its setting for this
    // run. Header entries as given ("Name: value", "Name value-env=VARIABLE",
    // "Name value-file=PATH"); files as absolute paths.
    std::vector<std::string> zHeaders;
    std::optional<std::string> tcpCookieFile;
    std::optional<std::string> tcpUserAgent;
    std::optional<std::string> tcpStyleFile;
    std::optional<std::string> tcpScriptFile;
    std::vector<std::string> zHide;
    std::vector<std::string> zRemove;
    std::optional<std::string> tcpHideFile;
    std::optional<std::string> tcpRemoveFile;
    std::optional<uint32_t> uiScale;  // percent
    std::optional<uint32_t> uiColorScheme;
    std::optional<uint32_t> uiMedia;
    bool bQuiet = false;
    bool bHelp = false;
    bool bVersion = false;
};

// Parses the arguments (without the program name). On a usage error returns
// false with a one-line message naming the bad option or value.
bool XH_ParseBatchArguments(const std::vector<std::string>& args, XHSTRU_BATCH_OPTIONS& options,
                            std::string& error);

// Writes the overrides into a settings record (the record is never saved
// back, except for the naming counter).
void XH_ApplyBatchOptions(const XHSTRU_BATCH_OPTIONS& options, XHSTRU_SETTINGS& settings);

// Turns the inputs into task texts: web addresses as given, local files as
// absolute paths (relative ones against the current folder), the entries of
// list files and of standard input in place, each text once. A missing
// local file, a file of another type, or an unreadable list file is a usage
// error.
bool XH_CollectBatchInputs(const XHSTRU_BATCH_OPTIONS& options, std::istream& standardInput,
                           std::vector<std::u16string>& tasks, std::string& error);

// One option of pageloom-batch. The parser, --help, the manual page and the
// shell completion are all made from the table of these, so they never
// differ: its id (the short letter, if it has one), its long name, the name
// of its value in the help (nullptr for a switch; a value named FILE or DIR
// is completed as a file or folder name), its help text (with the line
// breaks of --help) and, where the value is one of a few words, those words.
struct XHSTRU_BATCH_OPTION {
    int iId;
    const char* tcpName;
    const char* tcpValue;
    std::string tcpHelp;
    std::vector<std::string> zWords = {};
};

// The options in the order of the help; the list option comes first.
const std::vector<XHSTRU_BATCH_OPTION>& XH_BatchOptionTable();

// The parts of the help besides the options, which the manual page shows
// too. Texts keep the line breaks of --help.
struct XHSTRU_BATCH_HELP_ITEM {
    const char* tcpName;
    const char* tcpHelp;
};
struct XHSTRU_BATCH_HELP_TEXTS {
    const char* tcpSummary;                       // what the program does
    std::vector<XHSTRU_BATCH_HELP_ITEM> zInputs;  // the inputs besides list files
    const char* tcpInputNote;                     // said after the inputs
    std::vector<XHSTRU_BATCH_HELP_ITEM> zExitStatus;
};
const XHSTRU_BATCH_HELP_TEXTS& XH_BatchHelpTexts();

// The help text of the program.
std::string XH_BatchUsage();
