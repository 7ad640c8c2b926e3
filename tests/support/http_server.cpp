#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

std::string ContentTypeOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (ext == ".html" || ext == ".htm") {
        return "text/html; charset=utf-8";
    }
    if (ext == ".txt") {
        return "text/plain; charset=utf-8";
    }
    if (ext == ".png") {
        return "image/png";
    }
    if (ext == ".svg") {
        return "image/svg+xml";
    }
    if (ext == ".css") {
        return "text/css";
    }
    if (ext == ".js") {
        return "text/javascript";
    }
    return "application/octet-stream";
}

bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

TestHttpServer::TestHttpServer(std::string root) : m_root(std::move(root)) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listenFd < 0 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
        for (int fd : m_clients) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    m_stopCv.notify_all();
    if (m_listenFd >= 0) {
        ::shutdown(m_listenFd, SHUT_RDWR);
    }
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    // No new connection threads start once the acceptor has ended.
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
    }
}

void TestHttpServer::Handle(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlers[path] = std::move(handler);
}

void TestHttpServer::Handle(const std::string& path, Response fixed) {
    Handle(path, [fixed](const Request&) { return fixed; });
}

std::string TestHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

int TestHttpServer::Hits(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_hits.find(path);
    return it == m_hits.end() ? 0 : it->second;
}

TestHttpServer::Response TestHttpServer::Html(std::string html) {
    Response response;
    response.body = std::move(html);
    return response;
}

TestHttpServer::Response TestHttpServer::NeverFinishes(std::string htmlStart) {
    Response response = Html(std::move(htmlStart));
    response.neverFinish = true;
    return response;
}

TestHttpServer::Response TestHttpServer::Slow(int delayMs, std::string html) {
    Response response = Html(std::move(html));
    response.delayMs = delayMs;
    return response;
}

TestHttpServer::Response TestHttpServer::Redirect(const std::string& location, int status) {
    Response response;
    response.status = status;
    response.headers.emplace_back("Location", location);
    return response;
}

TestHttpServer::Response TestHttpServer::Download(const std::string& fileName, std::string bytes) {
    Response response;
    response.contentType = "application/octet-stream";
    response.headers.emplace_back("Content-Disposition", "attachment; filename=" + fileName);
    response.body = std::move(bytes);
    return response;
}

TestHttpServer::Response TestHttpServer::Status(int status, std::string html) {
    Response response = Html(std::move(html));
    response.status = status;
    return response;
}

void TestHttpServer::AcceptLoop() {
    while (true) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // the listening socket was shut down
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStopping) {
            ::close(fd);
            return;
        }
        m_clients.insert(fd);
        m_threads.emplace_back([this, fd] { Serve(fd); });
    }
}

bool TestHttpServer::Pause(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (ms < 0) {
        m_stopCv.wait(lock, [this] { return m_bStopping; });
    } else {
        m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStopping; });
    }
    return !m_bStopping;
}

void TestHttpServer::Serve(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
           (head.empty() || std::isupper(static_cast<unsigned char>(head[0])))) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        head.append(buffer, static_cast<size_t>(n));
    }
    if (!head.empty() && !std::isupper(static_cast<unsigned char>(head[0]))) {
        // Not HTTP (a TLS handshake, say): answer in plain text and hang up,
        // as a server on the wrong port would.
        SendAll(fd, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
        head.clear();
    }
    Request request;
    std::istringstream lines(head);
    std::string target;
    std::string version;
    lines >> request.method >> target >> version;
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line != "\r" && !line.empty()) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
        request.headers[name] = value;
    }
    size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos) {
        request.query = target.substr(question + 1);
    }

    if (!request.method.empty()) {
        Response response = Answer(request);
        if (response.delayMs <= 0 || Pause(response.delayMs)) {
            std::ostringstream out;
            out << "HTTP/1.1 " << response.status << ' ' << Reason(response.status) << "\r\n";
            out << "Content-Type: " << response.contentType << "\r\n";
            out << "Cache-Control: no-store\r\n";
            for (const auto& [name, value] : response.headers) {
                out << name << ": " << value << "\r\n";
            }
            if (!response.neverFinish) {
                out << "Content-Length: " << response.body.size() << "\r\n";
            }
            out << "Connection: close\r\n\r\n";
            bool sent = SendAll(fd, out.str() + response.body);
            if (sent && response.neverFinish) {
                Pause(-1);
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clients.erase(fd);
    }
    ::close(fd);
}

TestHttpServer::Response TestHttpServer::Answer(const Request& request) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_hits[request.path];
        auto it = m_handlers.find(request.path);
        if (it != m_handlers.end()) {
            handler = it->second;
        }
    }
    if (handler) {
        return handler(request);
    }
    if (!m_root.empty() && request.path.find("..") == std::string::npos) {
        std::string file = m_root + request.path;
        std::ifstream in(file, std::ios::binary);
        if (in && std::filesystem::is_regular_file(file)) {
            Response response;
            response.contentType = ContentTypeOf(file);
            response.body.assign(std::istreambuf_iterator<char>(in), {});
            return response;
        }
    }
    return Status(404, "<h1>not found</h1>");
}
