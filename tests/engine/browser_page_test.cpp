// The page of a run against the real browser: completions, windows,
// dialogs, scripts, failed navigations, measurement and capture.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "app/text.h"
#include "app/trace.h"
#include "engine/browser/browser.h"
#include "engine/browser/browser_page.h"
#include "engine/browser/browser_result.h"
#include "engine/browser_test_util.h"
#include "support/http_server.h"
#include "support/process_probe.h"
#include "support/temp_dir.h"

namespace {

class BrowserPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        int result = -1;
        m_browser = CXH_Browser::Launch({}, &result);
        ASSERT_EQ(result, XH_BROWSER_OK);
    }
    void TearDown() override {
        if (m_browser) {
            m_browser->Shutdown();
        }
    }

    std::unique_ptr<CXH_BrowserPage> OpenPage(XHSTRU_PAGE_OPTIONS options = {}) {
        int result = -1;
        std::unique_ptr<CXH_BrowserPage> page = CXH_BrowserPage::Open(m_browser, options, &result);
        EXPECT_EQ(result, XH_BROWSER_OK);
        return page;
    }

    // Opens a page, loads the address and waits for the top-level document.
    std::unique_ptr<CXH_BrowserPage> LoadPage(const std::string& url,
                                              XHSTRU_PAGE_OPTIONS options = {},
                                              std::vector<XHSTRU_PAGE_EVENT>* seen = nullptr) {
        std::unique_ptr<CXH_BrowserPage> page = OpenPage(options);
        if (!page) {
            return nullptr;
        }
        EXPECT_EQ(page->Navigate(XH_Utf8ToUtf16(url)), XH_BROWSER_OK);
        EXPECT_TRUE(WaitForEvent(*page, XH_PAGEEVENT_FRAME_COMPLETED, seen)) << url;
        return page;
    }

    // The ids of the page targets the browser has in a context (in every
    // context when none is named).
    std::vector<std::string> PagesOf(const std::string& contextId) {
        nlohmann::json reply;
        EXPECT_EQ(m_browser->Connection().Call("Target.getTargets", nlohmann::json::object(), "",
                                               std::chrono::seconds(5), &reply),
                  XH_BROWSER_OK);
        std::vector<std::string> ids;
        for (const auto& info : reply["targetInfos"]) {
            if (info.value("type", "") == "page" &&
                (contextId.empty() || info.value("browserContextId", "") == contextId)) {
                ids.push_back(info.value("targetId", ""));
            }
        }
        return ids;
    }
    std::vector<std::string> AllPages() { return PagesOf(""); }

    std::shared_ptr<CXH_Browser> m_browser;
    TestHttpServer m_server;
};

int Count(const std::vector<XHSTRU_PAGE_EVENT>& events, uint32_t type, bool mainFrame) {
    int n = 0;
    for (const XHSTRU_PAGE_EVENT& event : events) {
        if (event.uiType == type &&
            (type != XH_PAGEEVENT_FRAME_COMPLETED || event.bMainFrame == mainFrame)) {
            ++n;
        }
    }
    return n;
}

}  // namespace

TEST_F(BrowserPageTest, MainFrameCompletesOnceAfterItsFrames) {
    m_server.Handle("/frame", TestHttpServer::Slow(200, "<p>frame</p>"));
    m_server.Handle("/", TestHttpServer::Html("<iframe src='/frame?a'></iframe>"
                                              "<iframe src='/frame?b'></iframe><p>top</p>"));
    std::vector<XHSTRU_PAGE_EVENT> events;
    std::unique_ptr<CXH_BrowserPage> page = LoadPage(m_server.Url("/"), {}, &events);
    ASSERT_TRUE(page);
    // The blank page the target started with is not reported, nor is any
    // later event of the same document.
    for (const XHSTRU_PAGE_EVENT& event : DrainEvents(*page, std::chrono::milliseconds(700))) {
        events.push_back(event);
    }
    EXPECT_EQ(Count(events, XH_PAGEEVENT_FRAME_COMPLETED, true), 1);
    EXPECT_EQ(Count(events, XH_PAGEEVENT_FRAME_COMPLETED, false), 2);
    ASSERT_FALSE(events.empty());
    const XHSTRU_PAGE_EVENT& top = events.back().bMainFrame ? events.back() : events[2];
    EXPECT_TRUE(top.bMainFrame);
    EXPECT_EQ(top.tcpFrameId, page->GetTargetId());
    EXPECT_EQ(XH_Utf16ToUtf8(top.tcpURL), m_server.Url("/"));
}

