// Whole runs on browsers elsewhere: the pool with remote endpoints only,
// real browsers on loopback debugging ports, directly, over TLS and through
// a proxy that refuses, cuts and stalls. The scheduler runs the tasks as the
// programs do, so a run that loses its connection goes back to Waiting.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/text.h"
#include "engine/browser/browser.h"
#include "engine/browser/browser_pool.h"
#include "engine/browser/browser_result.h"
#include "engine/browser/websocket_transport.h"
#include "engine/browser_test_util.h"
#include "engine/convert_thread.h"
#include "engine/scheduler.h"
#include "support/devtools_proxy.h"
#include "support/http_server.h"
#include "support/remote_browser.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Text, a gradient, a border and an image: enough for a difference in
// drawing to show.
std::string RichPage(int n) {
    return "<!DOCTYPE html><html><head><style>body{margin:8px;font:16px serif}"
           "div{height:300px;background:linear-gradient(90deg,#f00,#00f);border:3px solid #" +
           std::to_string(100000 + n * 111111).substr(0, 6) + "}</style></head><body><h1>Page " +
           std::to_string(n) +
           "</h1><p>The quick brown fox jumps over the lazy dog.</p><div></div></body></html>";
}

XHSTRU_POOL_ENDPOINT Endpoint(const std::string& url, uint32_t connections = 1, uint32_t runs = 0,
                              const std::string& token = "") {
    XHSTRU_POOL_ENDPOINT endpoint;
    endpoint.zEntry.tcpURL = url;
    endpoint.zEntry.uiConnections = connections;
    endpoint.zEntry.uiRunsPerConnection = runs;
    endpoint.tcpToken = token;
    return endpoint;
}

// A batch of tasks run by the scheduler on one pool, as the batch program
// runs them: every task Waiting, ticked until each has a final status.
class RemoteRuns {
public:
    RemoteRuns(CXH_BrowserPool* pool, const std::string& folder) : m_runner(pool) {
        std::memset(&m_settings, 0, sizeof m_settings);
        m_settings.zBrowser = {1, 1024, 768, 60, 1, 1, 1, 1};
        m_settings.zImage.uiFormat = 4;  // PNG
        m_settings.zOutput.uiNameRule = 1;
        m_settings.zConvert.uiMaxThreads = 4;
        // The output folder of the settings ends with its separator.
        XH_StrCopy(m_settings.zOutput.tcaFolder, XH_MAX_PATH, XH_Utf8ToUtf16(folder + "/"));
    }
    ~RemoteRuns() { m_runner.Shutdown(); }

