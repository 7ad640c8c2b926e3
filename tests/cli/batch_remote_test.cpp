// pageloom-batch on a remote browser only, as a user runs it against a
// farm: a real browser on a loopback port behind a proxy that demands a
// token. The token is given in an environment variable and must never show:
// not on the terminal, not in the trace, not in the report, not in a file
// name.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "batch_process.h"
#include "support/devtools_proxy.h"
#include "support/http_server.h"
#include "support/remote_browser.h"
#include "support/temp_dir.h"

namespace {

std::string UniqueToken(const char* prefix) {
    std::random_device random;
    char text[40];
    std::snprintf(text, sizeof text, "%s%08x%08x", prefix, random(), random());
    return text;
}

}  // namespace

TEST(BatchRemote, TheTokenNeverShowsAndARefusedOneNamesItsEndpoint) {
    TempDir dir;
    TestHttpServer server;
    server.Handle("/a", TestHttpServer::Html("<!DOCTYPE html><body><p>a</p></body>"));
    server.Handle("/b", TestHttpServer::Html("<!DOCTYPE html><body><p>b</p></body>"));
    TestRemoteBrowser browser;
    ASSERT_TRUE(browser.Running());
    TestDevToolsProxy::Options options = browser.ProxyOptions();
    options.token = UniqueToken("tok");
    TestDevToolsProxy proxy(options);

    ScopedEnv trace("PAGELOOM_TRACE", "1");
    const std::vector<std::string> args = {"--local-browsers",
                                           "0",
                                           "--browser-endpoint",
                                           proxy.WsUrl() + " token-env=PL_FARM_TOKEN",
                                           "-o",
                                           "out",
                                           "--report",
                                           "r.jsonl",
                                           server.Url("/a"),
                                           server.Url("/b")};
    auto leaks = [&](const Outcome& o, const std::string& token) {
        std::string files;
        if (std::filesystem::exists(dir.file("out"))) {
            for (const auto& entry : std::filesystem::directory_iterator(dir.file("out"))) {
                files += entry.path().string() + "\n";
            }
        }
        return (o.out + o.err + ReadAll(dir.file("r.jsonl")) + files).find(token) !=
               std::string::npos;
    };
    {
        ScopedEnv token("PL_FARM_TOKEN", options.token);
        Outcome o = RunBatch(dir, args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find("[BROWSER] connected to"), std::string::npos) << "traced";
        EXPECT_FALSE(leaks(o, options.token));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), {}), 2);
    }
    const int before = proxy.Handshakes();
    {
        const std::string wrong = UniqueToken("bad");
        ScopedEnv token("PL_FARM_TOKEN", wrong);
        Outcome o = RunBatch(dir, args);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("remote browser " + proxy.WsUrl() + " refused with 401"),
                  std::string::npos)
            << o.err;
        EXPECT_NE(ReadAll(dir.file("r.jsonl")).find("no remote browser reachable"),
                  std::string::npos);
        EXPECT_FALSE(leaks(o, wrong));
        EXPECT_FALSE(leaks(o, options.token));
    }
    EXPECT_EQ(proxy.Handshakes() - before, 1) << "a refused token costs one handshake";
}
