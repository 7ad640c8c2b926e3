// Whole runs of tasks: the worker, the host object, the event sink and the
// capture, with the real browser, against pages served on 127.0.0.1 and
// local files.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "app/text.h"
#include "app/trace.h"
#include "engine/browser/browser_pool.h"
#include "engine/browser_test_util.h"
#include "engine/convert_fixture.h"
#include "engine/convert_thread.h"
#include "engine/scheduler.h"
#include "support/http_server.h"
#include "support/process_probe.h"
#include "support/temp_dir.h"

// Four runs at once, one per preset browser size, each of its own colour.
TEST_F(ConvertTest, PresetSizesInParallel) {
    const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
    const uint32_t widths[] = {800, 1024, 1280, 1920};
    const uint32_t heights[] = {600, 768, 960, 1440};
    std::vector<Task> tasks;
    for (uint32_t mode = 0; mode < 4; ++mode) {
        char name[32];
        std::snprintf(name, sizeof name, "/p%u.html", mode);
        char style[64];
        std::snprintf(style, sizeof style, "body{background:#%06x}", colours[mode]);
        m_server.Handle(name, TestHttpServer::Html(Page("<p>standards page</p>", style)));
        m_settings.zBrowser.uiSize = mode;
        tasks.push_back(MakeTask(m_server.Url(name)));
        Start(tasks.back().get());
    }
    for (uint32_t mode = 0; mode < 4; ++mode) {
        XHSTRU_CONVERT_ITEM* task = tasks[mode].get();
        Wait(task);
        ASSERT_EQ(task->uiStatus, XHSTATUS_COMPLETED) << mode;
        XH_HBITMAP capture = task->hBitmap;
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(task->lFullWidth, static_cast<int32_t>(widths[mode])) << "margins included";
        EXPECT_EQ(task->lFullHeight, static_cast<int32_t>(heights[mode]));
        EXPECT_EQ(capture->width, task->lFullWidth);
        EXPECT_EQ(capture->height, task->lFullHeight);
        EXPECT_EQ(PixelAt(capture, capture->width - 1, capture->height - 1), colours[mode]);
        EXPECT_EQ(task->uiImageWidth, widths[mode]);
    }
}

TEST_F(ConvertTest, MeasuresTheWholePage) {
    m_server.Handle("/root.html", TestHttpServer::Html("<!DOCTYPE html><html style='height:2500px'>"
                                                       "<body>short body</body></html>"));
    m_server.Handle("/vh.html",
                    TestHttpServer::Html(Page("<section style='height:100vh;background:#f00'>"
                                              "</section><div style='height:2000px;"
                                              "background:#00f'></div>",
                                              "body{margin:0}")));
    Task root = Run(m_server.Url("/root.html"));
    ASSERT_EQ(root->uiStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(root->lFullHeight, 2500) << "the root is taller than the body";

    Task vh = Run(m_server.Url("/vh.html"));
    ASSERT_EQ(vh->uiStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(vh->lFullHeight, 768 + 2000) << "the 100vh section keeps the browser's height";
    EXPECT_EQ(PixelAt(vh->hBitmap, 500, 760), 0xff0000u);
    EXPECT_EQ(PixelAt(vh->hBitmap, 500, 775), 0x0000ffu);
}

// 31000 pixels of three bands: the capture is cut to 30000 rows, and its
// top, middle and bottom show the right bands.
TEST_F(ConvertTest, TallPageIsCutTo30000Rows) {
    m_server.Handle("/tall.html",
                    TestHttpServer::Html(Page("<div style='height:10000px;background:#f00'></div>"
                                              "<div style='height:10000px;background:#0f0'></div>"
                                              "<div style='height:11000px;background:#00f'></div>",
                                              "body{margin:0}")));
    Task task = Run(m_server.Url("/tall.html"));
    ASSERT_EQ(task->uiStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(task->lFullWidth, 1024);
    EXPECT_EQ(task->lFullHeight, 30000);
    XH_HBITMAP capture = task->hBitmap;
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->height, 30000);
    EXPECT_EQ(PixelAt(capture, 10, 5), 0xff0000u);
    EXPECT_EQ(PixelAt(capture, 1000, 9990), 0xff0000u);
    EXPECT_EQ(PixelAt(capture, 500, 15000), 0x00ff00u);
    EXPECT_EQ(PixelAt(capture, 10, 29999), 0x0000ffu);
}

// Frames complete too, but only the top-level document is captured, once.
TEST_F(ConvertTest, FramesAreCapturedOnceWithThePage) {
    m_server.Handle("/frame.html",
                    TestHttpServer::Slow(500, Page("frame", "body{background:#0f0;margin:0}")));
    m_server.Handle("/frames.html",
                    TestHttpServer::Html(Page("<iframe src='/frame.html' width=300 height=200>"
                                              "</iframe><iframe src='/frame.html?2' width=300 "
                                              "height=200></iframe>",
                                              "body{margin:0}")));
    std::string trace;
    XH_SetTraceCapture(&trace);
    Task task = Run(m_server.Url("/frames.html"), m_dir.file("frames.png"));
    XH_SetTraceCapture(nullptr);
    ASSERT_EQ(task->uiStatus, XHSTATUS_COMPLETED);
    size_t encodings = 0;
    for (size_t at = 0; (at = trace.find("--- Encoding file", at)) != std::string::npos; ++at) {
        ++encodings;
    }
    EXPECT_EQ(encodings, 1u);
    EXPECT_EQ(m_server.Hits("/frame.html"), 2);
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("frames.png")));
}

