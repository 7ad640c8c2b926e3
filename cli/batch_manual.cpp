/*
 * Builds two texts from the option table and the help texts: a roff manual page and a bash
 * completion script. Option names and help texts pass through XH_RoffText on their way into the
 * page, while the fixed sections are already roff and are appended unchanged. The completion
 * groups the options by the kind of value they take and turns the groups into branches of a shell
 * case. Option names and listed value words are checked before they enter the script, and one
 * unfit word ends the build with an error. Nothing is kept between calls.
 */
#include "cli/batch_manual.h"

#include <iterator>
#include <vector>

#include "app/text.h"
#include "cli/batch_options.h"
#include "engine/task_inputs.h"

namespace {

// An option's names as the page shows them: "\fB\-o\fR, \fB\-\-output\fR \fIDIR\fR".
std::string RoffNames(const XHSTRU_BATCH_OPTION& option) {
    std::string names;
    // An id below 256 is the short option's character itself; a larger id marks an option with
    // only a long form, whose entry starts directly at "--".
    if (option.iId < 256) {
        names += "\\fB" + XH_RoffText(std::string("-") + static_cast<char>(option.iId)) + "\\fR, ";
    }
    names += "\\fB" + XH_RoffText(std::string("--") + option.tcpName) + "\\fR";
    if (option.tcpValue) {
        names += " \\fI" + XH_RoffText(option.tcpValue) + "\\fR";
    }
    return names;
}

// One entry of a list: its names on the tagged line, its text below.
std::string TaggedParagraph(const std::string& tag, std::string_view text) {
    // .TP takes the next input line as the tag and what follows as the indented body, so a tag
    // must stay on one line. The tag arrives as finished roff; escaping it here would print its
    // font codes as text.
    return ".TP\n" + tag + "\n" + XH_RoffText(text) + "\n";
}

// The parts of the page that --help does not have: where the settings
// come from, the environment, the files and examples.
constexpr const char* kDescription = R"(.PP
Each input becomes a task. Several tasks run at once, each in a hidden
headless Chromium browser of the chosen size: the whole page is measured and
captured, optionally scaled and stamped with the date and time, and written
as BMP, GIF, JPEG, PNG, TIFF, WMF or EMF into the output folder under one of
four naming rules.
.PP
The settings are those of the desktop program
.BR pageloom (1),
read from its configuration file (or the one that
.B \-\-config
names). The options override them for one run and are never written back;
only the counter of the
.B number
naming rule goes on across runs.
.PP
A line per finished task goes to standard output (completed tasks) or
standard error (the others, with the reason).
)";

// Appended without XH_RoffText, which would turn its escapes into printed backslashes. A text line
// in here must not begin with a dot or an apostrophe, because roff would read it as a request.
constexpr const char* kEnvironment = R"(.SH ENVIRONMENT
.TP
.B PAGELOOM_BROWSER
the browser program to start, instead of
.B chromium\-headless\-shell
or, without it,
.BR chromium .
.TP
.B PAGELOOM_TRACE
when set, trace lines of the conversion go to standard error.
.TP
.B XDG_CONFIG_HOME
the folder of the configuration file;
.I ~/.config
unless set.
.TP
.B SSL_CERT_FILE
the certificates that
.B wss://
and
.B https://
browser endpoints are checked against, instead of the system's.
.SH FILES
.TP
.I $XDG_CONFIG_HOME/Brenholt/Rastermill/config.ini
the settings of the desktop program, which the batch program reads and
never changes (except the counter of the
.B number
naming rule).
)";

