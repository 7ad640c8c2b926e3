// What a long batch needs, with the real program and browser: going on
// after an interruption, leaving out what is done, and the status line on a
// terminal.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "batch_process.h"
#include "settings/ini_file.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

const bool g_subreaper = CollectOrphans();

std::string Page(const std::string& text) {
    return "<!DOCTYPE html><body style='background:#eef'><p>" + text + "</p></body>";
}

// A page served after a short wait, so a batch of them takes a while.
TestHttpServer::Response SlowPage(const TestHttpServer::Request& request) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return TestHttpServer::Html(Page(request.query));
}

// The value of a field of a report line ("" when it has none).
std::string Field(const std::string& line, const std::string& name) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("\"" + name + "\":\"([^\"]*)\""))) {
        return m[1];
    }
    return "";
}

// A file as it was written: a file written again (a new file renamed over
// it) has another inode or time.
struct FileMark {
    ino_t inode = 0;
    int64_t mtime = 0;
    bool operator==(const FileMark& o) const { return inode == o.inode && mtime == o.mtime; }
};

// The images in the folder (not the hidden files a killed run leaves), by
// name.
std::map<std::string, FileMark> Images(const std::string& folder) {
    std::map<std::string, FileMark> images;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        struct stat st;
        if (name[0] != '.' && ::stat(entry.path().c_str(), &st) == 0) {
            images[name] = {st.st_ino, st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec};
        }
    }
    return images;
}

int NumberOf(const std::string& image) {
    return std::stoi(image.substr(0, image.find('.')));
}

// Inputs with a completed line in the report, and how many each has.
std::map<std::string, int> CompletedLines(const TempDir& dir) {
    std::map<std::string, int> completed;
    for (const std::string& line : Lines(dir.read("r.jsonl"))) {
        if (Field(line, "status") == "completed") {
            ++completed[Field(line, "input")];
        }
    }
    return completed;
}

// Ends what a killed program left: its browsers, handed to this process,
// with their process groups.
void EndLeftovers() {
    Eventually([] {
        for (const ProcessInfo& p : ChildProcesses()) {
            ::kill(-p.pgrp, SIGKILL);
            ::kill(p.pid, SIGKILL);
            ::waitpid(p.pid, nullptr, WNOHANG);
        }
        return ChildProcesses().empty();
    });
}

int SavedCounter(const TempDir& dir) {
    CXH_IniFile ini;
    const std::u16string config = XH_Utf8ToUtf16(dir.file("config.ini"));
    ini.SetFile(config.c_str());
    return ini.ReadInt(u"zOutput", u"uiNumberPos", -1);
}

}  // namespace

