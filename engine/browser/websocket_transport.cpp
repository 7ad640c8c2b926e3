#include "engine/browser/websocket_transport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <variant>

#include "app/trace.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

using Clock = std::chrono::steady_clock;

using PlainSocket = websocket::stream<beast::tcp_stream>;
using SecureSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// A read buffer grown past this by one large message (a screenshot) is
// given back afterwards, so it does not stay pinned for the connection's life.
constexpr size_t kKeepBuffer = 4u << 20;
// The answer of /json/version is a few hundred bytes.
constexpr size_t kMaxVersionAnswer = 64u << 10;

bool IsAddress(const std::string& host) {
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

std::string HostHeader(const std::string& host, const std::string& port) {
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + port;
}

std::string Describe(const error_code& ec) {
    if (ec == beast::error::timeout || ec == asio::error::timed_out) {
        return "no answer in time";
    }
    return ec.message();
}

// The path and query of the browser's address in a /json/version answer.
bool TargetOfVersionAnswer(const std::string& body, std::string* target) {
    nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) {
        return false;
    }
    auto url = json.find("webSocketDebuggerUrl");
    if (url == json.end() || !url->is_string()) {
        return false;
    }
    // Only the path is taken: the browser names itself by the address it was
    // asked under, which need not be reachable from here (a tunnel, a
    // proxy in front of it).
    XHSTRU_ENDPOINT_ADDRESS address;
    if (!XH_ParseEndpointAddress(url->get<std::string>(), &address)) {
        return false;
    }
    *target = address.tcpTarget;
    return true;
}

}  // namespace

// One connection and its I/O thread. Everything that touches the socket
// runs on that thread (or, while connecting, on the caller's, before the
// I/O thread exists).
class CXH_WebSocketTransport::Link {
public:
    Link() : m_tls(asio::ssl::context::tls_client) {}

    ~Link() {
        Break();
        Join();
    }

    bool Connect(const XHSTRU_ENDPOINT_ADDRESS& address, const std::string& token,
                 const XHSTRU_WEBSOCKET_LIMITS& limits, XHSTRU_CONNECT_FAILURE* failure) {
        m_limits = limits;
        m_address = address;
        m_tcpToken = token;
        m_deadline = Clock::now() + limits.tmConnect;
        m_tcpTarget = address.tcpTarget;
        m_tcpHostHeader = HostHeader(address.tcpHost, address.tcpPort);
        if (address.bSecure) {
            error_code ec;
            m_tls.set_default_verify_paths(ec);
            m_tls.set_verify_mode(asio::ssl::verify_peer);
        }
        if (address.bDiscover) {
            bool found = RunStep(&Link::StartDiscovery, failure);
            m_discovery.reset();
            if (!found) {
                return false;
            }
        }
        return RunStep(&Link::StartHandshake, failure);
    }

    void Start(CXH_DevToolsTransportSink* sink) {
        m_pSink = sink;
        m_io.restart();
        asio::post(m_io, [this] {
            m_bReading = true;
            ReadNext();
            ArmTick(XH_TRANSPORT_TICK);
        });
        m_thread = std::thread([this] {
            m_ioThread.store(std::this_thread::get_id());
            m_io.run();
        });
    }

    bool Write(std::string text) {
        if (m_bEnded.load()) {
            return false;
        }
        asio::post(m_io, [this, text = std::move(text)]() mutable {
            if (m_bEnded.load()) {
                return;
            }
            m_writes.push_back(std::move(text));
            if (m_writes.size() == 1) {
                WriteNext();
            }
        });
        return true;
    }

    void Break() {
        if (m_bEnded.exchange(true)) {
            return;
        }
        if (!m_thread.joinable() || OnIoThread()) {
            CloseSocket();
            return;
        }
        asio::post(m_io, [this] { CloseSocket(); });
    }

    void Join() {
        if (m_thread.joinable() && !OnIoThread()) {
            m_thread.join();
        }
    }

    bool OnIoThread() const { return std::this_thread::get_id() == m_ioThread.load(); }
    const std::string& Target() const { return m_tcpTarget; }

private:
    template <typename Fn>
    void WithSocket(Fn&& fn) {
        if (auto* plain = std::get_if<PlainSocket>(&m_socket)) {
            fn(*plain);
        } else if (auto* secure = std::get_if<SecureSocket>(&m_socket)) {
            fn(*secure);
        }
    }

