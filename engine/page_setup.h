// From the page settings to what a run adds to its page: the files they name
// read, the header values fetched from where their entries say, the hide and
// remove lists turned into style rules.
//
// A header entry is one line of text, the same in the configuration file, on
// the options page and on the batch program's command line:
//
//   Name: value                the value as given
//   Name value-env=VARIABLE    the value of an environment variable
//   Name value-file=PATH       the first line of a file
//
// The configuration file only ever holds the last two forms: a header's value
// is a secret (a key, a token, a session), and the file is no place for one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/browser/page_controls.h"
#include "settings/settings.h"

struct XHSTRU_HEADER_ENTRY {
    std::string tcpName;
    std::string tcpValue;      // "Name: value"
    std::string tcpValueEnv;   // "Name value-env=VARIABLE"
    std::string tcpValueFile;  // "Name value-file=PATH"

    // The value itself stands in the entry.
    bool IsLiteral() const { return tcpValueEnv.empty() && tcpValueFile.empty(); }
};

// Parses a header entry. False with a message (naming the header, never
// showing a value) when it is not one.
bool XH_ParseHeaderEntry(std::string_view entry, XHSTRU_HEADER_ENTRY* header, std::string* error);
// The header's value from where the entry says. False with a message when
// the variable is unset or the file cannot be read, or the value would not
// fit in a header line.
bool XH_ReadHeaderValue(const XHSTRU_HEADER_ENTRY& header, std::string* value, std::string* error);

// The selectors of a list separated by commas, each trimmed: a comma inside
// brackets, parentheses or quotes belongs to its selector.
std::vector<std::string> XH_SplitSelectorList(std::string_view list);
// The selectors of a list file: one per line; blank lines and lines that
// start with "/*" (comments) are skipped.
std::vector<std::string> XH_SelectorFileLines(std::string_view text);
// A selector that could end its rule and start others is refused.
bool XH_IsPlainSelector(std::string_view selector);
// Style rules that hide the elements (keeping their room in the layout)
// and remove them (closing the layout up); one rule per selector, so a
// selector the browser does not understand costs only its own rule.
std::string XH_HideRemoveStyle(const std::vector<std::string>& hide,
                               const std::vector<std::string>& remove);

// The device pixel density of a uiScale setting (percent); 1 for any value
// the settings do not offer.
double XH_PageScale(uint32_t percent);

// Makes the run's controls from the settings: reads the cookies file, the
// style sheet, the script and the selector lists, and the header values.
// False with a message that names the setting or file at fault, never a
// secret.
bool XH_LoadPageControls(const XHSTRU_PAGE_SETTINGS& settings, XHSTRU_PAGE_CONTROLS* controls,
                         std::string* error);

// An unchanging copy of the page settings for the runs that start now. Runs
// started with the same settings share one copy; a change makes a new one,
// and runs already under way keep theirs.
std::shared_ptr<const XHSTRU_PAGE_SETTINGS> XH_PageSettingsSnapshot(
    const XHSTRU_PAGE_SETTINGS& settings);
