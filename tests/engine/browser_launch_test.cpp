// Starting and ending the real browser, and the DevTools connection's rules
// for replies that never come and browsers that die.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/browser/browser.h"
#include "engine/browser/browser_page.h"
#include "engine/browser/browser_result.h"
#include "engine/browser/browser_version.h"
#include "engine/browser/page_tracker.h"
#include "engine/browser_test_util.h"
#include "support/process_probe.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> CommandLineOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\0') {
            args.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    return args;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

TEST(BrowserLaunch, StartsWithItsFlagsAndLeavesNothingBehind) {
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.path());
    // A descriptor opened without FD_CLOEXEC must still not reach the browser.
    std::string leakyFile = temp.file("leaky");
    int leaky = ::open(leakyFile.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(leaky, 0);

    int result = -1;
    std::shared_ptr<CXH_Browser> browser = CXH_Browser::Launch({}, &result);
    ::close(leaky);
    ASSERT_EQ(result, XH_BROWSER_OK);
    ASSERT_TRUE(browser);
    pid_t pid = browser->GetPid();
    EXPECT_TRUE(browser->IsAlive());
    EXPECT_EQ(std::filesystem::path(browser->GetProfileDir()).parent_path(), temp.path());
    EXPECT_TRUE(std::filesystem::is_directory(browser->GetProfileDir()));
    EXPECT_EQ(::getpgid(pid), pid) << "the browser leads a process group of its own";

    std::vector<std::string> args = CommandLineOf(pid);
    for (const char* flag :
         {"--remote-debugging-pipe", "--no-first-run", "--disable-background-networking",
          "--disable-component-update", "--disable-sync", "--disable-gpu", "--hide-scrollbars",
          "--mute-audio", "--autoplay-policy=user-gesture-required"}) {
        EXPECT_TRUE(Contains(args, flag)) << flag;
    }
    EXPECT_TRUE(Contains(args, "--user-data-dir=" + browser->GetProfileDir()));
    EXPECT_EQ(Contains(args, "--no-sandbox"), ::geteuid() == 0);
    EXPECT_FALSE(Contains(args, "--disable-popup-blocking"));

    std::error_code ec;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        EXPECT_NE(std::filesystem::read_symlink(fd.path(), ec).string(), leakyFile);
    }

    browser->Shutdown();
    EXPECT_FALSE(browser->IsAlive());
    EXPECT_TRUE(ChildProcesses().empty());
    EXPECT_TRUE(Eventually([&] { return LiveGroupMembers(pid).empty(); }));
    std::filesystem::remove(leakyFile);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "profile folder left behind";
}

TEST(BrowserLaunch, MissingProgramIsAnError) {
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.path());
    ScopedEnv program("PAGELOOM_BROWSER", temp.file("no-such-browser"));
    int result = -1;
    EXPECT_FALSE(CXH_Browser::Launch({}, &result));
    EXPECT_EQ(result, XH_BROWSER_E_LAUNCH);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST(BrowserLaunch, ProgramThatNeverAnswersIsGivenUpAndEnded) {
    TempDir bin;
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.path());
    bin.write("silent", "#!/bin/sh\nexec sleep 600\n");
    std::filesystem::permissions(bin.file("silent"), std::filesystem::perms::owner_all);
    XHSTRU_BROWSER_LAUNCH launch;
    launch.tcpExecutable = bin.file("silent");
    launch.tmStartLimit = std::chrono::milliseconds(300);
    int result = -1;
    EXPECT_FALSE(CXH_Browser::Launch(launch, &result));
    EXPECT_EQ(result, XH_BROWSER_E_TIMEOUT);
    EXPECT_TRUE(ChildProcesses().empty());
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST(BrowserVersion, IsTheVersionTheProgramPrintsAndLeavesNothingBehind) {
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.path());
    std::string program = XH_FindBrowserExecutable({});
    ASSERT_FALSE(program.empty());
    std::string printed;  // "Chromium 120.0.6099.224"
    if (FILE* p = ::popen((program + " --version 2>/dev/null").c_str(), "r")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, p)) {
            printed = line;
        }
        ::pclose(p);
    }
    ASSERT_NE(printed.find(' '), std::string::npos) << printed;
    std::string expected = printed.substr(printed.rfind(' ', printed.size() - 2) + 1);
    expected.erase(expected.find_last_not_of(" \n") + 1);

    int result = -1;
    std::string product = XH_QueryBrowserProduct({}, &result);
    EXPECT_EQ(result, XH_BROWSER_OK);
    EXPECT_EQ(XH_BrowserProductVersion(product), expected) << product;
    EXPECT_TRUE(ChildProcesses().empty());
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));

    ScopedEnv missing("PAGELOOM_BROWSER", temp.file("no-such-browser"));
    EXPECT_EQ(XH_QueryBrowserProduct({}, &result), "");
    EXPECT_EQ(result, XH_BROWSER_E_LAUNCH);
}