TEST_F(BrowserPageTest, WindowsOpenedByThePageAreClosedAndOtherRunsKeepTheirs) {
    m_server.Handle("/popup", TestHttpServer::Html("<p>popup</p>"));
    m_server.Handle("/", TestHttpServer::Html(
                             "<script>window.open('/popup');"
                             "window.open('/popup', '_blank', 'noopener');</script><p>opener</p>"));
    std::unique_ptr<CXH_BrowserPage> bystander = LoadPage(m_server.Url("/popup"));
    ASSERT_TRUE(bystander);

    std::vector<XHSTRU_PAGE_EVENT> events;
    std::unique_ptr<CXH_BrowserPage> page = LoadPage(m_server.Url("/"), {}, &events);
    ASSERT_TRUE(page);
    for (const XHSTRU_PAGE_EVENT& event : DrainEvents(*page, std::chrono::milliseconds(500))) {
        events.push_back(event);
    }
    EXPECT_EQ(Count(events, XH_PAGEEVENT_WINDOW_OPENED, false), 2);
    EXPECT_EQ(PagesOf(page->GetContextId()), std::vector<std::string>{page->GetTargetId()});
    EXPECT_EQ(PagesOf(bystander->GetContextId()),
              std::vector<std::string>{bystander->GetTargetId()});
    EXPECT_TRUE(DrainEvents(*bystander, std::chrono::milliseconds(100)).empty());
}

// Each opening makes the next run's page ahead: the next page of that size
// is that one, a page of another size disposes of it, and one whose page
// went away meanwhile gives way to a page of the run's own.
TEST_F(BrowserPageTest, NextPageIsMadeAheadAndTakenByTheNextRunOfItsSize) {
    m_server.Handle("/", TestHttpServer::Html("<p>page</p>"));
    std::unique_ptr<CXH_BrowserPage> first = LoadPage(m_server.Url("/"));
    ASSERT_TRUE(first);
    std::string ahead;
    ASSERT_TRUE(Eventually([&] {
        std::vector<std::string> pages = AllPages();
        std::erase(pages, first->GetTargetId());
        ahead = pages.size() == 1 ? pages[0] : "";
        return !ahead.empty();
    }));
    first.reset();

    std::unique_ptr<CXH_BrowserPage> second = LoadPage(m_server.Url("/"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetTargetId(), ahead);
    nlohmann::json width;
    EXPECT_EQ(second->Evaluate("innerWidth", &width), XH_BROWSER_OK);
    EXPECT_EQ(width, XHSTRU_PAGE_OPTIONS{}.uiBrowserWidth);
    ASSERT_TRUE(Eventually([&] { return AllPages().size() == 2; }));
    // A run that opens beside another takes the page made ahead but makes
    // none: the browser is busy with two runs.
    std::vector<std::string> open = AllPages();
    std::unique_ptr<CXH_BrowserPage> beside = LoadPage(m_server.Url("/"));
    ASSERT_TRUE(beside);
    EXPECT_EQ(std::count(open.begin(), open.end(), beside->GetTargetId()), 1);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(AllPages().size(), 2u);
    beside.reset();
    second.reset();

    XHSTRU_PAGE_OPTIONS wide;
    wide.uiBrowserWidth = 1500;
    std::unique_ptr<CXH_BrowserPage> third = LoadPage(m_server.Url("/"), wide);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Evaluate("innerWidth", &width), XH_BROWSER_OK);
    EXPECT_EQ(width, 1500);
    std::vector<std::string> pages;
    ASSERT_TRUE(Eventually([&] {
        pages = AllPages();
        return pages.size() == 2 && std::count(pages.begin(), pages.end(), ahead) == 0;
    }));
    third.reset();

    // The page made ahead is closed behind the program's back.
    for (const std::string& id : AllPages()) {
        m_browser->Connection().Call("Target.closeTarget", {{"targetId", id}}, "",
                                     std::chrono::seconds(5));
    }
    ASSERT_TRUE(Eventually([&] { return AllPages().empty(); }));
    std::unique_ptr<CXH_BrowserPage> fourth = LoadPage(m_server.Url("/"), wide);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->Evaluate("innerWidth", &width), XH_BROWSER_OK);
    EXPECT_EQ(width, 1500);
}