// A batch under the number rule, written over nothing, is stopped half-way by
// Ctrl+C and, in the second case, killed outright. It goes on with --resume:
// the command it printed when stopped, or the same command with --resume
// after the kill. In the end every input has exactly one completed line, no
// image was written twice, and no number was given twice.
TEST(BatchResume, GoesOnAfterCtrlCAndAfterKill) {
    TestHttpServer server;
    server.Handle("/page", SlowPage);
    for (int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("tmp").c_str(), 0700), 0);
        BatchSetup setup;
        setup.env = {{"TMPDIR", dir.file("tmp")}};
        std::vector<std::string> args = {"-j",          "4",  "-n",  "number",   "-t",     "30",
                                         "--overwrite", "-o", "out", "--report", "r.jsonl"};
        const int kPages = 16;
        for (int i = 0; i < kPages; ++i) {
            args.push_back(server.Url("/page?") + std::to_string(i));
        }
        Batch first(dir, args, setup);
        ASSERT_TRUE(Eventually(
            [&] {
                const std::string report = dir.read("r.jsonl");
                return std::count(report.begin(), report.end(), '\n') >= 5;
            },
            std::chrono::seconds(60)));
        first.Signal(signal);
        const Outcome stopped = first.Wait();
        EXPECT_EQ(stopped.status, signal == SIGINT ? 130 : 128 + SIGKILL);
        const std::map<std::string, FileMark> before = Images(dir.file("out"));
        const size_t done = CompletedLines(dir).size();
        const int counter = SavedCounter(dir);
        ASSERT_GE(counter, static_cast<int>(before.size()));
        ASSERT_LT(done, static_cast<size_t>(kPages)) << "stopped half-way";
        if (signal == SIGINT) {
            EXPECT_EQ(before.size(), done) << "every image written has its line";
            EXPECT_TRUE(NoProcessLeft());
        } else {
            EndLeftovers();
        }

        if (signal == SIGINT) {
            // Where it stopped, and the command that goes on.
            EXPECT_NE(stopped.err.find("pageloom-batch: stopped with "), std::string::npos)
                << stopped.err;
            const std::string intro = "To go on where it stopped, run in this folder:\n  ";
            const size_t at = stopped.err.find(intro);
            ASSERT_NE(at, std::string::npos) << stopped.err;
            const std::string command = Lines(stopped.err.substr(at + intro.size()))[0];
            EXPECT_NE(command.find(" --resume "), std::string::npos) << command;
            setup.command = {"/bin/sh", "-c", command};
        } else {
            args.push_back("--resume");
        }
        const Outcome resumed = Batch(dir, args, setup).Wait();
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_NE(resumed.err.find(std::to_string(kPages - done) + " to convert"),
                  std::string::npos)
            << resumed.err;

        const std::map<std::string, int> completed = CompletedLines(dir);
        EXPECT_EQ(completed.size(), static_cast<size_t>(kPages));
        for (const auto& [input, lines] : completed) {
            EXPECT_EQ(lines, 1) << input;
        }
        std::set<std::string> files;
        for (const std::string& line : Lines(dir.read("r.jsonl"))) {
            if (Field(line, "status") == "completed") {
                files.insert(std::filesystem::path(Field(line, "file")).filename().string());
            }
        }
        EXPECT_EQ(files.size(), static_cast<size_t>(kPages)) << "one image each";
        const std::map<std::string, FileMark> after = Images(dir.file("out"));
        for (const auto& [name, mark] : before) {
            ASSERT_TRUE(after.count(name)) << name;
            EXPECT_TRUE(after.at(name) == mark) << name << " was written again";
        }
        for (const auto& [name, mark] : after) {
            if (!before.count(name)) {
                EXPECT_TRUE(files.count(name)) << name << " has no completed line";
                EXPECT_GT(NumberOf(name), counter) << name << ": a number given before";
            }
        }
        for (const std::string& name : files) {
            EXPECT_TRUE(after.count(name)) << name << " is named by a line but missing";
        }
        // A kill between an image's rename and its line leaves that image
        // without a line; its page was converted again under a new number.
        EXPECT_LE(after.size() - files.size(), signal == SIGINT ? 0u : 4u);
        EXPECT_TRUE(NoProcessLeft());
    }
}

// --skip-existing converts only the inputs whose image is missing, and
// needs the url rule to tell an input's image.
TEST(BatchResume, SkipExistingConvertsWhatIsMissing) {
    TempDir dir;
    for (const char* name : {"a", "b", "c"}) {
        dir.write(std::string(name) + ".html", Page(name));
    }
    const std::vector<std::string> inputs = {"a.html", "b.html", "c.html", "-o", "out"};
    ASSERT_EQ(RunBatch(dir, inputs).status, 0);
    std::map<std::string, FileMark> before = Images(dir.file("out"));
    ASSERT_EQ(before.size(), 3u);
    const std::string gone = std::find_if(before.begin(), before.end(), [](const auto& image) {
                                 return image.first.find("-b.html.png") != std::string::npos;
                             })->first;
    std::filesystem::remove(dir.file("out/" + gone));

    std::vector<std::string> again = inputs;
    again.insert(again.end(), {"--skip-existing", "--report", "r.jsonl"});
    const Outcome o = RunBatch(dir, again);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("2 of 3 inputs done before (0 with a completed report line, 2 with an "
                         "image); 1 to convert"),
              std::string::npos)
        << o.err;
    const std::vector<std::string> report = Lines(dir.read("r.jsonl"));
    ASSERT_EQ(report.size(), 1u);
    EXPECT_NE(report[0].find("/b.html\""), std::string::npos) << report[0];
    const std::map<std::string, FileMark> after = Images(dir.file("out"));
    EXPECT_EQ(after.size(), 3u);
    for (const auto& [name, mark] : before) {
        if (name != gone) {
            EXPECT_TRUE(after.at(name) == mark) << name << " was written again";
        }
    }

    again.insert(again.end(), {"-n", "number"});
    const Outcome refused = RunBatch(dir, again);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("option '--skip-existing' needs the url naming rule"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(NoProcessLeft());
}