    void Add(const std::string& url) {
        auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
        task->tcpURL = XH_Utf8ToUtf16(url);
        task->uiStatus = XHSTATUS_WAITING;
        m_rows.push_back(task.get());
        m_tasks.push_back(std::move(task));
    }
    // Ticks until every task is final; false when that takes longer than
    // the limit.
    bool Run(std::chrono::seconds limit = 120s) {
        XHSTRU_SCHEDULER_VIEW view;
        CXH_Scheduler scheduler(&m_settings, &m_runner, view);
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            scheduler.Tick(m_rows);
            bool done = true;
            for (XHSTRU_CONVERT_ITEM* task : m_rows) {
                uint32_t s = task->uiStatus;
                done = done && s != XHSTATUS_WAITING && s != XHSTATUS_PROCESSING;
            }
            if (done) {
                m_runner.Shutdown();
                return true;
            }
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    XHSTRU_CONVERT_ITEM& Task(size_t i) { return *m_rows[i]; }
    size_t Count() const { return m_rows.size(); }

private:
    XHSTRU_SETTINGS m_settings;
    CXH_ConvertRunner m_runner;
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> m_tasks;
    std::vector<XHSTRU_CONVERT_ITEM*> m_rows;
};

std::string ReadFile(const std::u16string& path) {
    std::ifstream in(XH_U8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t FilesIn(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.is_regular_file();
    }
    return count;
}

// Contexts a browser holds now, asked over a connection of its own.
int ContextsOf(const TestRemoteBrowser& browser) {
    XHSTRU_ENDPOINT_ADDRESS address;
    XH_ParseEndpointAddress(browser.WsUrl(), &address);
    XHSTRU_CONNECT_FAILURE failure;
    XHSTRU_BROWSER_POOL_LIMITS limits;
    int result = 0;
    auto other = CXH_Browser::Connect(address, "", "check", limits.zWebSocket, &result, &failure);
    if (!other) {
        return -1;
    }
    nlohmann::json reply;
    other->Connection().Call("Target.getBrowserContexts", nlohmann::json::object(), "", 5s, &reply);
    other->Shutdown();
    return reply.contains("browserContextIds") ? static_cast<int>(reply["browserContextIds"].size())
                                               : -1;
}

class RemotePoolTest : public ::testing::Test {
protected:
    RemotePoolTest() : m_tmp("TMPDIR", m_profiles.path()) {}

    std::unique_ptr<CXH_BrowserPool> RemoteOnly(std::vector<XHSTRU_POOL_ENDPOINT> endpoints,
                                                std::chrono::milliseconds idle = 30s,
                                                std::chrono::milliseconds allDown = 60s) {
        XHSTRU_BROWSER_POOL_LIMITS limits;
        limits.uiMaxBrowsers = 0;
        limits.zEndpoints = std::move(endpoints);
        limits.zWebSocket.tmIdle = idle;
        limits.tmAllDownLimit = allDown;
        return std::make_unique<CXH_BrowserPool>(limits);
    }

    TempDir m_profiles;
    ScopedEnv m_tmp;
    TempDir m_out;
    TestHttpServer m_server{m_out.path()};
};

}  // namespace

// Two browsers as two endpoints, one directly and one behind TLS: the runs
// spread over both, and each picture equals the one the program's own
// browser takes over its pipe, pixel for pixel. Afterwards both browsers
// still run (they were not ours to close) and hold no context of ours.
TEST_F(RemotePoolTest, TwoEndpointsGiveThePicturesOfThePipe) {
    std::string cert, key;
    ASSERT_TRUE(MakeTestCertificate(m_out.path(), &cert, &key));
    ScopedEnv trust("SSL_CERT_FILE", cert);
    TestRemoteBrowser first;
    TestRemoteBrowser second;
    ASSERT_TRUE(first.Running() && second.Running());
    TestDevToolsProxy::Options options = second.ProxyOptions();
    options.certFile = cert;
    options.keyFile = key;
    TestDevToolsProxy tls(options);

    constexpr int kPages = 6;
    for (int i = 0; i < kPages; ++i) {
        m_server.Handle("/p" + std::to_string(i), TestHttpServer::Html(RichPage(i)));
    }
    auto runAll = [&](RemoteRuns* runs) {
        for (int i = 0; i < kPages; ++i) {
            runs->Add(m_server.Url("/p" + std::to_string(i)));
        }
        EXPECT_TRUE(runs->Run());
        for (size_t i = 0; i < runs->Count(); ++i) {
            EXPECT_EQ(runs->Task(i).uiStatus, XHSTATUS_COMPLETED) << i;
        }
    };
    // The same PNG encoder writes both: equal files are equal pictures.
    TempDir pipeFolder;
    CXH_BrowserPool local;
    RemoteRuns pipe(&local, pipeFolder.path());
    runAll(&pipe);
    local.Shutdown();

    TempDir socketFolder;
    auto remote =
        RemoteOnly({Endpoint(first.WsUrl(), 1, 2), Endpoint(tls.HttpUrl("localhost"), 1, 2)});
    RemoteRuns sockets(remote.get(), socketFolder.path());
    runAll(&sockets);
    EXPECT_EQ(remote->GetRemoteConnections(), 2u) << "both endpoints took runs";
    EXPECT_TRUE(remote->GetBrowserPids().empty()) << "no local browser was started";

    for (int i = 0; i < kPages; ++i) {
        SCOPED_TRACE(i);
        std::string a = ReadFile(pipe.Task(i).tcpSaveFile);
        std::string b = ReadFile(sockets.Task(i).tcpSaveFile);
        EXPECT_GT(a.size(), 1000u);
        EXPECT_TRUE(a == b) << "the pictures differ";
    }

    remote->Shutdown();
    EXPECT_EQ(::kill(first.Pid(), 0), 0);
    EXPECT_EQ(::kill(second.Pid(), 0), 0);
    EXPECT_EQ(ContextsOf(first), 0);
    EXPECT_EQ(ContextsOf(second), 0);
}

// A browser started by someone else with no size or scroll-bar flags of
// ours draws a tall page at the run's size without a scroll bar: the same
// pixels as the program's own browser.
TEST_F(RemotePoolTest, BareRemoteBrowserGivesThePicturesOfThePipe) {
    TestRemoteBrowser bare(TestRemoteBrowser::kBare);
    ASSERT_TRUE(bare.Running());
    m_server.Handle("/tall", TestHttpServer::Html(RichPage(7) + "<div style='height:3000px'>"));
    TempDir pipeFolder;
    CXH_BrowserPool local;
    RemoteRuns pipe(&local, pipeFolder.path());
    pipe.Add(m_server.Url("/tall"));
    ASSERT_TRUE(pipe.Run());
    local.Shutdown();

    TempDir socketFolder;
    auto remote = RemoteOnly({Endpoint(bare.HttpUrl())});
    RemoteRuns socket(remote.get(), socketFolder.path());
    socket.Add(m_server.Url("/tall"));
    ASSERT_TRUE(socket.Run());
    remote->Shutdown();

    for (RemoteRuns* runs : {&pipe, &socket}) {
        ASSERT_EQ(runs->Task(0).uiStatus, XHSTATUS_COMPLETED);
        EXPECT_EQ(runs->Task(0).lFullWidth, 1024) << "no scroll bar took part of the width";
        EXPECT_GT(runs->Task(0).lFullHeight, 3000);
    }
    std::string a = ReadFile(pipe.Task(0).tcpSaveFile);
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == ReadFile(socket.Task(0).tcpSaveFile)) << "the pictures differ";
}

