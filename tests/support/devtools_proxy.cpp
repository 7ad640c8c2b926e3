#include "support/devtools_proxy.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <mutex>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// One proxied connection; Close ends both sides.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    virtual void Close() = 0;
};

}  // namespace

class TestDevToolsProxy::Impl {
public:
    explicit Impl(Options options)
        : m_options(std::move(options)), m_tls(asio::ssl::context::tls_server) {}

    bool Secure() const { return !m_options.certFile.empty(); }

    void Run() {
        if (Secure()) {
            m_tls.use_certificate_chain_file(m_options.certFile);
            m_tls.use_private_key_file(m_options.keyFile, asio::ssl::context::pem);
        }
        tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
        m_acceptor.open(local.protocol());
        m_acceptor.set_option(asio::socket_base::reuse_address(true));
        m_acceptor.bind(local);
        m_acceptor.listen();
        m_port = m_acceptor.local_endpoint().port();
        Accept();
        m_thread = std::thread([this] { m_io.run(); });
    }

    void Stop() {
        asio::post(m_io, [this] {
            error_code ignored;
            m_acceptor.close(ignored);
            CloseAll();
        });
        m_thread.join();
    }

    void CloseAll() {
        std::vector<std::shared_ptr<SessionBase>> sessions;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& weak : m_sessions) {
                if (auto session = weak.lock()) {
                    sessions.push_back(session);
                }
            }
            m_sessions.clear();
        }
        for (auto& session : sessions) {
            session->Close();
        }
    }

    void Accept();

    Options m_options;
    asio::io_context m_io;
    asio::ssl::context m_tls;
    tcp::acceptor m_acceptor{m_io};
    uint16_t m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::vector<std::weak_ptr<SessionBase>> m_sessions;
    int m_iHandshakes = 0;
    std::map<int, int> m_refused;
    int m_iOpen = 0;
    std::vector<std::map<std::string, std::string>> m_requests;
    int m_iCutBudget = 0;
    std::string m_tcpStallMethod;
};

namespace {

template <typename Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    template <typename... Args>
    explicit Session(TestDevToolsProxy::Impl* proxy, Args&&... args)
        : m_proxy(proxy), m_client(std::forward<Args>(args)...), m_upstream(proxy->m_io) {}
    ~Session() override { Close(); }

    void Start() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            ReadRequest();
        } else {
            auto self = this->shared_from_this();
            m_client.next_layer().async_handshake(asio::ssl::stream_base::server,
                                                  [self](const error_code& ec) {
                                                      if (!ec) {
                                                          self->ReadRequest();
                                                      }
                                                  });
        }
    }

    void Close() override {
        error_code ignored;
        beast::get_lowest_layer(m_client).socket().close(ignored);
        beast::get_lowest_layer(m_upstream).socket().close(ignored);
        if (m_bCounted) {
            m_bCounted = false;
            std::lock_guard<std::mutex> lock(m_proxy->m_mutex);
            --m_proxy->m_iOpen;
        }
    }

