// The DevTools protocol over a WebSocket, to a browser on another machine:
// a browser started with --remote-debugging-port, a browser farm, a grid
// node's DevTools address.
//
// Connecting resolves the name, opens TCP, checks the server's certificate
// against the host name (wss:// and https://), asks /json/version for the
// browser's WebSocket address when given an http(s):// address, and makes
// the WebSocket handshake with the token as "Authorization: Bearer". No
// Origin is sent (the browser refuses any) and compression is not offered
// (a screenshot is already compressed, and inflating costs the reader
// time). A message may be as large as the pipe allows: a full-page
// screenshot arrives as one frame of up to hundreds of megabytes.
//
// While open, one I/O thread reads and writes. The connection is kept alive
// with pings when nothing arrives for half the idle limit, which keeps
// proxies from dropping a quiet connection; a peer that answers nothing for
// the whole idle limit has gone and the transport ends.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "engine/browser/devtools_transport.h"
#include "engine/browser/remote_endpoint.h"

struct XHSTRU_WEBSOCKET_LIMITS {
    // Name lookup, TCP, TLS, the /json/version request and the handshake
    // together.
    std::chrono::milliseconds tmConnect{15000};
    // Nothing received for half of this: a ping; for all of it: closed.
    std::chrono::milliseconds tmIdle{30000};
    // A message the peer has not taken within this time ends the transport.
    std::chrono::milliseconds tmWrite{30000};
};

// Why a connection was not made.
struct XHSTRU_CONNECT_FAILURE {
    // The server's HTTP answer to the handshake or to /json/version (401,
    // 403, 429, ...); 0 when it did not answer with one.
    int iHttpStatus = 0;
    // A short English description for messages and trace lines; it holds
    // no token.
    std::string tcpText;
};

class CXH_WebSocketTransport final : public CXH_DevToolsTransport {
public:
    // Connects, or returns nullptr with *failure filled in. The host the
    // browser is asked under is the address the name resolved to when the
    // browser is found through /json/version (a browser refuses a Host
    // header that is a name), and the name itself for ws(s):// addresses.
    static std::unique_ptr<CXH_WebSocketTransport> Connect(const XHSTRU_ENDPOINT_ADDRESS& address,
                                                           const std::string& token,
                                                           const XHSTRU_WEBSOCKET_LIMITS& limits,
                                                           XHSTRU_CONNECT_FAILURE* failure);
    ~CXH_WebSocketTransport() override;
    CXH_WebSocketTransport(const CXH_WebSocketTransport&) = delete;
    CXH_WebSocketTransport& operator=(const CXH_WebSocketTransport&) = delete;

    void Start(CXH_DevToolsTransportSink* sink) override;
    bool Write(std::string text) override;
    void Break() override;
    void Join() override;
    bool OnIoThread() const override;

    // The browser's WebSocket address as connected (path and query of the
    // discovered address for http(s):// endpoints), for trace lines.
    const std::string& GetTarget() const;

    class Link;

private:
    explicit CXH_WebSocketTransport(std::unique_ptr<Link> link);
    std::unique_ptr<Link> m_pLink;
};
