#include "engine/browser/browser_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/trace.h"

extern char** environ;

namespace {

// Descriptors that must survive until they are placed on fds 3 and 4 are
// first moved at or above this number, so that placing one cannot close the
// other.
constexpr int kFirstSpareFd = 5;
constexpr const char* kProfilePrefix = "pageloom-browser-";
constexpr const char* kOwnerFile = ".owner";
// A folder without its owner file younger than this may be one whose
// browser is just being started.
constexpr std::chrono::seconds kUnlockedProfileAge{60};

// Makes the owner file of a new profile folder and locks it. The file is
// locked under another name and then renamed into place, so nobody ever
// finds it unlocked while its folder is in use. The descriptor, or -1.
int LockOwnerFile(const std::string& folder) {
    const std::string draft = folder + "/" + kOwnerFile + ".new";
    const int fd = ::open(draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(draft.c_str(), (folder + "/" + kOwnerFile).c_str()) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a profile folder is left over: its owner file can be locked (the
// lock is then held by *fdLock until the folder is gone), or it has none
// and is old.
bool IsOrphanProfile(const std::string& folder, const struct stat& st, int* fdLock) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    const int fd = ::openat(dir, kOwnerFile, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    ::close(dir);
    if (fd < 0) {
        const auto age =
            std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
        return openError == ENOENT && age > kUnlockedProfileAge;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;  // its program runs
    }
    *fdLock = fd;
    return true;
}
// The browser writes full-page screenshots of many megabytes; a larger send
// buffer on its side means fewer wake-ups of the reader.
constexpr int kBrowserSendBuffer = 1 << 20;
// The processes of a killed group are gone within milliseconds; this is only
// the bound on waiting for them.
constexpr std::chrono::milliseconds kGroupLimit{2000};

// The browser processes this program started and has not reaped: their
// owners reap them, so the collector of orphans leaves them alone. The lock
// is held from the start of a browser until it is in the set.
std::mutex g_leadersMutex;
std::set<pid_t> g_leaders;

bool IsExecutable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// Closes a descriptor when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return m_fd; }
    int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

bool MakeSocketPair(UniqueFd* ours, UniqueFd* theirs) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return false;
    }
    ours->Reset(fds[0]);
    theirs->Reset(fds[1]);
    // Our end never blocks: the reader polls, the writer waits with a limit.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    int high = ::fcntl(fds[1], F_DUPFD_CLOEXEC, kFirstSpareFd);
    if (high < 0) {
        return false;
    }
    theirs->Reset(high);
    return true;
}

// Owns the attribute and file-action objects of one posix_spawn call.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    bool bAttr = false;
    bool bActions = false;
    ~SpawnSetup() {
        if (bAttr) {
            posix_spawnattr_destroy(&attr);
        }
        if (bActions) {
            posix_spawn_file_actions_destroy(&actions);
        }
    }
};

}  // namespace

std::string XH_FindBrowserExecutable(const XHSTRU_BROWSER_LAUNCH& launch) {
    if (!launch.tcpExecutable.empty()) {
        return launch.tcpExecutable;
    }
    if (const char* named = std::getenv("PAGELOOM_BROWSER"); named && *named) {
        // A program named on purpose is used even when it turns out to be
        // missing: quietly running another browser would hide the mistake.
        return named;
    }
    if (IsExecutable(XH_HEADLESS_SHELL)) {
        return XH_HEADLESS_SHELL;
    }
    if (IsExecutable(XH_FULL_BROWSER)) {
        return XH_FULL_BROWSER;
    }
    return std::string();
}

bool XH_IsHeadlessShell(const std::string& executable) {
    std::string name = std::filesystem::path(executable).filename().string();
    return name.find("headless-shell") != std::string::npos ||
           name.find("headless_shell") != std::string::npos;
}