private:
    void ReadRequest() {
        auto self = this->shared_from_this();
        http::async_read(m_client.next_layer(), m_buffer, m_request,
                         [self](const error_code& ec, size_t) {
                             if (!ec) {
                                 self->OnRequest();
                             }
                         });
    }

    void Answer(int status, std::string body, const std::string& type = "text/plain") {
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(status), 11);
        response->set(http::field::content_type, type);
        response->body() = std::move(body);
        response->prepare_payload();
        response->keep_alive(false);
        auto self = this->shared_from_this();
        http::async_write(m_client.next_layer(), *response,
                          [self, response](const error_code&, size_t) { self->Close(); });
    }

    void OnRequest() {
        std::map<std::string, std::string> headers;
        for (const auto& field : m_request) {
            std::string name(field.name_string());
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            headers[name] = std::string(field.value());
        }
        const std::string scheme = m_proxy->Secure() ? "wss" : "ws";
        std::string target(m_request.target());
        {
            std::lock_guard<std::mutex> lock(m_proxy->m_mutex);
            m_proxy->m_requests.push_back(headers);
        }
        if (target == "/json/version") {
            return Answer(200,
                          "{\"Browser\":\"HeadlessChrome/proxied\",\"webSocketDebuggerUrl\":\"" +
                              scheme + "://nowhere.invalid:1/devtools/browser/proxied\"}",
                          "application/json");
        }
        if (!websocket::is_upgrade(m_request)) {
            return Answer(404, "not found");
        }
        int refuse = 0;
        {
            std::lock_guard<std::mutex> lock(m_proxy->m_mutex);
            ++m_proxy->m_iHandshakes;
            const auto& options = m_proxy->m_options;
            if (!options.token.empty() && headers["authorization"] != "Bearer " + options.token) {
                refuse = 401;
            } else if (options.maxConnections > 0 && m_proxy->m_iOpen >= options.maxConnections) {
                refuse = 429;
            } else {
                ++m_proxy->m_iOpen;
                m_bCounted = true;
            }
            if (refuse) {
                ++m_proxy->m_refused[refuse];
            }
        }
        if (refuse) {
            return Answer(refuse, refuse == 401 ? "token required" : "too many connections");
        }
        // The browser is on this machine: connecting to it cannot hang.
        error_code ec;
        const uint16_t port = m_proxy->m_options.upstreamPort;
        beast::get_lowest_layer(m_upstream)
            .socket()
            .connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
        if (!ec) {
            m_upstream.read_message_max(512u << 20);
            m_upstream.auto_fragment(false);
            m_upstream.handshake("127.0.0.1:" + std::to_string(port),
                                 m_proxy->m_options.upstreamPath, ec);
        }
        if (ec) {
            return Answer(502, "browser unreachable");
        }
        m_client.read_message_max(512u << 20);
        m_client.auto_fragment(false);
        auto self = this->shared_from_this();
        m_client.async_accept(m_request, [self](const error_code& ec) {
            if (ec) {
                return self->Close();
            }
            self->PumpIn();
            self->PumpOut();
        });
    }

    // Client to browser.
    void PumpIn() {
        auto self = this->shared_from_this();
        m_client.async_read(m_in, [self](const error_code& ec, size_t) {
            if (ec || self->m_bStalled) {
                return self->Close();
            }
            std::string text = beast::buffers_to_string(self->m_in.data());
            if (self->TakeStall(text)) {
                // No further read: pings go unanswered, as on a hung link.
                self->m_bStalled = true;
                return;
            }
            self->m_upstream.text(true);
            self->m_upstream.async_write(self->m_in.data(), [self](const error_code& ec, size_t) {
                if (ec) {
                    return self->Close();
                }
                self->m_in.consume(self->m_in.size());
                self->PumpIn();
            });
        });
    }

    // Browser to client.
    void PumpOut() {
        auto self = this->shared_from_this();
        m_upstream.async_read(m_out, [self](const error_code& ec, size_t) {
            if (ec) {
                return self->Close();
            }
            if (self->m_bStalled) {
                return;
            }
            auto data = self->m_out.cdata();
            std::string_view text(static_cast<const char*>(data.data()), data.size());
            if (text.find("\"data\":\"iVBOR") != std::string_view::npos && self->TakeCut()) {
                return self->CutFrame(text);
            }
            self->m_client.text(true);
            self->m_client.async_write(self->m_out.data(), [self](const error_code& ec, size_t) {
                if (ec) {
                    return self->Close();
                }
                self->m_out.consume(self->m_out.size());
                self->PumpOut();
            });
        });
    }

    bool TakeStall(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_proxy->m_mutex);
        std::string& method = m_proxy->m_tcpStallMethod;
        if (method.empty() || text.find("\"method\":\"" + method + "\"") == std::string::npos) {
            return false;
        }
        method.clear();
        return true;
    }

    bool TakeCut() {
        std::lock_guard<std::mutex> lock(m_proxy->m_mutex);
        if (m_proxy->m_iCutBudget <= 0) {
            return false;
        }
        --m_proxy->m_iCutBudget;
        return true;
    }

    // Writes the frame's header and half its payload below the WebSocket
    // layer, then closes: the client sees a frame that never ends.
    void CutFrame(std::string_view text) {
        std::string header;
        header.push_back(static_cast<char>(0x81));  // final text frame
        header.push_back(static_cast<char>(127));   // 64-bit length follows
        for (int shift = 56; shift >= 0; shift -= 8) {
            header.push_back(static_cast<char>((text.size() >> shift) & 0xFF));
        }
        error_code ec;
        asio::write(m_client.next_layer(), asio::buffer(header), ec);
        asio::write(m_client.next_layer(), asio::buffer(text.data(), text.size() / 2), ec);
        Close();
    }

    TestDevToolsProxy::Impl* m_proxy;
    websocket::stream<Stream> m_client;
    websocket::stream<beast::tcp_stream> m_upstream;
    beast::flat_buffer m_buffer;
    http::request<http::string_body> m_request;
    beast::flat_buffer m_in;
    beast::flat_buffer m_out;
    bool m_bStalled = false;
    bool m_bCounted = false;
};

}  // namespace

void TestDevToolsProxy::Impl::Accept() {
    m_acceptor.async_accept(m_io, [this](const error_code& ec, tcp::socket socket) {
        if (ec) {
            return;  // the acceptor was closed
        }
        std::shared_ptr<SessionBase> session;
        if (Secure()) {
            auto s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
                this, std::move(socket), m_tls);
            s->Start();
            session = s;
        } else {
            auto s = std::make_shared<Session<beast::tcp_stream>>(this, std::move(socket));
            s->Start();
            session = s;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sessions.push_back(session);
        }
        Accept();
    });
}

TestDevToolsProxy::TestDevToolsProxy(Options options)
    : m_pImpl(std::make_shared<Impl>(std::move(options))) {
    m_pImpl->Run();
}

TestDevToolsProxy::~TestDevToolsProxy() {
    m_pImpl->Stop();
}

uint16_t TestDevToolsProxy::Port() const {
    return m_pImpl->m_port;
}

std::string TestDevToolsProxy::WsUrl(const std::string& host) const {
    return std::string(m_pImpl->Secure() ? "wss://" : "ws://") + host + ":" +
           std::to_string(Port()) + "/devtools/browser/proxied";
}

std::string TestDevToolsProxy::HttpUrl(const std::string& host) const {
    return std::string(m_pImpl->Secure() ? "https://" : "http://") + host + ":" +
           std::to_string(Port());
}

void TestDevToolsProxy::CutScreenshots(int count) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_iCutBudget = count;
}

void TestDevToolsProxy::StallOn(const std::string& method) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_tcpStallMethod = method;
}

void TestDevToolsProxy::DropAll() {
    Impl* impl = m_pImpl.get();
    asio::post(impl->m_io, [impl] { impl->CloseAll(); });
}

int TestDevToolsProxy::Handshakes() const {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    return m_pImpl->m_iHandshakes;
}

int TestDevToolsProxy::Refused(int status) const {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    auto it = m_pImpl->m_refused.find(status);
    return it == m_pImpl->m_refused.end() ? 0 : it->second;
}

int TestDevToolsProxy::Open() const {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    return m_pImpl->m_iOpen;
}

std::vector<std::map<std::string, std::string>> TestDevToolsProxy::Requests() const {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    return m_pImpl->m_requests;
}
