#include "support/remote_browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/browser/browser_process.h"

extern char** environ;

TestRemoteBrowser::TestRemoteBrowser(Flags flags) {
    std::string executable = XH_FindBrowserExecutable(XHSTRU_BROWSER_LAUNCH());
    std::vector<std::string> args =
        XH_BrowserCommandLine(executable, m_profile.path(), ::geteuid() == 0, {});
    if (flags == kBare) {
        args = {executable, "--remote-debugging-pipe", "--user-data-dir=" + m_profile.path()};
        if (!XH_IsHeadlessShell(executable)) {
            args.push_back("--headless");
        }
        if (::geteuid() == 0) {
            args.push_back("--no-sandbox");
        }
    }
    for (std::string& arg : args) {
        if (arg == "--remote-debugging-pipe") {
            arg = "--remote-debugging-port=0";
        }
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int error = posix_spawn(&m_pid, executable.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0) {
        m_pid = -1;
        return;
    }
    // The browser writes its port and its path once it listens; a busy
    // machine may take several seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(m_profile.file("DevToolsActivePort"));
        std::string port;
        std::string path;
        if (std::getline(in, port) && std::getline(in, path) && !port.empty() && !path.empty()) {
            m_port = static_cast<uint16_t>(std::stoi(port));
            m_path = path;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Kill();
}

TestRemoteBrowser::~TestRemoteBrowser() {
    Kill();
}

std::string TestRemoteBrowser::WsUrl() const {
    return "ws://127.0.0.1:" + std::to_string(m_port) + m_path;
}

std::string TestRemoteBrowser::HttpUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void TestRemoteBrowser::Kill() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

bool MakeTestCertificate(const std::string& dir, std::string* certFile, std::string* keyFile) {
    *certFile = dir + "/cert.pem";
    *keyFile = dir + "/key.pem";
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
        " -subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout '" +
        *keyFile + "' -out '" + *certFile + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
