// The pool of browsers: parallel runs, replacement after a number of runs
// and after a crash, and a shutdown that leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <barrier>
#include <filesystem>
#include <set>
#include <thread>

#include "app/text.h"
#include "engine/browser/browser.h"
#include "engine/browser/browser_pool.h"
#include "engine/browser/browser_result.h"
#include "engine/browser_test_util.h"
#include "support/http_server.h"
#include "support/process_probe.h"
#include "support/temp_dir.h"

namespace {

// A page filled with one colour, chosen by the query ("?0a1b2c").
TestHttpServer::Response ColourPage(const TestHttpServer::Request& request) {
    return TestHttpServer::Html("<!DOCTYPE html><body style='margin:0;background:#" +
                                request.query + "'></body>");
}

// Loads a page of the colour and checks its capture; returns the pid of the
// browser the run was on, or 0 when the run failed.
pid_t RunColourPage(CXH_BrowserPool& pool, TestHttpServer& server, uint32_t rgb) {
    int result = -1;
    std::unique_ptr<CXH_BrowserPage> page = pool.OpenPage({}, &result);
    if (!page) {
        ADD_FAILURE() << "no page: " << result;
        return 0;
    }
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06x", rgb);
    page->Navigate(XH_Utf8ToUtf16(server.Url("/colour?") + colour));
    if (!WaitForEvent(*page, XH_PAGEEVENT_FRAME_COMPLETED)) {
        ADD_FAILURE() << "page did not complete";
        return 0;
    }
    BitmapGuard capture;
    EXPECT_EQ(page->CaptureRect(320, 200, &capture.bitmap), XH_BROWSER_OK);
    if (capture.bitmap) {
        EXPECT_EQ(PixelAt(capture.bitmap, 0, 0), rgb);
        EXPECT_EQ(PixelAt(capture.bitmap, 319, 199), rgb);
    }
    return page->GetBrowser().GetPid();
}

}  // namespace

TEST(BrowserPool, ParallelRunsGetTheirOwnPagesAndImages) {
    TestHttpServer server;
    server.Handle("/colour", ColourPage);
    CXH_BrowserPool pool;  // four runs per browser
    constexpr int kRuns = 8;
    std::barrier allOpen(kRuns);
    std::vector<pid_t> browsers(kRuns, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
        threads.emplace_back([&, i] {
            int result = -1;
            std::unique_ptr<CXH_BrowserPage> page = pool.OpenPage({}, &result);
            // Every run holds its page until all are open, so the pool has
            // to spread them.
            allOpen.arrive_and_wait();
            if (!page) {
                ADD_FAILURE() << "no page: " << result;
                return;
            }
            uint32_t rgb = 0x102030u * static_cast<uint32_t>(i + 1);
            char colour[8];
            std::snprintf(colour, sizeof colour, "%06x", rgb);
            page->Navigate(XH_Utf8ToUtf16(server.Url("/colour?") + colour));
            ASSERT_TRUE(WaitForEvent(*page, XH_PAGEEVENT_FRAME_COMPLETED));
            BitmapGuard capture;
            ASSERT_EQ(page->CaptureRect(320, 200, &capture.bitmap), XH_BROWSER_OK);
            EXPECT_EQ(PixelAt(capture.bitmap, 160, 100), rgb) << "run " << i;
            browsers[i] = page->GetBrowser().GetPid();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<pid_t> distinct(browsers.begin(), browsers.end());
    EXPECT_EQ(distinct.size(), 2u) << "eight runs at four per browser";
    for (pid_t pid : distinct) {
        EXPECT_EQ(std::count(browsers.begin(), browsers.end(), pid), 4);
    }
}

TEST(BrowserPool, BrowserIsReplacedAfterItsRuns) {
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.path());
    TestHttpServer server;
    server.Handle("/colour", ColourPage);
    XHSTRU_BROWSER_POOL_LIMITS limits;
    limits.uiRunsBeforeReplace = 2;
    CXH_BrowserPool pool(limits);

    pid_t first = RunColourPage(pool, server, 0xAA0000);
    EXPECT_EQ(RunColourPage(pool, server, 0x00AA00), first);
    // The second run was the last one of the first browser, which ended
    // with it.
    EXPECT_TRUE(Eventually([&] { return LiveGroupMembers(first).empty(); }));
    pid_t second = RunColourPage(pool, server, 0x0000AA);
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);
    std::vector<ProcessInfo> children = ChildProcesses();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].pid, second);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1)
        << "only the running browser's profile folder";
    pool.Shutdown();
}

