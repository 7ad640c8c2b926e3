// A small real HTTP/1.1 server for tests: 127.0.0.1, an ephemeral port, its
// own threads. It serves files from a folder and answers registered paths
// with handlers, among them the awkward cases a browser meets: a page that
// never finishes loading, a slow answer, a redirect loop, a download, an
// error status. Every connection is closed after one answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class TestHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;                            // without the query
        std::string query;                           // after "?", may be empty
        std::map<std::string, std::string> headers;  // names in lower case
    };

    struct Response {
        int status = 200;
        std::string contentType = "text/html; charset=utf-8";
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        int delayMs = 0;           // wait this long before answering
        bool neverFinish = false;  // send the body, then keep the answer open
    };

    using Handler = std::function<Response(const Request&)>;

    // root: folder whose files are served for paths without a handler
    // (empty: none). Starts listening at once.
    explicit TestHttpServer(std::string root = "");
    // Ends every open answer (also the endless ones) and joins all threads.
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    void Handle(const std::string& path, Handler handler);
    void Handle(const std::string& path, Response fixed);

    uint16_t Port() const { return m_port; }
    std::string Url(const std::string& path) const;
    // How many requests reached the path so far.
    int Hits(const std::string& path) const;

    // Canned answers.
    static Response Html(std::string html);
    static Response NeverFinishes(std::string htmlStart);
    static Response Slow(int delayMs, std::string html);
    static Response Redirect(const std::string& location, int status = 302);
    static Response Download(const std::string& fileName, std::string bytes);
    static Response Status(int status, std::string html);

private:
    void AcceptLoop();
    void Serve(int fd);
    Response Answer(const Request& request);
    // Waits up to ms (forever when < 0); false when the server is stopping.
    bool Pause(int ms);

    std::string m_root;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopCv;
    bool m_bStopping = false;
    std::map<std::string, Handler> m_handlers;
    std::map<std::string, int> m_hits;
    std::set<int> m_clients;
    std::vector<std::thread> m_threads;
};
