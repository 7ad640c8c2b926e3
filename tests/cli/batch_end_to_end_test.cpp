// pageloom-batch as a user runs it: the real program, the real browser,
// pages served on 127.0.0.1 and local files.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "settings/ini_file.h"
#include "support/http_server.h"
#include "support/process_probe.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Orphans of the program (browsers it failed to end) are handed to this
// test process, so a leak shows among its children.
const bool g_subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;

class Batch {
public:
    Batch(const TempDir& dir, std::vector<std::string> args) {
        std::vector<std::string> all = {PAGELOOM_BATCH, "--config", dir.file("config.ini")};
        all.insert(all.end(), args.begin(), args.end());
        m_out = dir.file("stdout." + std::to_string(++s_count));
        m_err = dir.file("stderr." + std::to_string(s_count));
        m_pid = ::fork();
        if (m_pid == 0) {
            int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::chdir(dir.path().c_str());
            ::setenv("XDG_CONFIG_HOME", dir.file("xdg").c_str(), 1);
            std::vector<char*> argv;
            for (auto& a : all) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    void Signal(int sig) const { ::kill(m_pid, sig); }
    Outcome Wait() {
        int raw = 0;
        ::waitpid(m_pid, &raw, 0);
        Outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        o.out = Read(m_out);
        o.err = Read(m_err);
        return o;
    }

private:
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static inline int s_count = 0;
    pid_t m_pid = -1;
    std::string m_out;
    std::string m_err;
};

Outcome RunBatch(const TempDir& dir, std::vector<std::string> args) {
    return Batch(dir, std::move(args)).Wait();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string Page(const std::string& colour) {
    return "<!DOCTYPE html><body style='background:#" + colour + "'><p>page</p></body>";
}

// Nothing the program started outlives it: its browsers, and whatever they
// started, were waited for before it exited. A leftover would have been
// handed to this test process, which collects orphans, zombies included.
bool NoProcessLeft() {
    std::vector<ProcessInfo> left = ChildProcesses();
    for (const ProcessInfo& p : left) {
        ::kill(p.pid, SIGKILL);  // so later checks start clean
        ::waitpid(p.pid, nullptr, 0);
    }
    return left.empty();
}

}  // namespace

class BatchFormat : public ::testing::TestWithParam<std::pair<const char*, std::string>> {};

// A list file of a local page and a served page, in each format.
TEST_P(BatchFormat, ListFileInEveryFormat) {
    const auto& [format, magic] = GetParam();
    TempDir dir;
    TestHttpServer server;
    server.Handle("/served.html", TestHttpServer::Html(Page("00ff00")));
    dir.write("local.html", Page("0000ff"));
    dir.write("list.txt", server.Url("/served.html") + "\nlocal.html\n");
    Outcome o = RunBatch(
        dir, {"-l", "list.txt", "-f", format, "-o", "out", "-j", "2", "--report", "report.jsonl"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> report = Lines(dir.read("report.jsonl"));
    ASSERT_EQ(report.size(), 2u);
    for (const std::string& line : report) {
        EXPECT_NE(line.find("\"status\":\"completed\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"width\":1024,\"height\":768"), std::string::npos) << line;
    }
    std::string ext = std::string(".") + format;
    for (const std::string& name :
         {"127.0.0.1-" + std::to_string(server.Port()) + "-served.html" + ext,
          dir.path().substr(0) + "/local.html" + ext}) {
        std::string file = name[0] == '/' ? "out/" + std::regex_replace(name, std::regex("/"), "-")
                                          : "out/" + name;
        std::string bytes = dir.read(file);
        EXPECT_EQ(bytes.substr(0, magic.size()), magic) << file;
    }
    EXPECT_TRUE(NoProcessLeft());
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, BatchFormat,
    ::testing::Values(std::make_pair("png", std::string("\x89PNG")),
                      std::make_pair("jpg", std::string("\xFF\xD8\xFF")),
                      std::make_pair("gif", std::string("GIF89a")),
                      std::make_pair("bmp", std::string("BM")),
                      std::make_pair("tif", std::string("II*")),
                      std::make_pair("wmf", std::string("\x01\x00\x09\x00", 4)),
                      std::make_pair("emf", std::string("\x01\x00\x00\x00", 4))),
    [](const auto& info) { return std::string(info.param.first); });

TEST(BatchNaming, RulesWithAndWithoutOverwrite) {
    TempDir dir;
    dir.write("a.html", Page("ff0000"));
    auto names = [&] {
        std::vector<std::string> files;
        for (auto& e : std::filesystem::directory_iterator(dir.file("out"))) {
            files.push_back(e.path().filename().string());
        }
        std::sort(files.begin(), files.end());
        return files;
    };
    const std::string local = std::regex_replace(dir.file("a.html"), std::regex("/"), "-");
    ASSERT_EQ(RunBatch(dir, {"a.html", "-o", "out"}).status, 0);
    ASSERT_EQ(RunBatch(dir, {"a.html", "-o", "out"}).status, 0);
    ASSERT_EQ(RunBatch(dir, {"a.html", "-o", "out", "--overwrite"}).status, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{local + "-1.png", local + ".png"}));

    std::filesystem::remove_all(dir.file("out"));
    ASSERT_EQ(RunBatch(dir, {"a.html", "-o", "out", "-n", "number"}).status, 0);
    ASSERT_EQ(RunBatch(dir, {"a.html", "-o", "out", "-n", "number"}).status, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"1.png", "2.png"})) << "numbering goes on";

    std::filesystem::remove_all(dir.file("out"));
    ASSERT_EQ(RunBatch(dir, {"a.html", "-o", "out", "-n", "timestamp"}).status, 0);
    ASSERT_EQ(RunBatch(dir, {"a.html", "-o", "out", "-n", "hex", "-f", "jpg"}).status, 0);
    std::vector<std::string> stamped = names();
    ASSERT_EQ(stamped.size(), 2u);
    EXPECT_TRUE(std::regex_match(stamped[0], std::regex("[0-9]{10}\\.png"))) << stamped[0];
    EXPECT_TRUE(std::regex_match(stamped[1], std::regex("[0-9a-f]{8}\\.jpg"))) << stamped[1];

    // Only the counter is written back; the options of a run are not.
    CXH_IniFile ini;
    std::u16string config = XH_Utf8ToUtf16(dir.file("config.ini"));
    ini.SetFile(config.c_str());
    EXPECT_EQ(ini.ReadInt(u"zOutput", u"uiNumberPos", -1), 2);
    EXPECT_EQ(ini.ReadInt(u"zImage", u"uiFormat", -1), -1);
    EXPECT_EQ(ini.ReadInt(u"zOutput", u"uiNameRule", -1), -1);
}

TEST(BatchRun, ThreeWorkersAtOnce) {
    TempDir dir;
    TestHttpServer server;
    std::atomic<int> inFlight{0};
    std::atomic<int> peak{0};
    server.Handle("/slow", [&](const TestHttpServer::Request& request) {
        int now = ++inFlight;
        for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        --inFlight;
        return TestHttpServer::Html(Page("123456") + "<!-- " + request.query + " -->");
    });
    std::vector<std::string> args = {"-j", "3", "-o", "out", "--report", "r.jsonl", "-q"};
    for (int i = 0; i < 6; ++i) {
        args.push_back(server.Url("/slow?") + std::to_string(i));
    }
    Outcome o = RunBatch(dir, args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "") << "-q prints nothing for completed tasks";
    EXPECT_EQ(Lines(dir.read("r.jsonl")).size(), 6u);
    EXPECT_EQ(peak.load(), 3);
}

TEST(BatchRun, ExitStatuses) {
    TempDir dir;
    TestHttpServer server;
    server.Handle("/ok.html", TestHttpServer::Html(Page("ffffff")));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--frobnicate", "x.html"}, 2, "pageloom-batch: unknown option '--frobnicate'"},
        {{"missing.html"}, 2, "no such file"},
        {{}, 2, "no input given"},
        {{"http://127.0.0.1:1/", server.Url("/ok.html")}, 1, "failed    http://127.0.0.1:1/"},
        {{"--version"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out"});
        Outcome o = RunBatch(dir, args);
        EXPECT_EQ(o.status, c.status) << c.args.size();
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        if (c.status == 2) {
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
        }
    }
    Outcome help = RunBatch(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--output", "--format", "--name-rule", "--overwrite", "--browser-size", "--width",
          "--height", "--ratio", "--full-size", "--timestamp", "--timeout", "--delay", "--threads",
          "--no-js", "--config", "--report", "--quiet", "--list", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(NoProcessLeft());
}

// Usage errors, a missing local file among them, are found before any
// browser starts: a stand-in browser would leave a mark.
TEST(BatchRun, UsageErrorsStartNoBrowser) {
    TempDir dir;
    dir.write("page.html", Page("ffffff"));
    ScopedEnv browser("PAGELOOM_BROWSER", PAGELOOM_FAKE_BROWSER);
    ScopedEnv mark("PAGELOOM_TEST_BROWSER_MARK", dir.file("started"));
    for (std::vector<std::string> args : {std::vector<std::string>{"page.html", "missing.html"},
                                          std::vector<std::string>{"page.html", "-j", "99"},
                                          std::vector<std::string>{"page.html", "--frobnicate"}}) {
        EXPECT_EQ(RunBatch(dir, args).status, 2) << args[1];
        EXPECT_FALSE(std::filesystem::exists(dir.file("started"))) << args[1];
    }
    // The stand-in does leave its mark when a run does start a browser.
    EXPECT_EQ(RunBatch(dir, {"page.html", "-o", "out"}).status, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("started")));
}

// Ctrl+C stops the batch: running pages end as stopped; a second Ctrl+C ends
// it at once; SIGTERM stops it like the first. On each way out no browser
// process is left, and the names given so far still count for the next run.
TEST(BatchRun, InterruptsStopEverything) {
    TestHttpServer server;
    server.Handle("/hang", TestHttpServer::NeverFinishes("<html><body>loading"));
    struct Case {
        std::vector<int> signals;
        const char* name;
    } cases[] = {{{SIGINT}, "Ctrl+C"}, {{SIGINT, SIGINT}, "Ctrl+C twice"}, {{SIGTERM}, "SIGTERM"}};
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args = {"-j",  "2",  "-t",     "0",        "-o",
                                         "out", "-n", "number", "--report", "r.jsonl"};
        for (int i = 0; i < 5; ++i) {
            args.push_back(server.Url("/hang?") + std::to_string(i));
        }
        const int before = server.Hits("/hang");
        Batch batch(dir, args);
        ASSERT_TRUE(Eventually([&] { return server.Hits("/hang") >= before + 2; },
                               std::chrono::seconds(20)))
            << c.name;
        auto start = Clock::now();
        for (int sig : c.signals) {
            batch.Signal(sig);
        }
        Outcome o = batch.Wait();
        EXPECT_EQ(o.status, 130) << c.name;
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0) << c.name;
        EXPECT_TRUE(NoProcessLeft()) << c.name;
        std::vector<std::string> report = Lines(dir.read("r.jsonl"));
        if (c.signals.size() == 1) {
            EXPECT_EQ(report.size(), 5u) << c.name;
            for (const std::string& line : report) {
                EXPECT_NE(line.find("\"status\":\"stopped\""), std::string::npos) << line;
            }
        }
        CXH_IniFile ini;
        std::u16string config = XH_Utf8ToUtf16(dir.file("config.ini"));
        ini.SetFile(config.c_str());
        EXPECT_EQ(ini.ReadInt(u"zOutput", u"uiNumberPos", -1), 2) << c.name;
    }
}
