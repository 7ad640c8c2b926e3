// A WebSocket proxy in front of a real browser, for tests: it passes the
// DevTools traffic on unchanged, as a browser farm's front does, and can be
// told to misbehave as farms and networks do. It listens on 127.0.0.1 (with
// TLS when given a certificate), runs on a thread of its own, and ends every
// connection when destroyed.
//
// It answers /json/version itself, naming an address on a host that does
// not exist: a client must take only the path from it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TestDevToolsProxy {
public:
    struct Options {
        uint16_t upstreamPort = 0;  // the browser, on 127.0.0.1
        std::string upstreamPath;   // its "/devtools/browser/<id>"
        std::string token;          // demanded as "Authorization: Bearer"; empty: none
        int maxConnections = 0;     // more at once are answered 429; 0: no limit
        std::string certFile;       // TLS with this certificate and key when set
        std::string keyFile;
    };

    explicit TestDevToolsProxy(Options options);
    ~TestDevToolsProxy();
    TestDevToolsProxy(const TestDevToolsProxy&) = delete;
    TestDevToolsProxy& operator=(const TestDevToolsProxy&) = delete;

    uint16_t Port() const;
    // "ws://127.0.0.1:<port>/devtools/browser/proxied" (wss:// with TLS).
    std::string WsUrl(const std::string& host = "127.0.0.1") const;
    // "http://127.0.0.1:<port>" (https:// with TLS).
    std::string HttpUrl(const std::string& host = "127.0.0.1") const;

    // The next `count` screenshot replies are cut in the middle of their
    // frame, and their connection with them.
    void CutScreenshots(int count);
    // The next connection that sends a command of this method stops passing
    // anything on, in either direction, and answers no ping; it stays open.
    void StallOn(const std::string& method);
    // Closes every connection now (new ones are still taken).
    void DropAll();

    // Upgrade requests seen (answered or refused), and those refused with
    // this status.
    int Handshakes() const;
    int Refused(int status) const;
    // Connections passed on to the browser now.
    int Open() const;
    // The headers of every request, in order (names in lower case).
    std::vector<std::map<std::string, std::string>> Requests() const;

    class Impl;

private:
    std::shared_ptr<Impl> m_pImpl;
};