TEST_F(BrowserPageTest, DialogsAreAnsweredAndThePageCompletes) {
    m_server.Handle("/",
                    TestHttpServer::Html("<script>alert('one');"
                                         "const ok = confirm('two');"
                                         "const text = prompt('three', 'default');"
                                         "document.title = ok + '/' + text;</script><p>after</p>"));
    std::unique_ptr<CXH_BrowserPage> page = OpenPage();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->Navigate(XH_Utf8ToUtf16(m_server.Url("/"))), XH_BROWSER_OK);

    std::vector<std::string> dialogs;
    bool completed = false;
    XHSTRU_PAGE_EVENT event;
    while (!completed && page->WaitEvent(&event, std::chrono::seconds(20))) {
        if (event.uiType == XH_PAGEEVENT_DIALOG_OPENING) {
            dialogs.push_back(event.tcpDialogType + ":" + XH_Utf16ToUtf8(event.tcpMessage));
            EXPECT_FALSE(event.bAnswered);
            if (event.tcpDialogType == "confirm") {
                EXPECT_EQ(page->HandleDialog(false), XH_BROWSER_OK);
            } else if (event.tcpDialogType == "prompt") {
                EXPECT_EQ(page->HandleDialog(true, u"typed"), XH_BROWSER_OK);
            } else {
                EXPECT_EQ(page->HandleDialog(true), XH_BROWSER_OK);
            }
        }
        completed = event.uiType == XH_PAGEEVENT_FRAME_COMPLETED && event.bMainFrame;
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(dialogs, (std::vector<std::string>{"alert:one", "confirm:two", "prompt:three"}));
    nlohmann::json title;
    ASSERT_EQ(page->Evaluate("document.title", &title), XH_BROWSER_OK);
    EXPECT_EQ(title, "false/typed");
}

TEST_F(BrowserPageTest, DialogOpeningWhileTheOwnerWaitsIsDismissedByThePage) {
    std::unique_ptr<CXH_BrowserPage> page = LoadPage(m_server.Url("/"));
    ASSERT_TRUE(page);
    // The owner is blocked in Evaluate and cannot answer; without the page's
    // own answer the evaluation would wait for the dialog until its limit.
    nlohmann::json value;
    ASSERT_EQ(page->Evaluate("confirm('sure?') ? 'yes' : 'no'", &value), XH_BROWSER_OK);
    EXPECT_EQ(value, "no");
    std::vector<XHSTRU_PAGE_EVENT> events = DrainEvents(*page, std::chrono::milliseconds(200));
    ASSERT_EQ(Count(events, XH_PAGEEVENT_DIALOG_OPENING, false), 1);
    EXPECT_TRUE(events[0].bAnswered);
}

TEST_F(BrowserPageTest, ScriptsOffLeaveTheirChangesAbsent) {
    m_server.Handle("/",
                    TestHttpServer::Html(
                        "<title>original</title><script>document.title = 'changed';</script>"));
    for (bool scripts : {true, false}) {
        XHSTRU_PAGE_OPTIONS options;
        options.bEnableJS = scripts;
        std::unique_ptr<CXH_BrowserPage> page = LoadPage(m_server.Url("/"), options);
        ASSERT_TRUE(page);
        nlohmann::json title;
        // Measuring by expression works either way.
        ASSERT_EQ(page->Evaluate("document.title", &title), XH_BROWSER_OK);
        EXPECT_EQ(title, scripts ? "changed" : "original");
    }
}

