// pageloom-batch as a user runs it: the real program, the real browser,
// pages served on 127.0.0.1 and local files.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "batch_process.h"
#include "settings/ini_file.h"
#include "support/http_server.h"
#include "support/process_probe.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

const bool g_subreaper = CollectOrphans();

std::string Page(const std::string& colour) {
    return "<!DOCTYPE html><body style='background:#" + colour + "'><p>page</p></body>";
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
          dir.path() + "/local.html" + ext}) {
        // A local path's separators become hyphens, except the leading one.
        std::string file = name[0] == '/'
                               ? "out/" + std::regex_replace(name.substr(1), std::regex("/"), "-")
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
    // The path's separators become hyphens, but the name does not begin with one.
    const std::string local =
        std::regex_replace(dir.file("a.html").substr(1), std::regex("/"), "-");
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
    EXPECT_EQ(help.out.find("full size (the default)"), std::string::npos)
        << "without a size option the saved size setting applies";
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

// An output folder that cannot be searched takes no image: the program says
// so before it starts any browser, instead of looking for a free name in it
// for ever. Run as an unprivileged user, for whom the permission bits hold.
TEST(BatchRun, OutputFolderThatCannotBeSearchedIsRefused) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    dir.write("page.html", Page("ffffff"));
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.file("out").c_str(), 0666), 0);
    BatchSetup setup;
    setup.unprivileged = true;
    setup.env = {{"PAGELOOM_BROWSER", PAGELOOM_FAKE_BROWSER},
                 {"PAGELOOM_TEST_BROWSER_MARK", dir.file("started")}};
    Outcome o = Batch(dir, {"page.html", "-o", "out"}, setup).Wait(std::chrono::seconds(60));
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("cannot write into the output folder '" + dir.file("out") +
                         "/': Permission denied"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("started")));
    EXPECT_TRUE(NoProcessLeft());
}

namespace {

// A page behind HTTP basic authentication for user "user", password
// "s3cretPW".
TestHttpServer::Response Protected(const TestHttpServer::Request& request) {
    auto it = request.headers.find("authorization");
    if (it == request.headers.end() || it->second != "Basic dXNlcjpzM2NyZXRQVw==") {
        TestHttpServer::Response denied = TestHttpServer::Status(401, "<p>who are you?</p>");
        denied.headers.push_back({"WWW-Authenticate", "Basic realm=\"test\""});
        return denied;
    }
    return TestHttpServer::Html(Page("00aa00") + "<p>welcome</p>");
}

// Every file under the folder whose name or bytes hold the text.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (path.find(text) != std::string::npos ||
            (entry.is_regular_file() && ReadAll(path).find(text) != std::string::npos)) {
            found.push_back(path);
        }
    }
    return found;
}

}  // namespace

// The secrets of a page: the password of its address, a header's value and
// a cookie. The page loads with them (a wrong password ends its run as
// refused), and none reaches the file names, the trace, the terminal, the
// report or any file of the output.
TEST(BatchRun, SecretsOfAPageStayWithItsServer) {
    TempDir dir;
    TempDir secrets;  // the cookies file, apart from the folder searched
    TestHttpServer server;
    std::mutex mutex;
    std::map<std::string, std::string> seen;
    server.Handle("/std.html", [&](const TestHttpServer::Request& request) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const char* name : {"x-api-key", "x-plain", "cookie"}) {
            auto it = request.headers.find(name);
            if (it != request.headers.end()) {
                seen[name] = it->second;
            }
        }
        return Protected(request);
    });
    const std::string site = "127.0.0.1:" + std::to_string(server.Port());
    secrets.write("cookies.txt", "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tc00kieVAL\n");
    BatchSetup setup;
    setup.env = {{"PAGELOOM_TRACE", "1"}, {"PAGELOOM_TEST_KEY", "h3aderVAL"}};
    Outcome o =
        RunBatch(dir,
                 {"http://user:s3cretPW@" + site + "/std.html",
                  "http://user:wr0ngPW@" + site + "/std.html?again", "-o", "out", "--report",
                  "r.jsonl", "--header", "X-Api-Key value-env=PAGELOOM_TEST_KEY", "--header",
                  "X-Plain: pl4inVAL", "--cookies", secrets.file("cookies.txt")},
                 setup);
    EXPECT_EQ(o.status, 1) << o.err;
    const std::string name = "127.0.0.1-" + std::to_string(server.Port()) + "-std.html.png";
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/" + name)));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(seen["x-api-key"], "h3aderVAL");
        EXPECT_EQ(seen["x-plain"], "pl4inVAL");
        EXPECT_EQ(seen["cookie"], "sid=c00kieVAL");
    }
    const std::string report = dir.read("r.jsonl");
    EXPECT_NE(report.find("\"input\":\"http://***@127.0.0.1:"), std::string::npos) << report;
    EXPECT_NE(report.find("\"error\":\"authentication refused\""), std::string::npos) << report;
    EXPECT_NE(o.err.find("[ENGINE] run starts: http://***@127.0.0.1"), std::string::npos)
        << "the trace was on";
    for (const char* secret : {"s3cretPW", "wr0ngPW", "h3aderVAL", "pl4inVAL", "c00kieVAL"}) {
        for (const std::string& text : {o.out, o.err}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
        }
        EXPECT_EQ(FilesHolding(dir.path(), secret), std::vector<std::string>{}) << secret;
    }
    EXPECT_EQ(o.err.find("user:"), std::string::npos) << o.err;
    EXPECT_TRUE(NoProcessLeft());
}