std::vector<std::string> XH_BrowserCommandLine(const std::string& executable,
                                               const std::string& profileDir, bool runningAsRoot,
                                               const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args = {
        executable,
        "--remote-debugging-pipe",
        "--user-data-dir=" + profileDir,
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        // Without a GPU the software path also has no texture-size limit that
        // would cut tall captures.
        "--disable-gpu",
        "--hide-scrollbars",
        "--mute-audio",
        // Media never plays by itself, muted or not, whichever build runs.
        "--autoplay-policy=user-gesture-required",
    };
    if (!XH_IsHeadlessShell(executable)) {
        args.push_back("--headless");
    }
    if (runningAsRoot) {
        args.push_back("--no-sandbox");
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return args;
}

std::unique_ptr<CXH_BrowserProcess> CXH_BrowserProcess::Start(const XHSTRU_BROWSER_LAUNCH& launch,
                                                              int* fdWrite, int* fdRead) {
    std::string executable = XH_FindBrowserExecutable(launch);
    if (!IsExecutable(executable)) {
        XH_TraceLevel(1, "[BROWSER] no browser program found (\"%s\")\r\n", executable.c_str());
        return nullptr;
    }

    std::unique_ptr<CXH_BrowserProcess> process(new CXH_BrowserProcess);
    process->m_tcpExecutable = executable;
    std::error_code ec;
    std::string pattern =
        (std::filesystem::temp_directory_path(ec) / (std::string(kProfilePrefix) + "XXXXXX"))
            .string();
    if (ec || !::mkdtemp(pattern.data())) {
        XH_TraceLevel(1, "[BROWSER] cannot make a profile folder\r\n");
        return nullptr;
    }
    process->m_tcpProfileDir = pattern;
    process->m_fdOwner = LockOwnerFile(pattern);
    if (process->m_fdOwner < 0) {
        XH_TraceLevel(1, "[BROWSER] cannot lock the profile folder %s\r\n", pattern.c_str());
        return nullptr;  // the destructor removes the profile folder
    }

    // Commands go into the browser's fd 3, its output comes from fd 4.
    UniqueFd commandsOurs, commandsTheirs, outputOurs, outputTheirs;
    if (!MakeSocketPair(&commandsOurs, &commandsTheirs) ||
        !MakeSocketPair(&outputOurs, &outputTheirs)) {
        return nullptr;  // the destructor removes the profile folder
    }
    ::setsockopt(outputTheirs.Get(), SOL_SOCKET, SO_SNDBUF, &kBrowserSendBuffer,
                 sizeof kBrowserSendBuffer);

    std::vector<std::string> args = XH_BrowserCommandLine(executable, process->m_tcpProfileDir,
                                                          ::geteuid() == 0, launch.zExtraArgs);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (posix_spawnattr_init(&setup.attr) != 0) {
        return nullptr;
    }
    setup.bAttr = true;
    if (posix_spawn_file_actions_init(&setup.actions) != 0) {
        return nullptr;
    }
    setup.bActions = true;
    // Its own process group, so that ending it can end every process it
    // started; no signal blocked or ignored that this process blocks or
    // ignores (an ignored SIGPIPE would otherwise be inherited).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setflags(
        &setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The browser talks noisily on standard error; it is kept only while
    // tracing. It never writes into this program's standard output.
    bool keepErrors = std::getenv("PAGELOOM_TRACE") != nullptr;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    if (!keepErrors) {
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // dup2 onto another number clears FD_CLOEXEC on the copy.
    posix_spawn_file_actions_adddup2(&setup.actions, commandsTheirs.Get(), 3);
    posix_spawn_file_actions_adddup2(&setup.actions, outputTheirs.Get(), 4);
    // Nothing else of ours reaches the browser, whether or not it was opened
    // with FD_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, kFirstSpareFd);

    pid_t pid = -1;
    std::unique_lock<std::mutex> leaders(g_leadersMutex);
    int error =
        posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (error == 0) {
        g_leaders.insert(pid);
    }
    leaders.unlock();
    if (error != 0) {
        XH_TraceLevel(1, "[BROWSER] cannot start \"%s\" (error %d)\r\n", executable.c_str(), error);
        return nullptr;
    }
    process->m_pid = pid;
    process->m_fdPid = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    *fdWrite = commandsOurs.Release();
    *fdRead = outputOurs.Release();
    XH_TraceLevel(3, "[BROWSER] started %s as process %d\r\n", executable.c_str(),
                  static_cast<int>(pid));
    return process;
}

CXH_BrowserProcess::~CXH_BrowserProcess() {
    KillAndReap();
    RemoveProfile();
    // Given up only now: a folder that could not be removed stays ours
    // until this program no longer needs it.
    if (m_fdOwner >= 0) {
        ::close(m_fdOwner);
    }
    if (m_fdPid >= 0) {
        ::close(m_fdPid);
    }
}

bool CXH_BrowserProcess::WaitForExit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bReaped || m_pid < 0) {
                return true;
            }
            siginfo_t info{};
            // WNOWAIT leaves the leader a zombie, so its id stays ours.
            if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) ==
                    0 &&
                info.si_pid == m_pid) {
                return true;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (m_fdPid >= 0) {
            pollfd fd{m_fdPid, POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

void CXH_BrowserProcess::KillAndReap() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bReaped || m_pid < 0) {
        return;
    }
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_bReaped = true;
    {
        std::lock_guard<std::mutex> leaders(g_leadersMutex);
        g_leaders.erase(m_pid);
    }
    ReapGroup();
    XH_TraceLevel(3, "[BROWSER] process %d ended\r\n", static_cast<int>(m_pid));
}

void CXH_BrowserProcess::ReapGroup() {
    // The rest of the group (zygotes, renderers, the GPU process) dies of the
    // same signal, but its processes are the leader's children: they are
    // handed to the nearest process that collects orphans. When that is this
    // one (the batch program is), they are reaped here, so none outlives the
    // program, not even as a zombie; otherwise the system's init reaps them.
    // The group's id stays taken while any of them exists, so it cannot name
    // somebody else's group meanwhile.
    int collecting = 0;
    if (::prctl(PR_GET_CHILD_SUBREAPER, &collecting) != 0 || !collecting) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kGroupLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(-m_pid, nullptr, WNOHANG) > 0) {
            continue;
        }
        if (::kill(-m_pid, 0) != 0) {
            return;  // nothing of the group is left
        }
        // Still dying, or not handed over yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XH_TraceLevel(1, "[BROWSER] processes of group %d are still there\r\n",
                  static_cast<int>(m_pid));
}