TEST_F(BrowserPageTest, FailedNavigationsAreReportedApartFromCompletedOnes) {
    m_server.Handle("/loop", TestHttpServer::Redirect("/loop"));
    m_server.Handle("/download", TestHttpServer::Download("data.bin", std::string(4096, 'x')));
    m_server.Handle("/error", TestHttpServer::Status(500, "<h1>server error page</h1>"));
    m_server.Handle("/empty404", TestHttpServer::Status(404, ""));
    // A port nobody listens on.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    std::string closedPort = std::to_string(ntohs(address.sin_port));
    ::close(probe);

    struct Case {
        std::string url;
        const char* error;  // nullptr: the page loads and completes
        bool download;
    } cases[] = {
        {"http://127.0.0.1:" + closedPort + "/", "net::ERR_CONNECTION_REFUSED", false},
        {"http://no-such-host.invalid/", "net::ERR_NAME_NOT_RESOLVED", false},
        {"https://127.0.0.1:" + std::to_string(m_server.Port()) + "/",
         "net::ERR_SSL_PROTOCOL_ERROR", false},
        {"http://127.0.0.1:1/", "net::ERR_UNSAFE_PORT", false},
        {m_server.Url("/loop"), "net::ERR_TOO_MANY_REDIRECTS", false},
        {m_server.Url("/download"), "net::ERR_ABORTED", true},
        {"http://[broken/", "Cannot navigate to invalid URL", false},
        // Error statuses are real pages of the server and are captured.
        {m_server.Url("/error"), nullptr, false},
        {m_server.Url("/empty404"), nullptr, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CXH_BrowserPage> page = OpenPage();
        ASSERT_TRUE(page);
        ASSERT_EQ(page->Navigate(XH_Utf8ToUtf16(c.url)), XH_BROWSER_OK);
        std::vector<XHSTRU_PAGE_EVENT> events;
        uint32_t expected = c.error ? XH_PAGEEVENT_NAVIGATION_FAILED : XH_PAGEEVENT_FRAME_COMPLETED;
        ASSERT_TRUE(WaitForEvent(*page, expected, &events)) << c.url;
        for (const XHSTRU_PAGE_EVENT& event : DrainEvents(*page, std::chrono::milliseconds(300))) {
            events.push_back(event);
        }
        if (c.error) {
            const XHSTRU_PAGE_EVENT* failed = nullptr;
            for (const XHSTRU_PAGE_EVENT& event : events) {
                if (event.uiType == XH_PAGEEVENT_NAVIGATION_FAILED) {
                    failed = &event;
                    break;
                }
            }
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->tcpErrorText, c.error) << c.url;
            EXPECT_EQ(failed->bIsDownload, c.download) << c.url;
            // The browser's error page is neither a completion nor a second
            // failure.
            EXPECT_EQ(Count(events, XH_PAGEEVENT_FRAME_COMPLETED, true), 0) << c.url;
            EXPECT_EQ(Count(events, XH_PAGEEVENT_NAVIGATION_FAILED, false), 1) << c.url;
        } else {
            EXPECT_EQ(Count(events, XH_PAGEEVENT_NAVIGATION_FAILED, false), 0) << c.url;
        }
    }
}

TEST_F(BrowserPageTest, NavigateReturnsBeforeTheServerAnswers) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_server.Handle("/held", [released](const TestHttpServer::Request&) {
        released.wait();
        return TestHttpServer::Html("<p>at last</p>");
    });
    std::unique_ptr<CXH_BrowserPage> page = OpenPage();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->Navigate(XH_Utf8ToUtf16(m_server.Url("/held"))), XH_BROWSER_OK);
    // Nothing has completed while the server holds its answer.
    EXPECT_TRUE(DrainEvents(*page, std::chrono::milliseconds(200)).empty());
    release.set_value();
    EXPECT_TRUE(WaitForEvent(*page, XH_PAGEEVENT_FRAME_COMPLETED));
}

TEST_F(BrowserPageTest, PageThatNeverFinishesLoadingCanBeClosed) {
    m_server.Handle("/endless", TestHttpServer::NeverFinishes("<p>still loading"));
    std::unique_ptr<CXH_BrowserPage> page = OpenPage();
    ASSERT_TRUE(page);
    int notified = 0;
    page->SetEventNotifier([&notified] { ++notified; });
    ASSERT_EQ(page->Navigate(XH_Utf8ToUtf16(m_server.Url("/endless"))), XH_BROWSER_OK);
    std::vector<XHSTRU_PAGE_EVENT> events = DrainEvents(*page, std::chrono::milliseconds(1000));
    EXPECT_EQ(Count(events, XH_PAGEEVENT_FRAME_COMPLETED, true), 0);
    std::string context = page->GetContextId();
    page->Close();
    EXPECT_TRUE(PagesOf(context).empty());
    EXPECT_EQ(notified, static_cast<int>(events.size()));
    EXPECT_TRUE(m_browser->IsAlive());
}