TEST(BrowserConnection, CommandWithoutReplyTimesOut) {
    int result = -1;
    std::shared_ptr<CXH_Browser> browser = CXH_Browser::Launch({}, &result);
    ASSERT_TRUE(browser);
    std::unique_ptr<CXH_BrowserPage> page = CXH_BrowserPage::Open(browser, {}, &result);
    ASSERT_TRUE(page);

    // A promise that never settles: the browser never replies.
    result = browser->Connection().Call(
        "Runtime.evaluate", {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}},
        page->GetSessionId(), std::chrono::milliseconds(300));
    EXPECT_EQ(result, XH_BROWSER_E_TIMEOUT);

    // The connection goes on working, and the page can still be disposed.
    nlohmann::json value;
    EXPECT_EQ(page->Evaluate("6 * 7", &value), XH_BROWSER_OK);
    EXPECT_EQ(value, 42);
    page->Close();
    EXPECT_TRUE(browser->IsAlive());
}

// Commands sent in one flight are carried out in order; a failing one in
// the middle is the one reported, and those after it still run and reply.
TEST(BrowserConnection, CommandsInOneFlightReportTheFirstFailure) {
    int result = -1;
    std::shared_ptr<CXH_Browser> browser = CXH_Browser::Launch({}, &result);
    ASSERT_TRUE(browser);
    std::unique_ptr<CXH_BrowserPage> page = CXH_BrowserPage::Open(browser, {}, &result);
    ASSERT_TRUE(page);
    CXH_DevToolsConnection& connection = browser->Connection();
    const std::string session = page->GetSessionId();
    auto evaluate = [](const char* expression) {
        return nlohmann::json{{"expression", expression}, {"returnByValue", true}};
    };

    std::vector<nlohmann::json> replies;
    size_t failed = 99;
    result = connection.CallInOrder({{"Runtime.evaluate", evaluate("globalThis.n = 1")},
                                     {"Runtime.evaluate", evaluate("globalThis.n *= 10")},
                                     {"Runtime.evaluate", evaluate("globalThis.n + 2")}},
                                    session, std::chrono::seconds(10), &replies, &failed);
    EXPECT_EQ(result, XH_BROWSER_OK);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[2]["result"]["value"], 12);

    result = connection.CallInOrder({{"Runtime.evaluate", evaluate("globalThis.n = 5")},
                                     {"No.suchMethod", nlohmann::json::object()},
                                     {"Runtime.evaluate", evaluate("globalThis.n *= 3")}},
                                    session, std::chrono::seconds(10), &replies, &failed);
    EXPECT_EQ(result, XH_BROWSER_E_PROTOCOL);
    EXPECT_EQ(failed, 1u);
    EXPECT_TRUE(replies[1].is_null());
    EXPECT_EQ(replies[2]["result"]["value"], 15);

    // A flight that outlasts its limit ends with a time-out, and the
    // connection goes on working.
    result = connection.CallInOrder(
        {{"Runtime.evaluate", evaluate("1")},
         {"Runtime.evaluate", {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}}}},
        session, std::chrono::milliseconds(300), &replies, &failed);
    EXPECT_EQ(result, XH_BROWSER_E_TIMEOUT);
    EXPECT_EQ(failed, 1u);
    nlohmann::json value;
    EXPECT_EQ(page->Evaluate("globalThis.n", &value), XH_BROWSER_OK);
    EXPECT_EQ(value, 15);
    page->Close();
    browser->Shutdown();
}

TEST(BrowserConnection, DeadBrowserFailsPendingCommandsAndTellsThePage) {
    int result = -1;
    std::shared_ptr<CXH_Browser> browser = CXH_Browser::Launch({}, &result);
    ASSERT_TRUE(browser);
    std::unique_ptr<CXH_BrowserPage> page = CXH_BrowserPage::Open(browser, {}, &result);
    ASSERT_TRUE(page);
    pid_t pid = browser->GetPid();

    std::atomic<int> pending{-1};
    ASSERT_TRUE(browser->Connection().Send(
        "Runtime.evaluate", {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}},
        page->GetSessionId(), std::chrono::milliseconds(0),
        [&](int r, XHSTRU_DEVTOOLS_MESSAGE&) { pending = r; }));
    ::kill(pid, SIGKILL);
    // Commands written while the browser goes away must not raise SIGPIPE,
    // which would end this process.
    while (browser->Connection().IsOpen()) {
        browser->Connection().Send("Browser.getVersion", nlohmann::json::object(), "",
                                   std::chrono::seconds(1), [](int, XHSTRU_DEVTOOLS_MESSAGE&) {});
    }

    EXPECT_TRUE(WaitForEvent(*page, XH_PAGEEVENT_BROWSER_DIED));
    EXPECT_EQ(pending.load(), XH_BROWSER_E_CLOSED);
    EXPECT_FALSE(browser->IsAlive());
    XH_HBITMAP bitmap = nullptr;
    EXPECT_EQ(page->CaptureRect(100, 100, &bitmap), XH_BROWSER_E_CLOSED);
    // The dead browser was reaped at once, with every process of its group.
    EXPECT_TRUE(Eventually([] { return ChildProcesses().empty(); }));
    EXPECT_TRUE(Eventually([&] { return LiveGroupMembers(pid).empty(); }));
    page.reset();
    browser->Shutdown();
}