// Between .nf and .fi roff keeps line breaks, so a command stays on one line. \(aq prints a
// straight apostrophe, which a shell accepts when the line is pasted.
constexpr const char* kExamples = R"(.SH EXAMPLES
Two pages as PNG images of 1280 by 960 pixels into the folder
.IR out :
.PP
.RS 4
.nf
pageloom\-batch \-o out \-f png \-b 1280x960 https://example.org/ notes.html
.fi
.RE
.PP
The pages of a list, eight at once, with a report line per page:
.PP
.RS 4
.nf
pageloom\-batch \-l pages.txt \-j 8 \-\-report report.jsonl \-o out
.fi
.RE
.PP
Every HTML file below a folder, read from standard input:
.PP
.RS 4
.nf
find docs \-name \(aq*.html\(aq | pageloom\-batch \-o out \-
.fi
.RE
.SH SEE ALSO
.BR pageloom (1)
)";

// A word the completion can hand to compgen as it is: nothing the shell
// would expand or split.
bool PlainWord(const std::string& word) {
    // An empty word would vanish from the word list of compgen.
    if (word.empty()) {
        return false;
    }
    // Spelled-out ranges do not depend on the locale; the bytes of accented letters fall outside
    // them and are refused.
    for (char c : word) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// "-o | --output"
std::string CasePattern(const XHSTRU_BATCH_OPTION& option) {
    std::string pattern;
    // In a bash case the bar separates alternatives, so either spelling of the option selects the
    // branch.
    if (option.iId < 256) {
        pattern += std::string("-") + static_cast<char>(option.iId) + " | ";
    }
    return pattern + "--" + option.tcpName;
}

std::string JoinWords(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

}  // namespace

std::string XH_RoffText(std::string_view text) {
    std::string out;
    // The result is a single line: since line breaks become spaces, only its first character can
    // stand at the start of a line. "-o" becomes "\-o".
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else if (c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    // The zero-width \& is put in last, since the loop would have escaped its backslash. ".htm
    // pages" becomes "\&.htm pages".
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

std::string XH_BatchManualPage(const std::string& version, const std::string& date) {
    const XHSTRU_BATCH_HELP_TEXTS& texts = XH_BatchHelpTexts();
    const std::vector<XHSTRU_BATCH_OPTION>& options = XH_BatchOptionTable();
    std::string page =
        ".\\\" The manual page of pageloom-batch, made from its --help when it is built.\n";
    page +=
        ".TH PAGELOOM\\-BATCH 1 \"" + date + "\" \"pageloom " + version + "\" \"User Commands\"\n";
    page +=
        ".SH NAME\npageloom\\-batch \\- turn web pages and local files into images in batches\n";
    page += ".SH SYNOPSIS\n.B pageloom\\-batch\n[\\fIOPTIONS\\fR] \\fIINPUT\\fR...\n";
    // The newline after the summary is needed: kDescription opens with .PP, and a request counts
    // only at the start of a line.
    page += ".SH DESCRIPTION\n" + XH_RoffText(texts.tcpSummary) + "\n" + kDescription;

    page += ".SH INPUTS\n";
    for (const XHSTRU_BATCH_HELP_ITEM& input : texts.zInputs) {
        page += TaggedParagraph("\\fB" + XH_RoffText(input.tcpName) + "\\fR", input.tcpHelp);
    }
    // The list file option is shown among the inputs; the loop under OPTIONS skips the same id, so
    // it appears once.
    for (const XHSTRU_BATCH_OPTION& option : options) {
        if (option.iId == 'l') {
            page += TaggedParagraph(RoffNames(option), option.tcpHelp);
        }
    }
    page += ".PP\n" + XH_RoffText(texts.tcpInputNote) + "\n";

    page += ".SH OPTIONS\nThey override the saved settings for this run only.\n";
    for (const XHSTRU_BATCH_OPTION& option : options) {
        if (option.iId != 'l') {
            page += TaggedParagraph(RoffNames(option), option.tcpHelp);
        }
    }

    page += ".SH \"EXIT STATUS\"\n";
    for (const XHSTRU_BATCH_HELP_ITEM& status : texts.zExitStatus) {
        page += TaggedParagraph(std::string(".B ") + status.tcpName, status.tcpHelp);
    }
    page += kEnvironment;
    page += kExamples;
    return page;
}

// An option with a value lands in one group: listed words first, then the placeholders FILE and
// DIR, then the rest. The placeholder is therefore more than help text: renaming FILE in the table
// would move that option to the group that suggests nothing. On failure the half-built text is
// dropped; on success error is left as it was.
std::string XH_BatchCompletion(std::string& error) {
    std::string longOptions;
    std::string pathValues;
    std::string folderValues;
    std::string wordValues;
    std::string otherValues;
    for (const XHSTRU_BATCH_OPTION& option : XH_BatchOptionTable()) {
        std::vector<std::string> names = {std::string("--") + option.tcpName};
        if (option.iId < 256) {
            names.push_back(std::string("-") + static_cast<char>(option.iId));
        }
        for (const std::string& word : names) {
            if (!PlainWord(word)) {
                error = "option name '" + word + "' cannot be completed";
                return {};
            }
        }
        longOptions += (longOptions.empty() ? "" : " ") + names[0];
        // A switch is offered by name but gets no branch, so the word after it is completed like
        // an input.
        if (!option.tcpValue) {
            continue;
        }
        const std::string value = option.tcpValue;
        const std::string pattern = CasePattern(option);
        if (!option.zWords.empty()) {
            for (const std::string& word : option.zWords) {
                if (!PlainWord(word)) {
                    error = "value '" + word + "' of option '" + names[0] + "' cannot be completed";
                    return {};
                }
            }
            // The words stand between single quotes in the script, which is why PlainWord must
            // keep out quotes and spaces.
            wordValues += "        " + pattern + ")\n            COMPREPLY=($(compgen -W '" +
                          JoinWords(option.zWords) + "' -- \"$cur\"))\n            return\n" +
                          "            ;;\n";
        } else if (value == "FILE") {
            // Options of one kind share a branch, as in "-l | --list | --cookies".
            pathValues += (pathValues.empty() ? "" : " | ") + pattern;
        } else if (value == "DIR") {
            folderValues += (folderValues.empty() ? "" : " | ") + pattern;
        } else {
            otherValues += (otherValues.empty() ? "" : " | ") + pattern;
        }
    }

    // The extensions of local pages, as an extended pattern for _filedir.
    std::string pages;
    // The + 1 steps over the leading dot, which _filedir supplies itself: .htm and .html give
    // "htm|html".
    for (const char16_t* extension : XH_PAGE_EXTENSIONS) {
        pages += (pages.empty() ? "" : "|") + XH_U8(extension + 1);
    }

    // _init_completion -s splits "--name=value" into prev and cur and sets split to true, so both
    // ways of giving a value reach the same branch.
    std::string script =
        R"(# bash completion for pageloom-batch                       -*- shell-script -*-
# Made from the program's option table when it is built.

_pageloom_batch()
{
    local cur prev words cword split
    _init_completion -s || return

    # After "--" every word is an input.
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir '@()" +
        pages + R"()'
            return
        fi
    done

    case $prev in
)";
    // A branch without a pattern is a syntax error in bash, so an empty group is left out.
    // wordValues needs no test, as it holds whole branches or nothing.
    if (!pathValues.empty()) {
        script += "        " + pathValues +
                  ")\n            _filedir\n            return\n            ;;\n";
    }
    if (!folderValues.empty()) {
        script += "        " + folderValues +
                  ")\n            _filedir -d\n            return\n            ;;\n";
    }
    script += wordValues;
    if (!otherValues.empty()) {
        // Free values return without a suggestion instead of falling through to page names.
        script += "        " + otherValues + ")\n            return\n            ;;\n";
    }
    // If the word was split and no branch took it, as with "--quiet=x", nothing is suggested.
    script += R"(    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W ')" +
              longOptions + R"(' -- "$cur"))
        return
    fi
    _filedir '@()" +
              pages +
              R"()'
} &&
    complete -F _pageloom_batch pageloom-batch

# ex: filetype=sh
)";
    return script;
}