TEST_F(BrowserPageTest, PageCanBeDestroyedWhileItsEventsArrive) {
    // Frames and windows come and go as fast as the page can make them.
    m_server.Handle(
        "/", TestHttpServer::Html(
                 "<script>setInterval(() => {"
                 " const f = document.createElement('iframe');"
                 " f.src = 'about:blank?' + Math.random();"
                 " document.body.appendChild(f);"
                 " if (document.body.children.length > 20) document.body.firstChild.remove();"
                 " window.open('about:blank');"
                 "}, 1);</script><body></body>"));
    for (int round = 0; round < 5; ++round) {
        // The notifier's target dies with the page; a call after Close would
        // touch freed memory, which the sanitizer build reports.
        auto counter = std::make_unique<std::atomic<int>>(0);
        std::unique_ptr<CXH_BrowserPage> page = OpenPage();
        ASSERT_TRUE(page);
        std::atomic<int>* target = counter.get();
        page->SetEventNotifier([target] { target->fetch_add(1); });
        ASSERT_EQ(page->Navigate(XH_Utf8ToUtf16(m_server.Url("/"))), XH_BROWSER_OK);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (counter->load() < 10 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GE(counter->load(), 10);
        page.reset();
        counter.reset();
    }
    EXPECT_TRUE(m_browser->IsAlive());
}

TEST_F(BrowserPageTest, LocalFileByPath) {
    TempDir folder;
    folder.write("a page #1.html", "<title>local</title><p>file</p>");
    std::unique_ptr<CXH_BrowserPage> page = LoadPage(folder.file("a page #1.html"));
    ASSERT_TRUE(page);
    nlohmann::json title;
    ASSERT_EQ(page->Evaluate("document.title", &title), XH_BROWSER_OK);
    EXPECT_EQ(title, "local");
}

TEST_F(BrowserPageTest, ScrollSizesOfBodyAndRoot) {
    m_server.Handle("/big",
                    TestHttpServer::Html("<!DOCTYPE html><body style='margin:0'>"
                                         "<div style='width:1500px;height:2500px'></div></body>"));
    // In standards mode the body's scroll width leaves out its margins.
    m_server.Handle("/margins",
                    TestHttpServer::Html("<!DOCTYPE html><div style='height:50px'></div>"));
    m_server.Handle("/image.svg", [](const TestHttpServer::Request&) {
        TestHttpServer::Response response = TestHttpServer::Html(
            "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
        response.contentType = "image/svg+xml";
        return response;
    });
    struct Case {
        const char* path;
        int result;
        XHSTRU_SCROLL_SIZES sizes;
    } cases[] = {
        {"/big", XH_BROWSER_OK, {1500, 2500, 1500, 2500}},
        {"/margins", XH_BROWSER_OK, {1008, 50, 1024, 768}},
        {"/image.svg", XH_BROWSER_E_NO_BODY, {}},
    };
    for (const Case& c : cases) {
        XHSTRU_PAGE_OPTIONS options;
        options.bEnableJS = false;  // measuring must not need the page's scripts
        std::unique_ptr<CXH_BrowserPage> page = LoadPage(m_server.Url(c.path), options);
        ASSERT_TRUE(page);
        XHSTRU_SCROLL_SIZES sizes;
        ASSERT_EQ(page->GetScrollSizes(&sizes), c.result) << c.path;
        if (c.result == XH_BROWSER_OK) {
            EXPECT_EQ(sizes.lBodyWidth, c.sizes.lBodyWidth) << c.path;
            EXPECT_EQ(sizes.lBodyHeight, c.sizes.lBodyHeight) << c.path;
            EXPECT_EQ(sizes.lRootWidth, c.sizes.lRootWidth) << c.path;
            EXPECT_EQ(sizes.lRootHeight, c.sizes.lRootHeight) << c.path;
        }
    }
}

TEST_F(BrowserPageTest, TallPageIsCapturedWhole) {
    // Three bands of 10000 pixels, one colour each.
    m_server.Handle(
        "/", TestHttpServer::Html("<!DOCTYPE html><body style='margin:0'>"
                                  "<div style='height:10000px;background:#ff0000'></div>"
                                  "<div style='height:10000px;background:#00ff00'></div>"
                                  "<div style='height:10000px;background:#0000ff'></div></body>"));
    std::unique_ptr<CXH_BrowserPage> page = LoadPage(m_server.Url("/"));
    ASSERT_TRUE(page);
    XHSTRU_SCROLL_SIZES sizes;
    ASSERT_EQ(page->GetScrollSizes(&sizes), XH_BROWSER_OK);
    EXPECT_EQ(sizes.lRootWidth, 1024);
    EXPECT_EQ(sizes.lBodyHeight, 30000);

    BitmapGuard capture;
    ASSERT_EQ(page->CaptureRect(1024, 30000, &capture.bitmap), XH_BROWSER_OK);
    XH_HBITMAP bitmap = capture.bitmap;
    ASSERT_EQ(bitmap->width, 1024);
    ASSERT_EQ(bitmap->height, 30000);
    EXPECT_EQ(bitmap->bitCount, 32);
    struct Probe {
        int32_t x;
        int32_t y;
        uint32_t rgb;
    } probes[] = {
        {0, 0, 0xFF0000},     {1023, 9999, 0xFF0000},  {512, 10000, 0x00FF00},
        {0, 15000, 0x00FF00}, {1023, 20000, 0x0000FF}, {0, 29999, 0x0000FF},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(PixelAt(bitmap, p.x, p.y), p.rgb) << p.x << "," << p.y;
    }
    EXPECT_EQ(XH_BitmapRow(bitmap, 0)[3], 0xFF) << "the fourth byte is opaque";
    // The first stored row is the bottom of the picture.
    EXPECT_EQ(bitmap->bits[2], 0x00);
    EXPECT_EQ(bitmap->bits[0], 0xFF);
}

TEST_F(BrowserPageTest, ViewportKeepsTheBrowserSizeDuringCapture) {
    m_server.Handle(
        "/", TestHttpServer::Html("<!DOCTYPE html><body style='margin:0'>"
                                  "<div style='height:100vh;background:#123456'></div>"
                                  "<div style='height:2000px;background:#fedcba'></div></body>"));
    XHSTRU_PAGE_OPTIONS options;
    options.uiBrowserWidth = 800;
    options.uiBrowserHeight = 600;
    std::unique_ptr<CXH_BrowserPage> page = LoadPage(m_server.Url("/"), options);
    ASSERT_TRUE(page);
    BitmapGuard capture;
    ASSERT_EQ(page->CaptureRect(800, 2600, &capture.bitmap), XH_BROWSER_OK);
    EXPECT_EQ(PixelAt(capture.bitmap, 10, 599), 0x123456u);
    EXPECT_EQ(PixelAt(capture.bitmap, 10, 600), 0xFEDCBAu);
    EXPECT_EQ(PixelAt(capture.bitmap, 799, 2599), 0xFEDCBAu);
    nlohmann::json viewport;
    ASSERT_EQ(page->Evaluate("[innerWidth, innerHeight]", &viewport), XH_BROWSER_OK);
    EXPECT_EQ(viewport, nlohmann::json({800, 600}));
}

TEST_F(BrowserPageTest, CrashedPageIsReportedAndOtherRunsGoOn) {
    m_server.Handle("/", TestHttpServer::Html("<p>page</p>"));
    std::unique_ptr<CXH_BrowserPage> bystander = LoadPage(m_server.Url("/"));
    std::unique_ptr<CXH_BrowserPage> page = LoadPage(m_server.Url("/"));
    ASSERT_TRUE(page && bystander);
    // Asks the page's renderer to crash; no reply comes for that.
    m_browser->Connection().Send("Page.crash", nlohmann::json::object(), page->GetSessionId(),
                                 std::chrono::seconds(5), [](int, XHSTRU_DEVTOOLS_MESSAGE&) {});
    EXPECT_TRUE(WaitForEvent(*page, XH_PAGEEVENT_PAGE_CRASHED));
    page.reset();
    EXPECT_TRUE(m_browser->IsAlive());
    nlohmann::json value;
    EXPECT_EQ(bystander->Evaluate("document.body.textContent", &value), XH_BROWSER_OK);
    EXPECT_EQ(value, "page");
}

TEST_F(BrowserPageTest, TracesNeverShowThePasswordOfAnAddress) {
    std::string trace;
    XH_SetTraceCapture(&trace);
    std::string url = "http://someone:s3cr3t@127.0.0.1:" + std::to_string(m_server.Port()) + "/";
    std::unique_ptr<CXH_BrowserPage> page = OpenPage();
    ASSERT_TRUE(page);
    page->Navigate(XH_Utf8ToUtf16(url));
    WaitForEvent(*page, XH_PAGEEVENT_FRAME_COMPLETED);
    // A failed navigation is traced with its address too.
    std::unique_ptr<CXH_BrowserPage> failing = OpenPage();
    ASSERT_TRUE(failing);
    failing->Navigate(u"http://someone:s3cr3t@no-such-host.invalid/");
    WaitForEvent(*failing, XH_PAGEEVENT_NAVIGATION_FAILED);
    XH_SetTraceCapture(nullptr);
    EXPECT_NE(trace.find("no-such-host.invalid"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("s3cr3t"), std::string::npos) << trace;
}

TEST_F(BrowserPageTest, CallsAfterCloseFail) {
    std::unique_ptr<CXH_BrowserPage> page = OpenPage();
    ASSERT_TRUE(page);
    page->Close();
    page->Close();
    nlohmann::json value;
    XH_HBITMAP bitmap = nullptr;
    EXPECT_EQ(page->Navigate(u"about:blank"), XH_BROWSER_E_CLOSED);
    EXPECT_EQ(page->Evaluate("1", &value), XH_BROWSER_E_CLOSED);
    EXPECT_EQ(page->CaptureRect(10, 10, &bitmap), XH_BROWSER_E_CLOSED);
    EXPECT_EQ(page->HandleDialog(true), XH_BROWSER_E_CLOSED);
    EXPECT_FALSE(page->PollEvent(nullptr));
}

// A run with its picture starts closing before it decodes and saves: from
// then on the page takes no calls and gives no events, and by the time it
// is closed its context is gone.
TEST_F(BrowserPageTest, PageClosedInTwoStepsIsGoneByTheSecond) {
    m_server.Handle("/", TestHttpServer::Html("<script>setInterval(() => "
                                              "document.title = Date.now(), 5)</script><p>page"));
    std::unique_ptr<CXH_BrowserPage> page = LoadPage(m_server.Url("/"));
    ASSERT_TRUE(page);
    int notified = 0;
    page->SetEventNotifier([&notified] { ++notified; });
    const std::string context = page->GetContextId();
    page->StartClose();
    const int notifiedAtStart = notified;
    nlohmann::json value;
    EXPECT_EQ(page->Evaluate("1", &value), XH_BROWSER_E_CLOSED);
    EXPECT_TRUE(DrainEvents(*page, std::chrono::milliseconds(200)).empty());
    page->Close();
    EXPECT_TRUE(PagesOf(context).empty());
    EXPECT_EQ(notified, notifiedAtStart);
    EXPECT_TRUE(m_browser->IsAlive());
}

// Media never plays by itself in a run's page, muted or not.
TEST_F(BrowserPageTest, MediaNeverPlaysByItself) {
    // One second of a square wave: 8000 samples of 8-bit mono PCM.
    std::string samples;
    for (int i = 0; i < 8000; ++i) {
        samples.push_back(static_cast<char>((i / 20) % 2 ? 148 : 108));
    }
    auto le32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    std::string wav = "RIFF" + le32(36 + 8000) + "WAVEfmt " + le32(16) +
                      std::string("\x01\x00\x01\x00", 4) + le32(8000) + le32(8000) +
                      std::string("\x01\x00\x08\x00", 4) + "data" + le32(8000) + samples;
    TestHttpServer::Response tone;
    tone.contentType = "audio/wav";
    tone.body = wav;
    m_server.Handle("/tone.wav", tone);
    m_server.Handle("/", TestHttpServer::Html("<audio autoplay src='/tone.wav'></audio>"
                                              "<audio autoplay muted loop src='/tone.wav'></audio>"
                                              "<script>var played = 0; document.querySelectorAll("
                                              "'audio').forEach(a => a.onplaying = () => ++played);"
                                              "</script>"));
    std::unique_ptr<CXH_BrowserPage> page = LoadPage(m_server.Url("/"));
    ASSERT_TRUE(page);
    nlohmann::json ready;
    ASSERT_TRUE(Eventually([&] {
        return page->Evaluate(
                   "[...document.querySelectorAll('audio')]"
                   ".every(a => a.readyState >= 2)",
                   &ready) == XH_BROWSER_OK &&
               ready == true;
    })) << "the sound loads";
    nlohmann::json playing;
    ASSERT_EQ(page->Evaluate("played + [...document.querySelectorAll('audio')]"
                             ".filter(a => !a.paused).length",
                             &playing),
              XH_BROWSER_OK);
    EXPECT_EQ(playing, 0);
}