namespace {

// What a terminal shows of the bytes it got: the lines that scrolled up,
// and every text drawn on a line after it was cleared ("\r" and "erase to
// the end of the line").
struct TerminalView {
    std::vector<std::string> lines;
    std::vector<std::string> redrawn;
};

TerminalView Replay(const std::string& bytes) {
    TerminalView view;
    std::string line;
    size_t cursor = 0;
    bool cleared = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            cursor = 0;
        } else if (c == '\033' && bytes.compare(i, 3, "\033[K") == 0) {
            line.resize(cursor);
            cleared = true;
            i += 2;
        } else if (c == '\n') {
            view.lines.push_back(line);
            line.clear();
            cursor = 0;
            cleared = false;
        } else {
            if (cursor < line.size()) {
                line[cursor] = c;
            } else {
                line += c;
            }
            ++cursor;
            // A redrawn line ends where it is cleared again (a line that
            // ends with a line feed scrolled up instead).
            const bool ends = i + 1 == bytes.size() || bytes.compare(i + 1, 4, "\r\033[K") == 0;
            if (cleared && ends) {
                view.redrawn.push_back(line);
            }
        }
    }
    return view;
}

}  // namespace

// On a terminal, one status line at the bottom says where the batch stands;
// the page lines scroll above it and never run into it, it is drawn a few
// times a second at most and fits the terminal's width. On a pipe there is
// none.
TEST(BatchProgress, StatusLineOnATerminalOnly) {
    TestHttpServer server;
    server.Handle("/page", SlowPage);
    TempDir dir;
    std::vector<std::string> args = {"-j", "2", "-o", "out"};
    const int kPages = 6;
    for (int i = 0; i < kPages; ++i) {
        args.push_back(server.Url("/page?") + std::to_string(i));
    }

    int master = -1;
    int slave = -1;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 70;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    std::string shown;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
            shown.append(buffer, static_cast<size_t>(n));
        }
    });
    BatchSetup terminal;
    terminal.env = {{"TERM", "xterm"}};
    terminal.outFd = slave;
    terminal.errFd = slave;
    const Clock::time_point start = Clock::now();
    const Outcome o = Batch(dir, args, terminal).Wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(slave);  // the reader sees the end once no one holds the terminal
    reader.join();
    ::close(master);
    EXPECT_EQ(o.status, 0);

    const TerminalView view = Replay(shown);
    ASSERT_EQ(view.lines.size(), static_cast<size_t>(kPages + 1)) << shown;
    for (int i = 0; i < kPages; ++i) {
        EXPECT_TRUE(std::regex_match(
            view.lines[i], std::regex("completed http://127\\.0\\.0\\.1:[0-9]+/page\\?[0-9] "
                                      "-> .*\\.png \\(1024x768, [0-9.]+ s\\)")))
            << view.lines[i];
    }
    EXPECT_TRUE(std::regex_match(view.lines[kPages],
                                 std::regex("6 of 6 completed, 0 not, in .* pages/min\\)")))
        << view.lines[kPages];
    ASSERT_FALSE(view.redrawn.empty()) << shown;
    for (const std::string& status : view.redrawn) {
        EXPECT_TRUE(std::regex_match(
            status, std::regex("[0-6]/6 done, 0 failed, [0-2] running, [0-9.]+ pages/min, .*")))
            << status;
        EXPECT_LT(status.size(), 70u) << status;
    }
    EXPECT_LE(view.redrawn.size(), static_cast<size_t>(seconds / 0.25) + 2);

    // On a pipe: the page lines and the summary, nothing drawn.
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    std::string piped;
    std::thread pipeReader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            piped.append(buffer, static_cast<size_t>(n));
        }
    });
    BatchSetup pipe;
    pipe.env = {{"TERM", "xterm"}};
    pipe.errFd = pipeFds[1];
    const Outcome quietPipe = Batch(dir, args, pipe).Wait();
    ::close(pipeFds[1]);
    pipeReader.join();
    ::close(pipeFds[0]);
    EXPECT_EQ(quietPipe.status, 0);
    EXPECT_EQ(piped.find_first_of("\r\033"), std::string::npos) << piped;
    EXPECT_EQ(Lines(piped).size(), 1u) << piped;
    EXPECT_EQ(Lines(quietPipe.out).size(), static_cast<size_t>(kPages)) << quietPipe.out;
    EXPECT_TRUE(NoProcessLeft());
}