TEST_F(ConvertTest, WindowsAndDialogsDoNotStopTheRun) {
    m_server.Handle("/other.html", TestHttpServer::Html(Page("other")));
    m_server.Handle("/busy.html",
                    TestHttpServer::Html(Page("<script>window.open('/other.html');"
                                              "alert('a');var c=confirm('c');"
                                              "var p=prompt('p','x');</script><p>done</p>")));
    Task task = Run(m_server.Url("/busy.html"));
    EXPECT_EQ(task->uiStatus, XHSTATUS_COMPLETED);
}

TEST_F(ConvertTest, ScriptsOffLeavesTheirChangesOut) {
    m_server.Handle("/script.html",
                    TestHttpServer::Html(Page("<script>document.body.style.background="
                                              "'#ff0000'</script>",
                                              "body{background:#ffffff}")));
    Task on = Run(m_server.Url("/script.html"));
    ASSERT_EQ(on->uiStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(PixelAt(on->hBitmap, 100, 100), 0xff0000u);
    m_settings.zBrowser.bEnableJS = 0;
    Task off = Run(m_server.Url("/script.html"));
    ASSERT_EQ(off->uiStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(PixelAt(off->hBitmap, 100, 100), 0xffffffu);
}

// The page grows 1.5 s after loading; a capture delayed by 2 s measures it
// as it is by then.
TEST_F(ConvertTest, DelayedCaptureMeasuresThePageAgain) {
    m_server.Handle("/grow.html",
                    TestHttpServer::Html(Page("<script>setTimeout(function(){var d="
                                              "document.createElement('div');d.style.height="
                                              "'3000px';document.body.appendChild(d)},1500)"
                                              "</script>",
                                              "body{margin:0}")));
    m_settings.zConvert.uiDelayTime = 2000;
    Task task = MakeTask(m_server.Url("/grow.html"));
    Start(task.get());
    double seconds = Wait(task.get());
    ASSERT_EQ(task->uiStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(task->lFullHeight, 3000);
    EXPECT_GE(seconds, 4.0) << "1 s pause, 2 s delay, 1 s pause again";
}

// The quiet settle ends the pause once the page is quiet, waits for what the
// page still fetches after its load event, and never takes longer than the
// fixed pause: a page whose request never ends gets the whole second.
TEST_F(ConvertTest, QuietSettleEndsWhenThePageIsQuiet) {
    m_server.Handle("/still.html",
                    TestHttpServer::Html(Page("<p>still</p>", "body{background:#00ff00}")));
    m_server.Handle("/late.html",
                    TestHttpServer::Html(Page("<script>addEventListener('load',function(){"
                                              "fetch('/late').then(function(){document.body."
                                              "style.background='#0000ff'})})</script>",
                                              "body{background:#ffffff}")));
    m_server.Handle("/late", TestHttpServer::Slow(400, "late"));
    m_server.Handle("/busy.html",
                    TestHttpServer::Html(Page("<script>addEventListener('load',function(){"
                                              "new Image().src='/endless'})</script>",
                                              "body{background:#ff0000}")));
    m_server.Handle("/endless", TestHttpServer::NeverFinishes("GIF89a"));
    struct Case {
        const char* path;
        int32_t js;
        uint32_t colour;
        double minSettle, maxSettle;
    } cases[] = {
        {"/still.html", 1, 0x00ff00, 0.0, 0.9},
        {"/still.html", 0, 0x00ff00, 0.0, 0.9},
        {"/late.html", 1, 0x0000ff, 0.35, 1.5},
        {"/busy.html", 1, 0xff0000, 0.95, 1.5},
    };
    m_settings.zConvert.uiSettle = XH_SETTLE_QUIET;
    for (const Case& c : cases) {
        m_settings.zBrowser.bEnableJS = c.js;
        Task task = Run(m_server.Url(c.path));
        ASSERT_EQ(task->uiStatus, XHSTATUS_COMPLETED) << c.path;
        EXPECT_EQ(PixelAt(task->hBitmap, 100, 100), c.colour) << c.path;
        EXPECT_GE(task->zRunTimes.dSettle, c.minSettle) << c.path << " js " << c.js;
        EXPECT_LE(task->zRunTimes.dSettle, c.maxSettle) << c.path << " js " << c.js;
    }
}

TEST_F(ConvertTest, TimeOutStopAndFailures) {
    m_server.Handle("/hang.html", TestHttpServer::NeverFinishes("<html><body>loading"));

    m_settings.zBrowser.uiTimeout = 3;
    Task slow = MakeTask(m_server.Url("/hang.html"));
    Start(slow.get());

    m_settings.zBrowser.uiTimeout = 0;
    Task stopped = MakeTask(m_server.Url("/hang.html?stop"));
    Start(stopped.get());

    Task refused = MakeTask("http://127.0.0.1:1/");
    Start(refused.get());
    Task unknown = MakeTask("http://no-such-host.invalid/");
    Start(unknown.get());
    Task nothing = MakeTask("example.com");  // neither an address nor a path
    Start(nothing.get());
    Task unsaved = MakeTask(m_server.Url("/hang.html?x"), m_dir.file("missing/a.png"));
    m_server.Handle("/ok.html", TestHttpServer::Html(Page("ok")));
    unsaved->tcpURL = XH_Utf8ToUtf16(m_server.Url("/ok.html"));
    Start(unsaved.get());

    std::this_thread::sleep_for(std::chrono::seconds(1));
    stopped->bStopRequest = 1;
    // The page never finishes and there is no time-out: only the stop ends it.
    Wait(stopped.get());
    EXPECT_EQ(stopped->uiStatus, XHSTATUS_READY);

    double timeoutSeconds = Wait(slow.get());
    EXPECT_EQ(slow->uiStatus, XHSTATUS_TIMEOUT);
    EXPECT_LT(timeoutSeconds, 8.0) << "three seconds, the monitor's period, a busy machine";
    EXPECT_EQ(slow->hTimeoutMonitor.load(), nullptr);

    for (XHSTRU_CONVERT_ITEM* task : {refused.get(), unknown.get(), nothing.get(), unsaved.get()}) {
        Wait(task);
        EXPECT_EQ(task->uiStatus, XHSTATUS_FAILED) << XH_U8(task->tcpURL);
        EXPECT_EQ(task->hBitmap.load(), nullptr);
    }
}

TEST_F(ConvertTest, LocalFilesOfEveryKind) {
    m_dir.write("p.html", Page("html file", "body{background:#00ff00}"));
    m_dir.write("t.txt", "plain text\nsecond line\n");
    m_dir.write("p.mht",
                "From: <Saved by a test>\r\nSubject: page\r\nMIME-Version: 1.0\r\n"
                "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n"
                "\tboundary=\"----B\"\r\n\r\n------B\r\nContent-Type: text/html\r\n"
                "Content-Transfer-Encoding: quoted-printable\r\n"
                "Content-Location: http://example.com/\r\n\r\n"
                "<html><body style=3D\"background:#0000ff\">mht</body></html>\r\n------B--\r\n");
    m_dir.write("name with #.html", Page("odd name", "body{background:#ff0000}"));
    struct Case {
        const char* name;
        uint32_t colour;
    } cases[] = {{"p.html", 0x00ff00},
                 {"t.txt", 0xffffff},
                 {"p.mht", 0x0000ff},
                 {"name with #.html", 0xff0000}};
    for (const Case& c : cases) {
        Task task = Run(m_dir.file(c.name));
        ASSERT_EQ(task->uiStatus, XHSTATUS_COMPLETED) << c.name;
        EXPECT_EQ(PixelAt(task->hBitmap, 1000, 700), c.colour) << c.name;
    }
}

// A browser killed under four runs takes none of them down for good: each
// goes back to Waiting once, runs again on a new browser under the name it
// was given, and writes its one file. The killed browser's processes are
// all gone and reaped.
TEST_F(ConvertTest, RunsOnAKilledBrowserGoAgainOnceOnANewOne) {
    std::atomic<bool> hang{true};
    m_server.Handle("/page", [&hang](const TestHttpServer::Request& request) {
        return hang ? TestHttpServer::NeverFinishes("<html><body>loading")
                    : TestHttpServer::Html(Page("page " + request.query));
    });
    m_settings.zConvert.uiMaxThreads = 4;
    m_settings.zBrowser.uiTimeout = 0;
    Batch batch(this, "out");
    for (int i = 0; i < 4; ++i) {
        batch.Add(m_server.Url("/page?") + std::to_string(i));
    }
    // All four load on the one browser the pool starts for them.
    ASSERT_TRUE(batch.TickUntil([&] { return m_server.Hits("/page") == 4; }));
    const std::vector<pid_t> killed = m_pool->GetBrowserPids();
    ASSERT_EQ(killed.size(), 1u);
    std::vector<std::u16string> names;
    for (XHSTRU_CONVERT_ITEM* task : batch.rows) {
        names.push_back(task->tcpSaveFile);
    }
    hang = false;
    ::kill(killed[0], SIGKILL);

    ASSERT_TRUE(batch.TickUntilFinal());
    for (size_t i = 0; i < batch.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(batch.rows[i]->uiStatus, XHSTATUS_COMPLETED) << XH_U8(batch.rows[i]->tcpError);
        EXPECT_EQ(batch.rows[i]->bRetried, 1) << "exactly one retry";
        EXPECT_EQ(batch.rows[i]->tcpSaveFile, names[i]) << "the name it was given";
    }
    EXPECT_EQ(m_server.Hits("/page"), 8) << "each page loaded once more";
    EXPECT_EQ(batch.Files(), 4u);
    const std::vector<pid_t> now = m_pool->GetBrowserPids();
    EXPECT_TRUE(std::find(now.begin(), now.end(), killed[0]) == now.end());
    EXPECT_TRUE(Eventually([&] { return LiveGroupMembers(killed[0]).empty(); }));

    m_runner->Shutdown();
    m_pool->Shutdown();
    EXPECT_TRUE(Eventually([] { return ChildProcesses().empty(); }));
    EXPECT_TRUE(std::filesystem::is_empty(m_profiles.path())) << "no profile folder remains";
}

// A page that brings its browser down each time it loads gets one retry,
// then fails with a message saying so, and writes nothing; the browser
// after it serves the next page.
TEST_F(ConvertTest, PageThatCrashesItsBrowserFailsAfterOneRetry) {
    m_server.Handle("/crash", [this](const TestHttpServer::Request&) {
        for (pid_t pid : m_pool->GetBrowserPids()) {
            ::kill(pid, SIGKILL);
        }
        return TestHttpServer::Html(Page("too late"));
    });
    m_server.Handle("/ok", TestHttpServer::Html(Page("ok")));
    m_settings.zConvert.uiMaxThreads = 1;
    Batch batch(this, "out");
    batch.Add(m_server.Url("/crash"));
    ASSERT_TRUE(batch.TickUntilFinal());
    const XHSTRU_CONVERT_ITEM& crash = *batch.rows[0];
    EXPECT_EQ(crash.uiStatus, XHSTATUS_FAILED);
    EXPECT_EQ(crash.bRetried, 1);
    EXPECT_EQ(XH_U8(crash.tcpError),
              "the browser ended twice on this page (run again once, on a new browser)");
    EXPECT_EQ(m_server.Hits("/crash"), 2);
    EXPECT_EQ(batch.Files(), 0u);

    batch.Add(m_server.Url("/ok"));
    ASSERT_TRUE(batch.TickUntilFinal());
    EXPECT_EQ(batch.rows[1]->uiStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(batch.rows[1]->bRetried, 0);
}

// The page's script takes its renderer over for good once loaded, so the
// measurement of the page never gets a reply. The time-out ends such a run at
// its moment and a stop at once, whatever the browser is doing; the browser
// itself still answers and stays in service.
TEST_F(ConvertTest, HungPageEndsAtItsTimeOutOrAtAStop) {
    // The page's script spins for ever soon after it loads. Each run gets the
    // browser to itself: a renderer that spins may hold a second page of the
    // same site too, and the test is about ending runs, not about sharing.
    m_server.Handle("/busy.html", TestHttpServer::Html(
                                      Page("<p>busy</p><script>addEventListener('load',function(){"
                                           "setTimeout(function(){for(;;){}},300)})</script>")));
    m_server.Handle("/ok.html", TestHttpServer::Html(Page("ok")));
    // The browser is started first, so the time-out below is spent on the
    // page and not on a slow start of the browser on a busy machine.
    ASSERT_EQ(Run(m_server.Url("/ok.html"))->uiStatus, XHSTATUS_COMPLETED);
    const std::vector<pid_t> browsers = m_pool->GetBrowserPids();
    m_settings.zBrowser.uiTimeout = 3;
    Task timed = MakeTask(m_server.Url("/busy.html?timed"));
    const Clock::time_point started = Clock::now();
    Start(timed.get());
    Wait(timed.get());
    EXPECT_EQ(timed->uiStatus, XHSTATUS_TIMEOUT);
    EXPECT_EQ(m_server.Hits("/busy.html"), 1) << "the page loaded before it hung";
    // More than three whole seconds, then about one to end the run.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 3 + 1 + 3.0);

    m_settings.zBrowser.uiTimeout = 0;
    Task stopped = MakeTask(m_server.Url("/busy.html?stopped"));
    Start(stopped.get());
    // Loaded, paused and measuring by then.
    ASSERT_TRUE(
        Eventually([&] { return m_server.Hits("/busy.html") == 2; }, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_EQ(stopped->uiStatus, XHSTATUS_PROCESSING);
    stopped->bStopRequest = 1;
    // Answered within about a second; the measurement's own limit is ten.
    // (The margins leave room for a busy machine.)
    EXPECT_LT(Wait(stopped.get()), 3.0);
    EXPECT_EQ(stopped->uiStatus, XHSTATUS_READY);

    Task next = Run(m_server.Url("/ok.html"));
    EXPECT_EQ(next->uiStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(m_pool->GetBrowserPids(), browsers) << "the browser answered and went on";
}

// A browser that stops answering altogether: the run waiting for it ends at
// its time-out, the browser is found hung and ended, so the run left on it
// without a time-out goes back to Waiting instead of waiting for ever, and
// the next run gets a new browser.
TEST_F(ConvertTest, BrowserThatStopsAnsweringIsReplaced) {
    m_server.Handle("/hang.html", TestHttpServer::NeverFinishes("<html><body>loading"));
    m_server.Handle("/ok.html", TestHttpServer::Html(Page("ok")));
    m_settings.zBrowser.uiTimeout = 0;
    Task waiting = MakeTask(m_server.Url("/hang.html"));
    Start(waiting.get());
    ASSERT_TRUE(
        Eventually([&] { return m_server.Hits("/hang.html") == 1; }, std::chrono::seconds(20)));
    std::vector<pid_t> stuck = m_pool->GetBrowserPids();
    ASSERT_EQ(stuck.size(), 1u);
    ::kill(stuck[0], SIGSTOP);

    m_settings.zBrowser.uiTimeout = 2;
    Task timed = MakeTask(m_server.Url("/ok.html"));
    const Clock::time_point started = Clock::now();
    Start(timed.get());
    Wait(timed.get());
    EXPECT_EQ(timed->uiStatus, XHSTATUS_TIMEOUT);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 2 + 1 + 3.0)
        << "the browser's own limit for opening a page is ten seconds";

    // Its browser did not end by the page's doing alone, so the run is
    // free to go again on the next browser.
    Wait(waiting.get(), std::chrono::seconds(20));
    EXPECT_EQ(waiting->uiStatus, XHSTATUS_WAITING);
    EXPECT_EQ(waiting->bRetried, 1);

    m_settings.zBrowser.uiTimeout = 0;
    Task next = Run(m_server.Url("/ok.html"));
    EXPECT_EQ(next->uiStatus, XHSTATUS_COMPLETED);
    std::vector<pid_t> now = m_pool->GetBrowserPids();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], stuck[0]);
    EXPECT_TRUE(Eventually([&] { return LiveGroupMembers(stuck[0]).empty(); }));
}

// A frame that reloads all the time keeps sending completions. Once the page
// is captured and the image written, the run ends as completed: the frame's
// loads neither hold it open (no time-out) nor let the time-out overtake it.
TEST_F(ConvertTest, ReloadingFrameDoesNotHoldTheRunOpen) {
    m_server.Handle("/inner.html", TestHttpServer::Html(Page("inner<script>setTimeout(function(){"
                                                             "location.reload()},200)</script>")));
    m_server.Handle("/outer.html",
                    TestHttpServer::Html(Page("outer<iframe src='/inner.html'></iframe>")));
    m_settings.zBrowser.uiTimeout = 0;
    Task endless = MakeTask(m_server.Url("/outer.html?0"), m_dir.file("endless.png"));
    Start(endless.get());
    // The browser is up before the time-out starts counting, so the five
    // seconds go to the page and not to a slow start on a busy machine.
    ASSERT_TRUE(
        Eventually([&] { return m_server.Hits("/outer.html") == 1; }, std::chrono::seconds(20)));
    m_settings.zBrowser.uiTimeout = 5;
    Task timed = MakeTask(m_server.Url("/outer.html?5"), m_dir.file("timed.png"));
    Start(timed.get());
    for (XHSTRU_CONVERT_ITEM* task : {endless.get(), timed.get()}) {
        Wait(task, std::chrono::seconds(20));
        EXPECT_EQ(task->uiStatus, XHSTATUS_COMPLETED) << XH_U8(task->tcpSaveFile);
        EXPECT_TRUE(std::filesystem::exists(XH_U8(task->tcpSaveFile)));
    }
}

// Stop, then Start: the stopped task runs again, to its image.
TEST_F(ConvertTest, StartAfterStopRunsTheTaskAgain) {
    std::atomic<bool> hang{true};
    m_server.Handle("/page.html", [&hang](const TestHttpServer::Request&) {
        return hang ? TestHttpServer::NeverFinishes("<html><body>loading")
                    : TestHttpServer::Html(Page("done"));
    });
    XH_StrCopy(m_settings.zOutput.tcaFolder, 260, m_dir.u16());
    m_settings.zConvert.uiMaxThreads = 1;
    m_settings.zBrowser.uiTimeout = 0;
    CXH_Scheduler scheduler(&m_settings, m_runner.get(), {});
    Task task = NewTask();
    task->tcpURL = XH_Utf8ToUtf16(m_server.Url("/page.html"));
    task->uiStatus = XHSTATUS_WAITING;
    const std::vector<XHSTRU_CONVERT_ITEM*> rows = {task.get()};
    auto tickUntil = [&](const std::function<bool()>& done) {
        return Eventually(
            [&] {
                scheduler.Tick(rows);
                return done();
            },
            std::chrono::seconds(30));
    };

    ASSERT_TRUE(tickUntil([&] { return m_server.Hits("/page.html") == 1; }));
    scheduler.Stop(rows, {true});
    ASSERT_TRUE(tickUntil([&] { return task->uiShownStatus == XHSTATUS_READY; }));
    hang = false;
    scheduler.Start(rows, {true});
    ASSERT_TRUE(tickUntil([&] { return task->uiShownStatus >= XHSTATUS_COMPLETED; }));
    EXPECT_EQ(task->uiStatus, XHSTATUS_COMPLETED);
    EXPECT_EQ(m_server.Hits("/page.html"), 2);
    EXPECT_TRUE(std::filesystem::exists(XH_U8(task->tcpSaveFile)));
}

// The runner tells a waiting caller of each run's end as it happens, with
// the run's final status already written, so a batch gives the slot to the
// next task at once; with no run ending, the wait lasts its limit.
TEST_F(ConvertTest, RunnerWakesTheCallerWhenARunEnds) {
    m_server.Handle("/end.html", TestHttpServer::Html(Page("<p>the end</p>")));
    Task task = MakeTask(m_server.Url("/end.html"));
    Start(task.get());
    ASSERT_TRUE(m_runner->WaitForRunEnd(std::chrono::seconds(60)));
    EXPECT_EQ(task->uiStatus, XHSTATUS_COMPLETED);

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(m_runner->WaitForRunEnd(std::chrono::milliseconds(200)));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
}
