// The manual page and the bash completion of pageloom-batch as a user meets
// them: the page the build made, rendered by man, and the completion run by
// bash with the bash-completion package, both held against the program's
// own --help.
#include "cli/batch_manual.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "app/file_io.h"
#include "cli/batch_options.h"
#include "support/temp_dir.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with a few variables set, in the folder `cwd` (the test's
// folder unless given); what it printed.
Outcome RunIn(const TempDir& dir, std::vector<std::string> argv,
              const std::vector<std::pair<std::string, std::string>>& env = {},
              std::string cwd = {}) {
    if (cwd.empty()) {
        cwd = dir.path();
    }
    const std::string out = dir.file("run.out");
    const std::string err = dir.file("run.err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        for (const auto& [name, value] : env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> args;
        for (std::string& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    Outcome run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.out = dir.read("run.out");
    run.err = dir.read("run.err");
    return run;
}

// Runs of spaces and line breaks as one space, so that texts broken into
// lines differently compare equal.
std::string Squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (space && (out.empty() || out.back() == ' ')) {
            continue;
        }
        out += space ? ' ' : c;
    }
    return out;
}

// The entries of --help: the names in the first column ("-o, --output DIR",
// "URL", "0") and the text beside them, its further lines joined.
struct HelpEntry {
    std::string tcpNames;
    std::string tcpText;
};

std::vector<HelpEntry> HelpEntries(const std::string& help) {
    std::vector<HelpEntry> entries;
    std::istringstream lines(help);
    std::string line;
    const std::regex entry(
        R"(^ {2,6}((?:-[a-z], )?--[a-z-]+(?: [A-Z]+)?|[A-Z]+|-|[0-9]+) +(\S.*)$)");
    const std::regex more(R"(^ {20,}(\S.*)$)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, more) && !entries.empty()) {
            entries.back().tcpText += " " + m[1].str();
        } else if (std::regex_match(line, m, entry)) {
            entries.push_back({m[1].str(), m[2].str()});
        }
    }
    return entries;
}

std::set<std::string> LongOptionsOfHelp(const std::string& help) {
    std::set<std::string> names;
    for (const HelpEntry& entry : HelpEntries(help)) {
        std::smatch m;
        if (std::regex_search(entry.tcpNames, m, std::regex("--[a-z][a-z-]*"))) {
            names.insert(m.str());
        }
    }
    return names;
}

std::string Help(const TempDir& dir) {
    Outcome help = RunIn(dir, {PAGELOOM_BATCH, "--help"});
    EXPECT_EQ(help.status, 0);
    return help.out;
}

}  // namespace

// Texts of the table come out in roff as they are typed: a hyphen as the
// minus of an option, a backslash as itself, and a leading dot or quote as
// text rather than a request.
TEST(BatchManual, RoffTextShowsTextLiterally) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--full-size", "\\-\\-full\\-size"},
        {"adding -1, -2, ...", "adding \\-1, \\-2, ..."},
        {"C:\\path", "C:\\epath"},
        {".cookie-banner hides", "\\&.cookie\\-banner hides"},
        {"'quoted'", "\\&'quoted'"},
        {"two\nlines", "two lines"},
    };
    for (const auto& [text, roff] : cases) {
        EXPECT_EQ(XH_RoffText(text), roff) << text;
    }
}

// The page man shows holds every entry of --help, names and text, and man
// has nothing to warn about.
TEST(BatchManual, PageShowsWhatTheHelpSays) {
    TempDir dir;
    const std::string help = Help(dir);
    const std::vector<HelpEntry> entries = HelpEntries(help);
    ASSERT_GT(entries.size(), 20u) << help;

    // Wide lines: no paragraph is broken, so none is hyphenated either.
    Outcome man = RunIn(dir, {"man", "--warnings", "-l", PAGELOOM_BATCH_MANUAL},
                        {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "1000"}});
    ASSERT_EQ(man.status, 0) << man.err;
    EXPECT_EQ(man.err, "") << "man warns about the page";
    const std::string page = Squeezed(man.out);
    for (const HelpEntry& entry : entries) {
        EXPECT_NE(page.find(entry.tcpNames), std::string::npos) << entry.tcpNames;
        EXPECT_NE(page.find(Squeezed(entry.tcpText)), std::string::npos) << entry.tcpText;
    }
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "INPUTS", "OPTIONS",
                                "EXIT STATUS", "ENVIRONMENT", "FILES", "SEE ALSO"}) {
        EXPECT_NE(man.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    }
    EXPECT_NE(page.find("pageloom-batch -o out -f png"), std::string::npos)
        << "examples are typed as shown";
}

// Every word the completion offers for a value is one the program takes.
TEST(BatchManual, TableWordsAreAcceptedValues) {
    size_t words = 0;
    for (const XHSTRU_BATCH_OPTION& option : XH_BatchOptionTable()) {
        for (const std::string& word : option.zWords) {
            XHSTRU_BATCH_OPTIONS parsed;
            std::string error;
            EXPECT_TRUE(
                XH_ParseBatchArguments({std::string("--") + option.tcpName, word}, parsed, error))
                << option.tcpName << " " << word << ": " << error;
            ++words;
        }
    }
    EXPECT_GT(words, 15u);
}