TEST(BrowserPool, RetiredBrowserEndsWhileItsSuccessorWorks) {
    // The retired browser is not the last one of the pool when it ends: its
    // successor was started while it still had runs.
    TestHttpServer server;
    server.Handle("/colour", ColourPage);
    XHSTRU_BROWSER_POOL_LIMITS limits;
    limits.uiRunsBeforeReplace = 2;
    CXH_BrowserPool pool(limits);
    int result = -1;
    std::unique_ptr<CXH_BrowserPage> a = pool.OpenPage({}, &result);
    std::unique_ptr<CXH_BrowserPage> b = pool.OpenPage({}, &result);
    std::unique_ptr<CXH_BrowserPage> c = pool.OpenPage({}, &result);
    ASSERT_TRUE(a && b && c);
    pid_t retired = a->GetBrowser().GetPid();
    pid_t successor = c->GetBrowser().GetPid();
    ASSERT_EQ(b->GetBrowser().GetPid(), retired);
    ASSERT_NE(successor, retired);

    a.reset();
    b.reset();  // the retired browser's last run
    EXPECT_TRUE(Eventually([&] { return LiveGroupMembers(retired).empty(); }));
    EXPECT_EQ(pool.GetBrowserPids(), std::vector<pid_t>{successor});
    c->Navigate(XH_Utf8ToUtf16(server.Url("/colour?123456")));
    EXPECT_TRUE(WaitForEvent(*c, XH_PAGEEVENT_FRAME_COMPLETED));
    c.reset();
    EXPECT_EQ(RunColourPage(pool, server, 0x654321), successor);
    pool.Shutdown();
    EXPECT_TRUE(ChildProcesses().empty());
}

TEST(BrowserPool, KilledBrowserFailsItsRunAndTheNextRunGetsANewOne) {
    TestHttpServer server;
    server.Handle("/colour", ColourPage);
    server.Handle("/endless", TestHttpServer::NeverFinishes("<p>loading"));
    CXH_BrowserPool pool;
    int result = -1;
    std::unique_ptr<CXH_BrowserPage> page = pool.OpenPage({}, &result);
    ASSERT_TRUE(page);
    pid_t dead = page->GetBrowser().GetPid();
    page->Navigate(XH_Utf8ToUtf16(server.Url("/endless")));
    ::kill(dead, SIGKILL);
    EXPECT_TRUE(WaitForEvent(*page, XH_PAGEEVENT_BROWSER_DIED));
    XH_HBITMAP bitmap = nullptr;
    EXPECT_EQ(page->CaptureRect(100, 100, &bitmap), XH_BROWSER_E_CLOSED);
    page.reset();

    pid_t next = RunColourPage(pool, server, 0x336699);
    EXPECT_NE(next, 0);
    EXPECT_NE(next, dead);
    EXPECT_EQ(pool.GetBrowserPids(), std::vector<pid_t>{next});
}

TEST(BrowserPool, ShutdownLeavesNoProcessAndNoProfile) {
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.path());
    TestHttpServer server;
    server.Handle("/colour", ColourPage);
    XHSTRU_BROWSER_POOL_LIMITS limits;
    limits.uiRunsPerBrowser = 1;  // two open pages need two browsers
    CXH_BrowserPool pool(limits);
    int result = -1;
    std::unique_ptr<CXH_BrowserPage> a = pool.OpenPage({}, &result);
    std::unique_ptr<CXH_BrowserPage> b = pool.OpenPage({}, &result);
    ASSERT_TRUE(a && b);
    std::vector<pid_t> pids = pool.GetBrowserPids();
    ASSERT_EQ(pids.size(), 2u);
    // One browser crashes, the other is still busy with a run.
    ::kill(pids[0], SIGKILL);
    b->Navigate(XH_Utf8ToUtf16(server.Url("/colour?abcdef")));
    EXPECT_TRUE(WaitForEvent(*b, XH_PAGEEVENT_FRAME_COMPLETED));

    pool.Shutdown();
    EXPECT_TRUE(WaitForEvent(*b, XH_PAGEEVENT_BROWSER_DIED));
    EXPECT_FALSE(pool.OpenPage({}, &result));
    EXPECT_EQ(result, XH_BROWSER_E_CLOSED);
    a.reset();
    b.reset();
    EXPECT_TRUE(ChildProcesses().empty());
    for (pid_t pid : pids) {
        EXPECT_TRUE(Eventually([&] { return LiveGroupMembers(pid).empty(); })) << pid;
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}