// A run that does not complete says why, in its line on the terminal and
// in the report's "error"; a completed run has none.
TEST(BatchRun, FailedRunsSayWhy) {
    TempDir dir;
    TestHttpServer server;
    server.Handle("/ok.html", TestHttpServer::Html(Page("ffffff")));
    server.Handle("/hang.html", TestHttpServer::NeverFinishes("<html><body>loading"));
    server.Handle("/taken.html", TestHttpServer::Html(Page("ff00ff")));
    // With overwriting on, the name of this page is a folder: the image
    // cannot be put there.
    const std::string port = std::to_string(server.Port());
    std::filesystem::create_directories(dir.file("out/127.0.0.1-" + port + "-taken.html.png"));
    Outcome o = RunBatch(dir, {server.Url("/ok.html"), server.Url("/hang.html"),
                               server.Url("/taken.html"), "http://127.0.0.1:1/", "-t", "20", "-j",
                               "4", "-o", "out", "--overwrite", "--report", "r.jsonl"});
    EXPECT_EQ(o.status, 1) << o.err;
    std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"/ok.html", {"completed", ""}},
        {"/hang.html", {"timeout", "\"error\":\"timed out after 20 s\""}},
        {"/taken.html", {"failed", "\"error\":\"image not saved: Writing file "}},
        {":1/", {"failed", "\"error\":\"page not loaded: net::ERR_"}},
    };
    std::vector<std::string> report = Lines(dir.read("r.jsonl"));
    ASSERT_EQ(report.size(), 4u);
    for (const auto& [input, outcome] : expected) {
        SCOPED_TRACE(input);
        auto line = std::find_if(report.begin(), report.end(), [&](const std::string& l) {
            return l.find(input + "\"") != std::string::npos;
        });
        ASSERT_NE(line, report.end());
        EXPECT_NE(line->find("\"status\":\"" + outcome.first + "\""), std::string::npos) << *line;
        if (outcome.second.empty()) {
            EXPECT_EQ(line->find("\"error\""), std::string::npos) << *line;
            EXPECT_NE(line->find("\"truncated\":false,\"http_status\":200,\"final_url\":\"" +
                                 server.Url(input) + "\",\"title\":"),
                      std::string::npos)
                << *line;
        } else {
            EXPECT_NE(line->find(outcome.second), std::string::npos) << *line;
        }
    }
    EXPECT_NE(o.err.find("failed    http://127.0.0.1:1/ (page not loaded: "), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("Is a directory"), std::string::npos) << o.err;
    EXPECT_TRUE(NoProcessLeft());
}