namespace {

// What bash offers when the user presses Tab after the words (the last one
// is the word being completed; "=" is a word of its own, as bash splits it),
// in the folder, with the bash-completion package loaded as an interactive
// shell loads it.
std::vector<std::string> Complete(const TempDir& dir, const std::string& folder,
                                  const std::vector<std::string>& words) {
    const std::string script = R"(
source /usr/share/bash-completion/bash_completion || exit 3
source ")" + std::string(PAGELOOM_BATCH_COMPLETION) +
                               R"(" || exit 4
complete -p pageloom-batch > /dev/null || exit 5
COMP_WORDS=(pageloom-batch "$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=pageloom-batch
for word in "$@"; do
    if [[ $word == = || $COMP_LINE == *= ]]; then COMP_LINE+=$word; else COMP_LINE+=" $word"; fi
done
COMP_POINT=${#COMP_LINE}
_pageloom_batch
for word in "${COMPREPLY[@]}"; do echo "$word"; done
)";
    std::vector<std::string> argv = {"bash", "--norc", "--noprofile", "-c", script, "bash"};
    argv.insert(argv.end(), words.begin(), words.end());
    Outcome run = RunIn(dir, argv, {}, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> offered;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        offered.push_back(line);
    }
    std::sort(offered.begin(), offered.end());
    return offered;
}

}  // namespace

// Options, the words of options that take a few, folders, files and local
// pages, in a folder of each kind of file.
TEST(BatchManual, CompletionOffersWhatTheProgramTakes) {
    TempDir dir;
    const std::string folder = dir.file("pages");
    std::filesystem::create_directories(folder + "/sub");
    for (const char* name : {"a.html", "B.HTM", "notes.txt", "saved.mhtml", "picture.png"}) {
        dir.write(std::string("pages/") + name, "x");
    }

    const std::set<std::string> help = LongOptionsOfHelp(Help(dir));
    ASSERT_GT(help.size(), 20u);
    const std::vector<std::string> all = Complete(dir, folder, {"--"});
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), help)
        << "every option of --help and no other";

    using Words = std::vector<std::string>;
    const Words pages = {"B.HTM", "a.html", "notes.txt", "saved.mhtml", "sub"};
    const struct {
        Words typed;
        Words offered;
    } cases[] = {
        {{"--for"}, {"--format"}},
        {{"-f", ""}, {"bmp", "emf", "gif", "jpg", "png", "tif", "wmf"}},
        {{"--format", "=", "j"}, {"jpg"}},
        {{"-n", "t"}, {"timestamp"}},
        {{"--name-rule", ""}, {"hex", "number", "timestamp", "url"}},
        {{"-b", "a"}, {"auto"}},
        {{"-b", "1"}, {"1024x768", "1280x960", "1920x1440"}},
        {{"--ratio", ""}, {"height", "width"}},
        {{"--timestamp", ""}, {"0", "1", "2", "3"}},
        {{"--settle", ""}, {"fixed", "quiet"}},
        {{"-o", ""}, {"sub"}},
        {{"-l", ""}, {"B.HTM", "a.html", "notes.txt", "picture.png", "saved.mhtml", "sub"}},
        {{"--report", "n"}, {"notes.txt"}},
        {{"-t", ""}, {}},
        {{"-j", "4", ""}, pages},
        {{""}, pages},
        {{"-o", "sub", "a"}, {"a.html"}},
        {{"--", "--f"}, {}},
    };
    for (const auto& c : cases) {
        std::string typed;
        for (const std::string& word : c.typed) {
            typed += " '" + word + "'";
        }
        EXPECT_EQ(Complete(dir, folder, c.typed), c.offered) << typed;
    }
}

// The German and French help pages of the converter are written by hand:
// each must name every option the program takes, and every exit status.
TEST(BatchManual, TranslatedHelpPagesNameEveryOption) {
    for (const char* page : {"de/command-line.html", "fr/command-line.html"}) {
        std::string text;
        ASSERT_TRUE(XH_ReadFile(std::string(PAGELOOM_HELP_DIR "/") + page, text)) << page;
        for (const XHSTRU_BATCH_OPTION& option : XH_BatchOptionTable()) {
            const std::string name =
                std::string("<code>") +
                (option.iId < 256 ? std::string("-") + static_cast<char>(option.iId) + ", "
                                  : std::string()) +
                "--" + option.tcpName;
            EXPECT_NE(text.find(name), std::string::npos) << page << ": " << name;
        }
        for (const XHSTRU_BATCH_HELP_ITEM& status : XH_BatchHelpTexts().zExitStatus) {
            EXPECT_NE(text.find(std::string("<code>") + status.tcpName + "</code>"),
                      std::string::npos)
                << page << ": exit status " << status.tcpName;
        }
    }
}