    // Runs one asynchronous step on the caller's thread until it is done.
    bool RunStep(void (Link::*start)(), XHSTRU_CONNECT_FAILURE* failure) {
        m_failure = XHSTRU_CONNECT_FAILURE();
        m_bStepDone = false;
        m_bStepOk = false;
        m_io.restart();
        (this->*start)();
        // Only until the step is done: timers the step left armed stay for
        // the I/O thread.
        while (!m_bStepDone && m_io.run_one()) {
        }
        if (!m_bStepOk) {
            *failure = m_failure;
            if (failure->tcpText.empty()) {
                failure->tcpText = "connection failed";
            }
        }
        return m_bStepOk;
    }

    void Fail(const std::string& what, const error_code& ec, int status = 0) {
        m_failure.iHttpStatus = status;
        m_failure.tcpText = ec ? what + ": " + Describe(ec) : what;
        m_bStepOk = false;
        m_bStepDone = true;
        error_code ignored;
        WithSocket([&](auto& ws) { beast::get_lowest_layer(ws).socket().close(ignored); });
    }

    void Succeed() {
        m_bStepOk = true;
        m_bStepDone = true;
    }

    // --- Connecting: resolve, TCP, TLS ---------------------------------

    template <typename Stream>
    void ConnectStream(Stream& stream, std::function<void()> then) {
        auto resolver = std::make_shared<tcp::resolver>(m_io);
        resolver->async_resolve(
            m_address.tcpHost, m_address.tcpPort,
            [this, &stream, resolver, then](const error_code& ec,
                                            tcp::resolver::results_type results) {
                if (ec) {
                    return Fail("name lookup", ec);
                }
                beast::get_lowest_layer(stream).expires_at(m_deadline);
                beast::get_lowest_layer(stream).async_connect(
                    results, [this, &stream, then](const error_code& ec, const tcp::endpoint& to) {
                        if (ec) {
                            return Fail("connect", ec);
                        }
                        m_tcpResolvedHost =
                            HostHeader(to.address().to_string(), std::to_string(to.port()));
                        beast::get_lowest_layer(stream).socket().set_option(tcp::no_delay(true));
                        StartTls(stream, then);
                    });
            });
    }

    void StartTls(beast::tcp_stream&, const std::function<void()>& then) { then(); }

    void StartTls(beast::ssl_stream<beast::tcp_stream>& stream, std::function<void()> then) {
        const std::string& host = m_address.tcpHost;
        // The server is told which name it is asked for (unless it is asked
        // by address), and its certificate must be valid for that name.
        if (!IsAddress(host) && !SSL_set_tlsext_host_name(stream.native_handle(), host.c_str())) {
            return Fail("TLS set-up", error_code());
        }
        stream.set_verify_callback(asio::ssl::host_name_verification(host));
        stream.async_handshake(asio::ssl::stream_base::client, [this, then](const error_code& ec) {
            if (ec) {
                return Fail("TLS", ec);
            }
            then();
        });
    }

    // --- /json/version -------------------------------------------------

    struct Discovery {
        std::variant<std::monostate, beast::tcp_stream, beast::ssl_stream<beast::tcp_stream>>
            stream;
        beast::flat_buffer buffer;
        http::request<http::empty_body> request;
        std::optional<http::response_parser<http::string_body>> parser;
    };

    void StartDiscovery() {
        m_discovery = std::make_unique<Discovery>();
        if (m_address.bSecure) {
            auto& stream =
                m_discovery->stream.emplace<beast::ssl_stream<beast::tcp_stream>>(m_io, m_tls);
            ConnectStream(stream, [this, &stream] { AskVersion(stream); });
        } else {
            auto& stream = m_discovery->stream.emplace<beast::tcp_stream>(m_io);
            ConnectStream(stream, [this, &stream] { AskVersion(stream); });
        }
    }

