// The desktop program started as a test's child, offscreen, with its
// configuration, runtime and temporary folders inside the test's folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"

class DesktopProgram {
public:
    explicit DesktopProgram(TempDir& dir) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
            ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
            const int quiet = ::open("/dev/null", O_RDWR);
            ::dup2(quiet, 0);
            ::dup2(quiet, 1);
            ::execl(PAGELOOM_DESKTOP, PAGELOOM_DESKTOP, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // A test that stops early (a failed assertion, an exception) still ends
    // the program: left running, it would hold the test runner's output open.
    ~DesktopProgram() {
        if (m_pid > 0) {
            End(SIGKILL);
        }
    }
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    pid_t Pid() const { return m_pid; }
    // Ends the program with the signal; its exit status.
    int End(int signal) {
        if (m_pid <= 0) {
            return -1;
        }
        ::kill(m_pid, signal);
        int status = -1;
        pid_t ended = 0;
        for (int i = 0; i < 3000 && (ended = ::waitpid(m_pid, &status, WNOHANG)) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended != 0) {
            m_pid = -1;
        }
        return status;
    }

private:
    pid_t m_pid = -1;
};