size_t XH_RemoveOrphanProfiles() {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
        return 0;
    }
    std::vector<std::string> folders;
    for (std::filesystem::directory_iterator it(temp, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().filename().string().rfind(kProfilePrefix, 0) == 0) {
            folders.push_back(it->path().string());
        }
    }
    size_t removed = 0;
    for (const std::string& folder : folders) {
        // Only our own plain folders: a link of that name may point anywhere.
        struct stat st;
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
            continue;
        }
        int fdLock = -1;
        if (!IsOrphanProfile(folder, st, &fdLock)) {
            continue;
        }
        std::filesystem::remove_all(folder, ec);
        if (fdLock >= 0) {
            ::close(fdLock);
        }
        if (!ec) {
            ++removed;
            XH_TraceLevel(3, "[BROWSER] removed the left-over profile folder %s\r\n",
                          folder.c_str());
        }
    }
    return removed;
}

void CXH_BrowserProcess::RemoveProfile() {
    if (m_tcpProfileDir.empty()) {
        return;
    }
    // Processes of the group that were killed a moment ago may still be
    // finishing a write; a second pass catches what they left.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(m_tcpProfileDir, ec);
        if (!std::filesystem::exists(m_tcpProfileDir, ec)) {
            m_tcpProfileDir.clear();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XH_TraceLevel(1, "[BROWSER] could not remove %s\r\n", m_tcpProfileDir.c_str());
}

bool XH_CollectOrphans() {
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

void XH_ReapOrphans() {
    // A browser being started holds the lock for a moment; its orphans can
    // wait for the next round.
    std::unique_lock<std::mutex> leaders(g_leadersMutex, std::try_to_lock);
    if (!leaders.owns_lock()) {
        return;
    }
    const pid_t ownGroup = ::getpgrp();
    for (;;) {
        // WNOWAIT looks without reaping: a zombie that is not an orphan
        // stays for the one who waits for it.
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid <= 0) {
            return;
        }
        const pid_t pid = info.si_pid;
        // A browser is reaped by its owner (only then may its group be
        // signalled); a child in this program's own group was started by
        // the program itself (a helper of the toolkit) and is waited for by
        // whoever started it. Either ends in a moment; the orphans behind it
        // are reaped on the next round.
        if (g_leaders.count(pid) != 0 || ::getpgid(pid) == ownGroup) {
            return;
        }
        ::waitpid(pid, nullptr, WNOHANG);
    }
}
