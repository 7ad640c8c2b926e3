// The built pageloom-batch run as a user runs it, in a folder of the test:
// its own configuration file there, its output and errors kept in files
// there and read back once it has ended. The test target names the program
// in PAGELOOM_BATCH.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/process_probe.h"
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
    // Where its output and errors go instead of the files (a terminal, a
    // pipe); -1 for the files.
    int outFd = -1;
    int errFd = -1;
    // A command run in place of the program, as given (for instance a shell
    // running a command line the program printed).
    std::vector<std::string> command;
};

// A run of the program, started on construction; its input is empty.
class Batch {
public:
    Batch(const TempDir& dir, std::vector<std::string> args, const BatchSetup& setup = {}) {
        std::vector<std::string> all = {PAGELOOM_BATCH, "--config", dir.file("config.ini")};
        all.insert(all.end(), args.begin(), args.end());
        if (!setup.command.empty()) {
            all = setup.command;
        }
        m_out = dir.file("stdout." + std::to_string(++s_count));
        m_err = dir.file("stderr." + std::to_string(s_count));
        m_pid = ::fork();
        if (m_pid == 0) {
            int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            ::dup2(setup.outFd >= 0 ? setup.outFd : out, 1);
            ::dup2(setup.errFd >= 0 ? setup.errFd : err, 2);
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

// Makes the test process collect orphans: what the program fails to end
// (a browser, a helper of one) is then handed to the test, so a leak shows
// among its children.
inline bool CollectOrphans() {
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

// Nothing the program started outlives it: its browsers, and whatever they
// started, were waited for before it exited. A leftover would have been
// handed to the test process (see CollectOrphans), zombies included.
inline bool NoProcessLeft() {
    std::vector<ProcessInfo> left = ChildProcesses();
    for (const ProcessInfo& p : left) {
        ::kill(p.pid, SIGKILL);  // so later checks start clean
        ::waitpid(p.pid, nullptr, 0);
    }
    return left.empty();
}

// The text's lines, empty ones left out.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Runs the program to its end.
inline Outcome RunBatch(const TempDir& dir, std::vector<std::string> args,
                        const BatchSetup& setup = {}) {
    return Batch(dir, std::move(args), setup).Wait();
}
