// The manual page and the bash completion of pageloom-batch. Both are made
// from the option table and the texts of --help when the program is built,
// so what the page says and what the shell offers are what the program
// takes.
#pragma once

#include <string>
#include <string_view>

// The manual page in the man macros of roff. The version and the date (as
// "2026-12-18") go into its title line.
std::string XH_BatchManualPage(const std::string& version, const std::string& date);

// A bash completion script for the bash-completion package: options, the
// words of options that take a few (formats, naming rules, browser sizes),
// file and folder names for options whose value is one, and local pages for
// the inputs. Empty, with the reason in error, when a word of the table
// cannot be given to the shell as it is.
std::string XH_BatchCompletion(std::string& error);

// A text as roff shows it literally within a line: backslashes and hyphens
// escaped (so that options come out as the minus signs a user types), line
// breaks as spaces, and a line that would start with a request character
// guarded.
std::string XH_RoffText(std::string_view text);
