// What the process table shows about processes this test started.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct ProcessInfo {
    pid_t pid = 0;
    char state = '?';  // 'Z' for a zombie
    pid_t ppid = 0;
    pid_t pgrp = 0;
};

// Every process in /proc, read from /proc/<pid>/stat.
inline std::vector<ProcessInfo> ListProcesses() {
    std::vector<ProcessInfo> list;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process may end between the listing and the reading (the read
        // then fails with ESRCH); it is no longer there to list.
        std::string stat;
        const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        char buffer[1024];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (got <= 0) {
            continue;
        }
        stat.assign(buffer, static_cast<size_t>(got));
        // The command name in parentheses may hold spaces; the fields after
        // the last ")" are plain.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        ProcessInfo info;
        info.pid = static_cast<pid_t>(std::stol(name));
        long ppid = 0;
        long pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &info.state, &ppid, &pgrp) != 3) {
            continue;
        }
        info.ppid = static_cast<pid_t>(ppid);
        info.pgrp = static_cast<pid_t>(pgrp);
        list.push_back(info);
    }
    return list;
}

// Children of this process, zombies included.
inline std::vector<ProcessInfo> ChildProcesses() {
    std::vector<ProcessInfo> children;
    for (const ProcessInfo& info : ListProcesses()) {
        if (info.ppid == ::getpid()) {
            children.push_back(info);
        }
    }
    return children;
}

// Processes of a process group that have not exited (zombies left out).
inline std::vector<ProcessInfo> LiveGroupMembers(pid_t pgrp) {
    std::vector<ProcessInfo> members;
    for (const ProcessInfo& info : ListProcesses()) {
        if (info.pgrp == pgrp && info.state != 'Z') {
            members.push_back(info);
        }
    }
    return members;
}

// Polls `done` until it holds or the limit passes; processes killed a moment
// ago take a little while to leave the table.
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