    template <typename Stream>
    void AskVersion(Stream& stream) {
        Discovery& d = *m_discovery;
        d.request = http::request<http::empty_body>(http::verb::get, "/json/version", 11);
        // The browser answers a Host header that is a name with an error,
        // so it is asked under the address the name resolved to.
        d.request.set(http::field::host, m_tcpResolvedHost);
        d.request.set(http::field::user_agent, "Pageloom");
        if (!m_tcpToken.empty()) {
            d.request.set(http::field::authorization, "Bearer " + m_tcpToken);
        }
        d.parser.emplace();
        d.parser->body_limit(kMaxVersionAnswer);
        http::async_write(stream, d.request, [this, &stream](const error_code& ec, size_t) {
            if (ec) {
                return Fail("/json/version", ec);
            }
            Discovery& d = *m_discovery;
            http::async_read(stream, d.buffer, *d.parser,
                             [this](const error_code& ec, size_t) { OnVersion(ec); });
        });
    }

    void OnVersion(const error_code& ec) {
        if (ec) {
            return Fail("/json/version", ec);
        }
        const auto& answer = m_discovery->parser->get();
        int status = answer.result_int();
        if (status != 200) {
            return Fail("/json/version answered " + std::to_string(status), error_code(), status);
        }
        if (!TargetOfVersionAnswer(answer.body(), &m_tcpTarget)) {
            return Fail("/json/version named no WebSocket address", error_code());
        }
        m_tcpHostHeader = m_tcpResolvedHost;
        Succeed();
    }

    // --- WebSocket handshake -------------------------------------------

    void StartHandshake() {
        if (m_address.bSecure) {
            auto& ws = m_socket.emplace<SecureSocket>(m_io, m_tls);
            ConnectStream(ws.next_layer(), [this, &ws] { Handshake(ws); });
        } else {
            auto& ws = m_socket.emplace<PlainSocket>(m_io);
            ConnectStream(ws.next_layer(), [this, &ws] { Handshake(ws); });
        }
    }

