// The built pageloom-batch run as a user runs it, in a folder of the test:
// its own configuration file there, its output and errors kept in files
// there and read back once it has ended. The test target names the program
// in PAGELOOM_BATCH.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

// The whole content of a file, or of what a pipe gave before it closed.
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// How a run ended: its exit status (128 and the signal for one that a signal
// ended), and what it wrote to its output and to its errors.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// What a run of the program gets besides its arguments.
struct BatchSetup {
    std::vector<std::pair<std::string, std::string>> env;  // set in its environment
    bool unprivileged = false;  // runs as user and group 65534, for whom permissions hold
};

// A run of the program, started on construction; its input is empty.
class Batch {
public:
    Batch(const TempDir& dir, std::vector<std::string> args, const BatchSetup& setup = {}) {
        std::vector<std::string> all = {PAGELOOM_BATCH, "--config", dir.file("config.ini")};
        all.insert(all.end(), args.begin(), args.end());
        m_out = dir.file("stdout." + std::to_string(++s_count));
        m_err = dir.file("stderr." + std::to_string(s_count));
        m_pid = ::fork();
        if (m_pid == 0) {
            int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::chdir(dir.path().c_str());
            ::setenv("XDG_CONFIG_HOME", dir.file("xdg").c_str(), 1);
            for (const auto& [name, value] : setup.env) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            if (setup.unprivileged && ::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(126);
            }
            std::vector<char*> argv;
            for (auto& a : all) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    void Signal(int sig) const { ::kill(m_pid, sig); }
    // Waits for the program; one that is still running at the limit is
    // killed (and the test sees its signal).
    Outcome Wait(std::chrono::seconds limit = std::chrono::seconds(300)) {
        int raw = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (::waitpid(m_pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &raw, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        o.out = ReadAll(m_out);
        o.err = ReadAll(m_err);
        return o;
    }

private:
    static inline int s_count = 0;
    pid_t m_pid = -1;
    std::string m_out;
    std::string m_err;
};

// Runs the program to its end.
inline Outcome RunBatch(const TempDir& dir, std::vector<std::string> args,
                        const BatchSetup& setup = {}) {
    return Batch(dir, std::move(args), setup).Wait();
}