// A connection cut in the middle of a screenshot frame, and one that stalls
// until its pings go unanswered: the run goes back to Waiting once, runs
// again on a new connection and writes exactly one file. A run that loses
// its connection a second time fails, and writes nothing.
TEST_F(RemotePoolTest, ADroppedRunGoesAgainOnceAndWritesOneFile) {
    TestRemoteBrowser browser;
    ASSERT_TRUE(browser.Running());
    m_server.Handle("/page", TestHttpServer::Html(RichPage(1)));
    struct Case {
        const char* name;
        int cuts;
        bool stall;
        uint32_t status;
        size_t files;
    } cases[] = {
        {"cut once", 1, false, XHSTATUS_COMPLETED, 1},
        {"stalled once", 0, true, XHSTATUS_COMPLETED, 1},
        {"cut twice", 2, false, XHSTATUS_FAILED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDevToolsProxy::Options options = browser.ProxyOptions();
        TestDevToolsProxy proxy(options);
        proxy.CutScreenshots(c.cuts);
        if (c.stall) {
            proxy.StallOn("Page.captureScreenshot");
        }
        TempDir folder;
        auto pool = RemoteOnly({Endpoint(proxy.WsUrl())}, 2s);
        RemoteRuns runs(pool.get(), folder.path());
        runs.Add(m_server.Url("/page"));
        auto start = Clock::now();
        ASSERT_TRUE(runs.Run(60s));
        EXPECT_LT(Clock::now() - start, 30s);
        EXPECT_EQ(runs.Task(0).uiStatus, c.status);
        EXPECT_EQ(runs.Task(0).bRetried, 1) << "exactly one retry";
        EXPECT_EQ(FilesIn(folder.path()), c.files);
        EXPECT_EQ(proxy.Handshakes(), 2) << "one connection per run";
        pool->Shutdown();
    }
    EXPECT_EQ(ContextsOf(browser), 0) << "the contexts went with their connections";
}

// An endpoint that answers 429 past one connection keeps to one for a
// while instead of being asked again and again; every run completes on it.
TEST_F(RemotePoolTest, ABusyEndpointTakesFewerConnections) {
    TestRemoteBrowser browser;
    ASSERT_TRUE(browser.Running());
    TestDevToolsProxy::Options options = browser.ProxyOptions();
    options.maxConnections = 1;
    TestDevToolsProxy proxy(options);
    m_server.Handle("/page", TestHttpServer::Html(RichPage(2)));

    auto pool = RemoteOnly({Endpoint(proxy.WsUrl(), 4, 1)});
    RemoteRuns runs(pool.get(), m_out.path());
    for (int i = 0; i < 6; ++i) {
        runs.Add(m_server.Url("/page"));
    }
    ASSERT_TRUE(runs.Run());
    for (size_t i = 0; i < runs.Count(); ++i) {
        EXPECT_EQ(runs.Task(i).uiStatus, XHSTATUS_COMPLETED) << i;
        EXPECT_EQ(runs.Task(i).bRetried, 0) << i;
    }
    EXPECT_GE(proxy.Refused(429), 1);
    EXPECT_LE(proxy.Refused(429), 3) << "one refusal per run that asked at once, no more";
}

// Every endpoint down: the runs fail within the bounded wait with a message
// naming the endpoints (masked). A token that is refused costs one
// handshake, however many runs there are, and is never shown.
TEST_F(RemotePoolTest, DownAndRefusedEndpointsEndTheRunsInBoundedTime) {
    TestRemoteBrowser browser;
    ASSERT_TRUE(browser.Running());
    TestDevToolsProxy::Options options = browser.ProxyOptions();
    options.token = "tok-right-51c2";
    TestDevToolsProxy proxy(options);
    m_server.Handle("/page", TestHttpServer::Html(RichPage(3)));

    // A port nobody listens on: one the proxy had, closed again.
    uint16_t closed;
    {
        TestDevToolsProxy gone(options);
        closed = gone.Port();
    }
    const std::string down = "ws://127.0.0.1:" + std::to_string(closed) + "/?token=tok-query-9d0e";
    struct Case {
        const char* name;
        std::vector<XHSTRU_POOL_ENDPOINT> endpoints;
        int handshakes;
    } cases[] = {
        {"down", {Endpoint(down)}, 0},
        {"refused", {Endpoint(proxy.WsUrl(), 2, 1, "tok-wrong-7a3b")}, 1},
        {"down and refused", {Endpoint(down), Endpoint(proxy.WsUrl(), 2, 1, "tok-wrong-7a3b")}, 1},
    };
    int handshakesBefore = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = RemoteOnly(c.endpoints, 30s, 3s);
        RemoteRuns runs(pool.get(), m_out.path());
        for (int i = 0; i < 5; ++i) {
            runs.Add(m_server.Url("/page"));
        }
        auto start = Clock::now();
        ASSERT_TRUE(runs.Run(60s));
        EXPECT_LT(Clock::now() - start, 20s);
        for (size_t i = 0; i < runs.Count(); ++i) {
            const XHSTRU_CONVERT_ITEM& task = runs.Task(i);
            EXPECT_EQ(task.uiStatus, XHSTATUS_FAILED) << i;
            const std::string error = XH_U8(task.tcpError);
            EXPECT_NE(error.find("no remote browser reachable"), std::string::npos) << error;
            EXPECT_EQ(error.find("tok-"), std::string::npos) << error;
        }
        EXPECT_EQ(proxy.Handshakes() - handshakesBefore, c.handshakes)
            << "a refused token is tried once";
        handshakesBefore = proxy.Handshakes();
        for (const std::string& notice : pool->TakeNotices()) {
            EXPECT_NE(notice.find("refused with 401"), std::string::npos) << notice;
            EXPECT_NE(notice.find(proxy.WsUrl()), std::string::npos) << notice;
        }
    }
}