    template <typename Socket>
    void Handshake(Socket& ws) {
        // From here on the WebSocket keeps its own time limits.
        beast::get_lowest_layer(ws).expires_never();
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
        websocket::stream_base::timeout timeout;
        timeout.handshake_timeout = std::max(left, std::chrono::milliseconds(1));
        timeout.idle_timeout = m_limits.tmIdle;
        timeout.keep_alive_pings = true;
        ws.set_option(timeout);
        websocket::permessage_deflate deflate;
        deflate.client_enable = false;
        ws.set_option(deflate);
        ws.read_message_max(XH_DEVTOOLS_MAX_MESSAGE);
        ws.auto_fragment(false);
        std::string token = m_tcpToken;
        ws.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
            request.set(http::field::user_agent, "Pageloom");
            if (!token.empty()) {
                request.set(http::field::authorization, "Bearer " + token);
            }
        }));
        ws.async_handshake(m_response, m_tcpHostHeader, m_tcpTarget,
                           [this, &ws](const error_code& ec) {
                               if (ec == websocket::error::upgrade_declined) {
                                   int status = m_response.result_int();
                                   return Fail("handshake answered " + std::to_string(status),
                                               error_code(), status);
                               }
                               if (ec) {
                                   return Fail("handshake", ec);
                               }
                               ws.text(true);
                               Succeed();
                           });
    }

    // --- Open: reading, writing, ticking ---------------------------------

    void ReadNext() {
        WithSocket([this](auto& ws) {
            ws.async_read(m_buffer, [this](const error_code& ec, size_t) {
                if (ec) {
                    if (!m_bEnded.load()) {
                        XH_TraceLevel(2, "[BROWSER] WebSocket closed: %s\r\n",
                                      Describe(ec).c_str());
                    }
                    return End();
                }
                auto data = m_buffer.cdata();
                m_pSink->OnTransportMessage(
                    std::string_view(static_cast<const char*>(data.data()), data.size()));
                m_buffer.consume(m_buffer.size());
                if (m_buffer.capacity() > kKeepBuffer) {
                    m_buffer.shrink_to_fit();
                }
                if (!m_bEnded.load()) {
                    ReadNext();
                } else {
                    End();
                }
            });
        });
    }

    void WriteNext() {
        m_tWriteStart = Clock::now();
        WithSocket([this](auto& ws) {
            ws.async_write(asio::buffer(m_writes.front()), [this](const error_code& ec, size_t) {
                if (ec) {
                    XH_TraceLevel(2, "[BROWSER] WebSocket write failed: %s\r\n",
                                  Describe(ec).c_str());
                    return End();
                }
                m_writes.pop_front();
                if (!m_writes.empty() && !m_bEnded.load()) {
                    WriteNext();
                }
            });
        });
    }

    void ArmTick(std::chrono::milliseconds after) {
        m_tick.expires_after(std::clamp(after, std::chrono::milliseconds(1), XH_TRANSPORT_TICK));
        m_tick.async_wait([this](const error_code& ec) {
            if (ec || m_bClosedReported) {
                return;
            }
            if (!m_writes.empty() && Clock::now() - m_tWriteStart > m_limits.tmWrite) {
                // The peer stopped taking messages; half a message may be on
                // the way, which leaves the connection unusable.
                XH_TraceLevel(2, "[BROWSER] WebSocket write stuck; giving up\r\n");
                m_bEnded.store(true);
                CloseSocket();
                return;
            }
            ArmTick(m_pSink->OnTransportTick());
        });
    }

    void CloseSocket() {
        error_code ignored;
        WithSocket([&](auto& ws) { beast::get_lowest_layer(ws).socket().close(ignored); });
        m_tick.cancel();
    }

    // The read ended: the transport is over.
    void End() {
        m_bEnded.store(true);
        CloseSocket();
        if (m_bReading && !m_bClosedReported) {
            m_bClosedReported = true;
            m_writes.clear();
            m_pSink->OnTransportClosed();
        }
        // Whatever the stream still has armed (its ping timer) must not keep
        // the I/O thread alive.
        m_io.stop();
    }

    asio::io_context m_io;
    asio::ssl::context m_tls;
    std::variant<std::monostate, PlainSocket, SecureSocket> m_socket;
    std::unique_ptr<Discovery> m_discovery;
    websocket::response_type m_response;

    XHSTRU_WEBSOCKET_LIMITS m_limits;
    XHSTRU_ENDPOINT_ADDRESS m_address;
    std::string m_tcpToken;
    Clock::time_point m_deadline;
    std::string m_tcpTarget;
    std::string m_tcpHostHeader;
    std::string m_tcpResolvedHost;
    XHSTRU_CONNECT_FAILURE m_failure;
    bool m_bStepDone = false;
    bool m_bStepOk = false;

    CXH_DevToolsTransportSink* m_pSink = nullptr;
    beast::flat_buffer m_buffer;
    std::deque<std::string> m_writes;  // the front one is being written
    Clock::time_point m_tWriteStart;
    asio::steady_timer m_tick{m_io};
    bool m_bReading = false;
    bool m_bClosedReported = false;
    std::atomic<bool> m_bEnded{false};
    std::thread m_thread;
    std::atomic<std::thread::id> m_ioThread{};
};

std::unique_ptr<CXH_WebSocketTransport> CXH_WebSocketTransport::Connect(
    const XHSTRU_ENDPOINT_ADDRESS& address, const std::string& token,
    const XHSTRU_WEBSOCKET_LIMITS& limits, XHSTRU_CONNECT_FAILURE* failure) {
    auto link = std::make_unique<Link>();
    if (!link->Connect(address, token, limits, failure)) {
        return nullptr;
    }
    return std::unique_ptr<CXH_WebSocketTransport>(new CXH_WebSocketTransport(std::move(link)));
}

CXH_WebSocketTransport::CXH_WebSocketTransport(std::unique_ptr<Link> link)
    : m_pLink(std::move(link)) {}

CXH_WebSocketTransport::~CXH_WebSocketTransport() = default;

void CXH_WebSocketTransport::Start(CXH_DevToolsTransportSink* sink) {
    m_pLink->Start(sink);
}

bool CXH_WebSocketTransport::Write(std::string text) {
    return m_pLink->Write(std::move(text));
}

void CXH_WebSocketTransport::Break() {
    m_pLink->Break();
}

void CXH_WebSocketTransport::Join() {
    m_pLink->Join();
}

bool CXH_WebSocketTransport::OnIoThread() const {
    return m_pLink->OnIoThread();
}

const std::string& CXH_WebSocketTransport::GetTarget() const {
    return m_pLink->Target();
}
