// The WebSocket transport against a real browser on a loopback debugging
// port, directly and through a proxy that demands a token, refuses extra
// connections, speaks TLS with a certificate made here, and stalls.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/browser/websocket_transport.h"
#include "support/devtools_proxy.h"
#include "support/remote_browser.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Collects what a transport reads. Declared before the transport it listens
// to: destroying a transport ends it, and its end is told to the sink.
class Collector : public CXH_DevToolsTransportSink {
public:
    void OnTransportMessage(std::string_view text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.emplace_back(text);
        m_cv.notify_all();
    }
    std::chrono::milliseconds OnTransportTick() override { return XH_TRANSPORT_TICK; }
    void OnTransportClosed() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_closed;
        m_cv.notify_all();
    }

    // The reply with this id, or a null value when none came in time.
    nlohmann::json WaitReply(uint64_t id, std::chrono::milliseconds limit = 20s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        nlohmann::json found;
        m_cv.wait_for(lock, limit, [&] {
            for (const std::string& text : m_messages) {
                nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
                if (json.is_object() && json.value("id", uint64_t{0}) == id) {
                    found = std::move(json);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    bool WaitClosed(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_closed > 0; });
    }
    int Closed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_messages;
    int m_closed = 0;
};

std::unique_ptr<CXH_WebSocketTransport> ConnectTo(const std::string& url,
                                                  XHSTRU_CONNECT_FAILURE* failure,
                                                  const std::string& token = "",
                                                  XHSTRU_WEBSOCKET_LIMITS limits = {}) {
    XHSTRU_ENDPOINT_ADDRESS address;
    if (!XH_ParseEndpointAddress(url, &address)) {
        failure->tcpText = "bad address";
        return nullptr;
    }
    return CXH_WebSocketTransport::Connect(address, token, limits, failure);
}

std::string Command(uint64_t id, const std::string& method, nlohmann::json params = {}) {
    return nlohmann::json{{"id", id},
                          {"method", method},
                          {"params", params.is_null() ? nlohmann::json::object() : params}}
        .dump();
}

}  // namespace

TEST(WebSocketTransport, ReachesTheBrowserByItsOwnAddressThroughVersionAndThroughAProxy) {
    TestRemoteBrowser browser;
    ASSERT_TRUE(browser.Running());
    TestDevToolsProxy proxy(browser.ProxyOptions());
    // The proxy's /json/version names a host that does not exist: only its
    // path may be used.
    const std::string addresses[] = {browser.WsUrl(), browser.HttpUrl(),
                                     "http://localhost:" + std::to_string(browser.Port()),
                                     proxy.WsUrl(), proxy.HttpUrl()};
    for (const std::string& url : addresses) {
        SCOPED_TRACE(url);
        XHSTRU_CONNECT_FAILURE failure;
        Collector sink;
        auto transport = ConnectTo(url, &failure);
        ASSERT_TRUE(transport) << failure.tcpText;
        transport->Start(&sink);
        ASSERT_TRUE(transport->Write(Command(1, "Browser.getVersion")));
        nlohmann::json reply = sink.WaitReply(1);
        ASSERT_TRUE(reply.is_object());
        EXPECT_NE(reply["result"].value("product", "").find("HeadlessChrome"), std::string::npos);
        transport->Break();
        transport->Join();
        EXPECT_EQ(sink.Closed(), 1);
        EXPECT_FALSE(transport->Write(Command(2, "Browser.getVersion")));
    }
    // A browser refuses a Host header that is a name and any Origin; neither
    // reaches it, and compression is not offered.
    for (const auto& headers : proxy.Requests()) {
        EXPECT_EQ(headers.count("origin"), 0u);
        EXPECT_EQ(headers.count("sec-websocket-extensions"), 0u);
        EXPECT_EQ(headers.count("authorization"), 0u);
    }
}

TEST(WebSocketTransport, SendsTheTokenAsBearerAndReportsRefusalsWithTheirStatus) {
    TestRemoteBrowser browser;
    ASSERT_TRUE(browser.Running());
    TestDevToolsProxy::Options options = browser.ProxyOptions();
    options.token = "tok-3f9a27c1";
    options.maxConnections = 1;
    TestDevToolsProxy proxy(options);

    XHSTRU_CONNECT_FAILURE failure;
    EXPECT_FALSE(ConnectTo(proxy.WsUrl(), &failure));
    EXPECT_EQ(failure.iHttpStatus, 401);
    EXPECT_FALSE(ConnectTo(proxy.WsUrl(), &failure, "wrong"));
    EXPECT_EQ(failure.iHttpStatus, 401);
    EXPECT_EQ(failure.tcpText.find("wrong"), std::string::npos);

    auto first = ConnectTo(proxy.WsUrl(), &failure, options.token);
    ASSERT_TRUE(first) << failure.tcpText;
    EXPECT_EQ(proxy.Requests().back()["authorization"], "Bearer " + options.token);
    EXPECT_FALSE(ConnectTo(proxy.WsUrl(), &failure, options.token));
    EXPECT_EQ(failure.iHttpStatus, 429);
    EXPECT_EQ(proxy.Handshakes(), 4);
}

TEST(WebSocketTransport, TakesMessagesLargerThanTheLibraryDefault) {
    TestRemoteBrowser browser;
    ASSERT_TRUE(browser.Running());
    XHSTRU_CONNECT_FAILURE failure;
    Collector sink;
    auto transport = ConnectTo(browser.WsUrl(), &failure);
    ASSERT_TRUE(transport) << failure.tcpText;
    transport->Start(&sink);
    // A session on a page, then a value of 24 MB: more than one frame of the
    // library's default limit (16 MB), as a tall screenshot is.
    transport->Write(Command(1, "Target.createTarget", {{"url", "about:blank"}}));
    nlohmann::json target = sink.WaitReply(1);
    ASSERT_TRUE(target.is_object());
    transport->Write(Command(2, "Target.attachToTarget",
                             {{"targetId", target["result"]["targetId"]}, {"flatten", true}}));
    nlohmann::json session = sink.WaitReply(2);
    ASSERT_TRUE(session.is_object());
    nlohmann::json evaluate = nlohmann::json::parse(Command(
        3, "Runtime.evaluate", {{"expression", "'x'.repeat(24 << 20)"}, {"returnByValue", true}}));
    evaluate["sessionId"] = session["result"]["sessionId"];
    transport->Write(evaluate.dump());
    nlohmann::json reply = sink.WaitReply(3, 60s);
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["result"]["result"]["value"].get_ref<const std::string&>().size(), 24u << 20);
    EXPECT_EQ(sink.Closed(), 0);
}

