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
        enum Kind { Text, ListFile, StandardInput } kind;
        std::string value;
    };
    std::vector<Input> inputs;

    std::optional<std::string> configFile;
    std::optional<std::string> reportFile;
    std::optional<std::string> outputFolder;
    std::optional<uint32_t> format;
    std::optional<uint32_t> nameRule;
    bool overwrite = false;
    std::optional<uint32_t> browserMode;  // 0..5
    uint32_t browserWidth = 0;            // mode 4
    uint32_t browserHeight = 0;
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    bool fullSize = false;
    std::optional<int32_t> ratioWidth;
    std::optional<int32_t> timestamp;
    std::optional<uint32_t> timeout;
    std::optional<uint32_t> delay;
    std::optional<uint32_t> threads;
    bool noJs = false;
    // Remote browser entries ("URL [token-env=NAME] ..."); they replace the
    // configured ones for this run.
    std::vector<std::string> endpoints;
    std::optional<uint32_t> localBrowsers;
    bool quiet = false;
    bool help = false;
    bool version = false;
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

// The help text of the program.
std::string XH_BatchUsage();