// A short hostile batch, four at once: a page that never finishes, a page
// that reloads itself every 150 ms, a frame that reloads every 200 ms, two
// addresses that give the same name, a password in an address, a local
// page, a refused connection and an image that cannot be put where its name
// says. Every task ends as it should within the time-out and a few seconds,
// and nothing is left behind: no browser process, profile folder or
// temporary file, and no password on disk or in the trace.
TEST(BatchRun, HostileBatchEndsCleanly) {
    TempDir dir;
    TestHttpServer server;
    server.Handle("/hang.html", TestHttpServer::NeverFinishes("<html><body>loading"));
    server.Handle("/reload.html",
                  TestHttpServer::Html(Page(
                      "reload<script>setTimeout(function(){location.reload()},150)</script>")));
    server.Handle("/inner.html", TestHttpServer::Html(Page("inner<script>setTimeout(function(){"
                                                           "location.reload()},200)</script>")));
    server.Handle("/outer.html",
                  TestHttpServer::Html(Page("outer<iframe src='/inner.html'></iframe>")));
    server.Handle("/a/b", TestHttpServer::Html(Page("0000aa")));
    server.Handle("/a-b", TestHttpServer::Html(Page("00aa00")));
    server.Handle("/std.html", Protected);
    server.Handle("/taken.html", TestHttpServer::Html(Page("aa0000")));
    dir.write("local page.html", Page("aaaa00"));
    ASSERT_EQ(::mkdir(dir.file("tmp").c_str(), 0700), 0);
    const std::string port = std::to_string(server.Port());
    std::filesystem::create_directories(dir.file("out/127.0.0.1-" + port + "-taken.html.png"));

    // Long enough that a browser started on a busy machine causes no time-out.
    const int timeout = 20;
    struct Task {
        std::string input;
        std::vector<std::string> statuses;  // any of these
    };
    const std::vector<Task> tasks = {
        {server.Url("/hang.html"), {"timeout"}},
        {server.Url("/a/b"), {"completed"}},
        {server.Url("/a-b"), {"completed"}},
        // Captured between two reloads, or still reloading at the time-out.
        {server.Url("/reload.html"), {"completed", "timeout"}},
        {server.Url("/outer.html"), {"completed"}},
        {"http://user:s3cretPW@127.0.0.1:" + port + "/std.html", {"completed"}},
        {dir.file("local page.html"), {"completed"}},
        {"http://127.0.0.1:1/refused", {"failed"}},
        {server.Url("/taken.html"), {"failed"}},
    };
    std::vector<std::string> args = {"-j",          "4",  "-t",  std::to_string(timeout),
                                     "--overwrite", "-o", "out", "--report",
                                     "r.jsonl"};
    for (const Task& t : tasks) {
        args.push_back(t.input);
    }
    BatchSetup setup;
    setup.env = {{"PAGELOOM_TRACE", "1"}, {"TMPDIR", dir.file("tmp")}};
    const Clock::time_point start = Clock::now();
    Outcome o = RunBatch(dir, args, setup);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(o.status, 1);
    EXPECT_LT(seconds, timeout + 10.0) << "the longest run ends soon after its time-out";

    std::vector<std::string> report = Lines(dir.read("r.jsonl"));
    ASSERT_EQ(report.size(), tasks.size()) << o.err;
    std::set<std::string> files;
    for (const Task& t : tasks) {
        const std::string shown = std::regex_replace(t.input, std::regex("user:s3cretPW@"), "***@");
        auto line = std::find_if(report.begin(), report.end(), [&](const std::string& l) {
            return l.find("\"input\":\"" + shown + "\"") != std::string::npos;
        });
        ASSERT_NE(line, report.end()) << shown;
        const std::smatch status = [&] {
            std::smatch m;
            std::regex_search(*line, m, std::regex("\"status\":\"([a-z]+)\""));
            return m;
        }();
        ASSERT_FALSE(status.empty()) << *line;
        EXPECT_NE(std::find(t.statuses.begin(), t.statuses.end(), status[1].str()),
                  t.statuses.end())
            << *line;
        if (status[1] == "completed") {
            std::smatch file;
            ASSERT_TRUE(std::regex_search(*line, file, std::regex("\"file\":\"([^\"]+)\"")));
            std::filesystem::path path = file[1].str();
            if (path.is_relative()) {
                path = dir.path() / path;
            }
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << *line;
            EXPECT_NE(path.filename().string()[0], '-') << "no name begins with a hyphen";
            EXPECT_TRUE(files.insert(path.string()).second) << "two tasks, one file: " << *line;
        } else {
            EXPECT_NE(line->find("\"error\":\""), std::string::npos) << *line;
        }
        if (status[1] == "timeout") {
            EXPECT_NE(line->find("timed out after 20 s"), std::string::npos) << *line;
        }
    }

    EXPECT_TRUE(NoProcessLeft());
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp"))) << "a profile folder was left";
    EXPECT_EQ(FilesHolding(dir.file("out"), ".pageloom-"), std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(dir.path(), "s3cretPW"), std::vector<std::string>{});
    EXPECT_NE(o.err.find("[ENGINE] run starts"), std::string::npos) << "the trace was on";
}
