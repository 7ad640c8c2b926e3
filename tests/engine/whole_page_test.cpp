// Whole pictures of today's pages: content that loads when it comes into
// view, late fonts, sections sized by the window, sticky and fixed
// elements, and what a run learns of its page. Whole runs with the real
// browser against the small pages of tests/fixtures/lazy served on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/text.h"
#include "engine/browser/browser_pool.h"
#include "engine/browser_test_util.h"
#include "engine/convert_thread.h"
#include "engine/host_window.h"
#include "engine/scheduler.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using Task = std::shared_ptr<XHSTRU_CONVERT_ITEM>;

constexpr uint32_t kWhite = 0xffffff;
// The colours of the fixtures' four images, from the top of the page down.
constexpr uint32_t kImageColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xff00ff};
// Where each image stands in the fixtures: 300 x 200 at x 100.
constexpr int32_t kImageTops[] = {200, 3200, 6200, 9200};

class WholePageTest : public ::testing::Test {
protected:
    WholePageTest() : m_tmp("TMPDIR", m_profiles.path()), m_server(PAGELOOM_LAZY_FIXTURES) {
        std::memset(&m_settings, 0, sizeof m_settings);
        m_settings.zBrowser = {1, 1024, 768, 60, 1, 1, 1, 1};
        m_settings.zImage.uiFormat = 4;
        m_pool = std::make_unique<CXH_BrowserPool>();
        m_runner = std::make_unique<CXH_ConvertRunner>(m_pool.get());
    }
    ~WholePageTest() override {
        m_pool->Shutdown();
        m_runner->Shutdown();
    }

    // Starts a run of the page with the current settings; the capture stays
    // in the task.
    Task Start(const std::string& url) {
        Task task = m_tasks.emplace_back(std::make_shared<XHSTRU_CONVERT_ITEM>());
        task->tcpURL = XH_Utf8ToUtf16(url);
        XH_FillRunFields(m_settings, task.get());
        task->uiTaskFlags = 0;
        task->uiStatus = XHSTATUS_PROCESSING;
        EXPECT_TRUE(m_runner->StartRun(task.get()));
        return task;
    }
    static void Wait(const Task& task) {
        auto start = Clock::now();
        while (task->uiStatus == XHSTATUS_PROCESSING &&
               Clock::now() - start < std::chrono::seconds(90)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(task->uiStatus, XHSTATUS_COMPLETED) << XH_U8(task->tcpError);
        ASSERT_NE(task->hBitmap.load(), nullptr);
    }
    // The colour in the middle of the fixture's image i.
    static uint32_t ImageColour(const Task& task, int i) {
        return PixelAt(task->hBitmap, 250, kImageTops[i] + 100);
    }

    TempDir m_profiles;
    ScopedEnv m_tmp;
    TestHttpServer m_server;
    XHSTRU_SETTINGS m_settings;
    std::unique_ptr<CXH_BrowserPool> m_pool;
    std::unique_ptr<CXH_ConvertRunner> m_runner;
    std::vector<Task> m_tasks;
};

}  // namespace

// The three usual kinds of lazy images, far below the window: each image's
// colour is found at its place. Without the lazy step the browser's own
// lazy images below the window stay empty, and so do those the page's
// scripts would fill in.
TEST_F(WholePageTest, LazyImagesOfEveryKindAreDrawn) {
    const char* pages[] = {"/native.html", "/observer.html", "/scroll.html"};
    std::vector<Task> lazy, plain;
    for (const char* page : pages) {
        lazy.push_back(Start(m_server.Url(page)));
    }
    m_settings.zBrowser.bLoadLazy = 0;
    for (const char* page : pages) {
        plain.push_back(Start(m_server.Url(page)));
    }
    for (size_t p = 0; p < std::size(pages); ++p) {
        SCOPED_TRACE(pages[p]);
        Wait(lazy[p]);
        Wait(plain[p]);
        EXPECT_EQ(lazy[p]->lFullHeight, 9600);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ImageColour(lazy[p], i), kImageColours[i]) << "image " << i;
        }
        EXPECT_EQ(ImageColour(plain[p], 3), kWhite) << "drawn without the lazy step";
    }
}

// A lazy frame far below the window is loaded and drawn, as is the one in
// view.
TEST_F(WholePageTest, LazyFrameIsDrawn) {
    Task task = Start(m_server.Url("/frame.html"));
    Wait(task);
    EXPECT_EQ(PixelAt(task->hBitmap, 250, 300), 0x00ffffu);
    EXPECT_EQ(PixelAt(task->hBitmap, 250, 4300), 0x00ffffu);
}

