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
    pid_t Pid() const { return m_pid; }
    // Ends the program with the signal; its exit status.
    int End(int signal) {
        ::kill(m_pid, signal);
        int status = -1;
        for (int i = 0; i < 3000 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status;
    }

private:
    pid_t m_pid = -1;
};