TEST(WebSocketTransport, ChecksTheCertificateAgainstTheHostName) {
    TempDir temp;
    std::string cert, key;
    ASSERT_TRUE(MakeTestCertificate(temp.path(), &cert, &key));
    TestRemoteBrowser browser;
    ASSERT_TRUE(browser.Running());
    TestDevToolsProxy::Options options = browser.ProxyOptions();
    options.certFile = cert;
    options.keyFile = key;
    TestDevToolsProxy proxy(options);

    XHSTRU_CONNECT_FAILURE failure;
    // Not trusted yet.
    EXPECT_FALSE(ConnectTo(proxy.WsUrl("localhost"), &failure));
    EXPECT_EQ(failure.iHttpStatus, 0);
    EXPECT_NE(failure.tcpText.find("TLS"), std::string::npos) << failure.tcpText;

    ScopedEnv trust("SSL_CERT_FILE", cert);
    for (const std::string& url : {proxy.WsUrl("localhost"), proxy.HttpUrl("localhost")}) {
        SCOPED_TRACE(url);
        Collector sink;
        auto transport = ConnectTo(url, &failure);
        ASSERT_TRUE(transport) << failure.tcpText;
        transport->Start(&sink);
        transport->Write(Command(1, "Browser.getVersion"));
        EXPECT_TRUE(sink.WaitReply(1).is_object());
    }
    // /json/version was asked under the address "localhost" resolved to.
    bool askedByAddress = false;
    for (const auto& headers : proxy.Requests()) {
        askedByAddress =
            askedByAddress || headers.at("host") == "127.0.0.1:" + std::to_string(proxy.Port());
    }
    EXPECT_TRUE(askedByAddress);
    // The certificate names "localhost", not the address.
    EXPECT_FALSE(ConnectTo(proxy.WsUrl("127.0.0.1"), &failure));
    EXPECT_NE(failure.tcpText.find("TLS"), std::string::npos) << failure.tcpText;
}

TEST(WebSocketTransport, PingsKeepAQuietConnectionAndAStalledOneEnds) {
    TestRemoteBrowser browser;
    ASSERT_TRUE(browser.Running());
    TestDevToolsProxy proxy(browser.ProxyOptions());
    XHSTRU_WEBSOCKET_LIMITS limits;
    limits.tmIdle = 2s;

    XHSTRU_CONNECT_FAILURE failure;
    Collector quietSink;
    auto quiet = ConnectTo(proxy.WsUrl(), &failure, "", limits);
    ASSERT_TRUE(quiet) << failure.tcpText;
    quiet->Start(&quietSink);

    Collector stalledSink;
    auto stalled = ConnectTo(proxy.WsUrl(), &failure, "", limits);
    ASSERT_TRUE(stalled) << failure.tcpText;
    stalled->Start(&stalledSink);
    proxy.StallOn("Browser.getVersion");
    stalled->Write(Command(1, "Browser.getVersion"));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(stalledSink.WaitClosed(20s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // Three idle limits later the quiet one is still there and answers.
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(quietSink.Closed(), 0);
    quiet->Write(Command(7, "Browser.getVersion"));
    EXPECT_TRUE(quietSink.WaitReply(7).is_object());
}