// A feed that grows whenever its end comes into view is followed down to
// the limit and cut there, and the run says so.
TEST_F(WholePageTest, EndlessPageStopsAtTheLimit) {
    Task endless = Start(m_server.Url("/endless.html"));
    m_settings.zBrowser.bLoadLazy = 0;
    Task plain = Start(m_server.Url("/endless.html"));
    Wait(endless);
    Wait(plain);
    EXPECT_EQ(endless->lFullHeight, XH_MAX_PAGE_SIDE);
    EXPECT_EQ(endless->bTruncated, 1);
    EXPECT_LT(plain->lFullHeight, 10000) << "not followed without the lazy step";
    EXPECT_EQ(plain->bTruncated, 0);
}

// A web font the page asks for after its load event, sent 1.8 s later: its
// text is drawn, not left blank, with the lazy step on or off.
TEST_F(WholePageTest, LateWebFontIsWaitedFor) {
    std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
                     std::ios::binary);
    TestHttpServer::Response font;
    font.contentType = "font/ttf";
    font.body.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(font.body.size(), 1000u);
    font.delayMs = 1800;
    m_server.Handle("/late-font.ttf", font);
    Task lazy = Start(m_server.Url("/late-font.html"));
    m_settings.zBrowser.bLoadLazy = 0;
    Task plain = Start(m_server.Url("/late-font.html"));
    for (const Task& task : {lazy, plain}) {
        Wait(task);
        int dark = 0;
        for (int32_t y = 20; y < 110; ++y) {
            for (int32_t x = 20; x < 600; x += 3) {
                dark += PixelAt(task->hBitmap, x, y) == 0;
            }
        }
        EXPECT_GT(dark, 100) << "the text is drawn";
    }
}

// A section of the window's height keeps it, the sticky header and the
// fixed footer appear once each at their places at the top of the page, and
// the lazy image below them is drawn: the page is drawn from the top after
// the lazy step moved through it.
TEST_F(WholePageTest, HeroStickyHeaderAndFixedFooterKeepTheirPlaces) {
    Task task = Start(m_server.Url("/hero.html"));
    Wait(task);
    EXPECT_EQ(task->lFullHeight, 60 + 768 + 4000);
    int header = 0, hero = 0, footer = 0;
    for (int32_t y = 0; y < task->lFullHeight; ++y) {
        const uint32_t colour = PixelAt(task->hBitmap, 1000, y);
        if (colour == 0xffff00) {
            EXPECT_LT(y, 60) << "the header once, at the top";
            ++header;
        } else if (colour == 0xff0000) {
            EXPECT_TRUE(y >= 60 && y < 60 + 768) << y;
            ++hero;
        } else if (colour == 0x00ffff) {
            EXPECT_TRUE(y >= 768 - 40 && y < 768) << "the footer once, at the window's foot";
            ++footer;
        }
    }
    EXPECT_EQ(header, 60);
    EXPECT_EQ(footer, 40);
    EXPECT_EQ(hero, 768 - 40) << "the hero is the window's height, the footer over its foot";
    EXPECT_EQ(PixelAt(task->hBitmap, 250, 60 + 768 + 3100), 0x0000ffu);
}

// What the run learns of its page: the HTTP status of the main document
// (none for a local file), the address after redirects, the title, and
// whether a side was cut.
TEST_F(WholePageTest, RunTellsStatusAddressTitleAndCut) {
    m_server.Handle("/missing",
                    TestHttpServer::Status(404, "<title>Not here</title><p>No such page.</p>"));
    m_server.Handle("/moved", TestHttpServer::Redirect("/native.html", 301));
    m_server.Handle("/tall",
                    TestHttpServer::Html("<title>Tall</title><div style='height:40000px'>"));
    TempDir dir;
    dir.write("page.html", "<title>Local</title><p>on disk</p>");
    Task missing = Start(m_server.Url("/missing"));
    Task moved = Start(m_server.Url("/moved"));
    Task tall = Start(m_server.Url("/tall"));
    Task local = Start(dir.file("page.html"));
    for (const Task& task : {missing, moved, tall, local}) {
        Wait(task);
    }
    EXPECT_EQ(missing->iHttpStatus, 404) << "captured all the same";
    EXPECT_EQ(XH_U8(missing->tcpTitle), "Not here");
    EXPECT_EQ(missing->bTruncated, 0);
    EXPECT_EQ(moved->iHttpStatus, 200);
    EXPECT_EQ(XH_U8(moved->tcpFinalURL), m_server.Url("/native.html"));
    EXPECT_EQ(XH_U8(moved->tcpTitle), "Native lazy images");
    EXPECT_EQ(tall->iHttpStatus, 200);
    EXPECT_EQ(tall->bTruncated, 1);
    EXPECT_EQ(tall->lFullHeight, XH_MAX_PAGE_SIDE);
    EXPECT_EQ(local->iHttpStatus, 0);
    EXPECT_EQ(XH_U8(local->tcpFinalURL), "file://" + dir.file("page.html"));
    EXPECT_EQ(XH_U8(local->tcpTitle), "Local");
}
