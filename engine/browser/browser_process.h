// Starting and ending one headless browser process.
//
// The browser runs in a process group of its own with a private profile
// folder, and talks DevTools over two socket pairs placed on its fds 3
// (commands in) and 4 (replies and events out). Ending it kills the whole
// group and always reaps the leader, so no zombie or orphan remains, and
// removes the profile folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// How long a browser may take to start and answer its first command.
inline constexpr std::chrono::milliseconds XH_BROWSER_LAUNCH_LIMIT{15000};

// How to start a browser. Empty fields take the defaults below.
struct XHSTRU_BROWSER_LAUNCH {
    // The browser program. Empty: $PAGELOOM_BROWSER when set, else Debian's
    // headless shell, else Debian's full browser in headless mode.
    std::string tcpExecutable;
    // Further command-line flags (for experiments and tests).
    std::vector<std::string> zExtraArgs;
    // A browser that has not answered within this time is given up.
    std::chrono::milliseconds tmStartLimit = XH_BROWSER_LAUNCH_LIMIT;
};

inline constexpr const char* XH_HEADLESS_SHELL = "/usr/lib/chromium/chromium-headless-shell";
inline constexpr const char* XH_FULL_BROWSER = "/usr/lib/chromium/chromium";

// The program that a launch with these settings would start; empty when
// none of the candidates exists.
std::string XH_FindBrowserExecutable(const XHSTRU_BROWSER_LAUNCH& launch);

// The command line of the browser: the program, then the flags. The sandbox
// is switched off only when running as root, where the browser refuses to
// start with it.
std::vector<std::string> XH_BrowserCommandLine(const std::string& executable,
                                               const std::string& profileDir, bool runningAsRoot,
                                               const std::vector<std::string>& extraArgs);

// True for the headless shell, whose new pages take the size given at
// creation as their viewport; other builds size a window and need the
// viewport set explicitly.
bool XH_IsHeadlessShell(const std::string& executable);

class CXH_BrowserProcess {
public:
    // Starts the browser. On success *fdWrite and *fdRead receive this
    // process's ends of the command and output channels (the caller owns
    // them). nullptr when the program or its profile folder cannot be had.
    static std::unique_ptr<CXH_BrowserProcess> Start(const XHSTRU_BROWSER_LAUNCH& launch,
                                                     int* fdWrite, int* fdRead);
    // Kills and reaps the process group if still needed and removes the
    // profile folder.
    ~CXH_BrowserProcess();
    CXH_BrowserProcess(const CXH_BrowserProcess&) = delete;
    CXH_BrowserProcess& operator=(const CXH_BrowserProcess&) = delete;

    pid_t GetPid() const { return m_pid; }
    // Readable once the process has exited; -1 where the kernel has none.
    int GetExitWatchFd() const { return m_fdPid; }
    const std::string& GetProfileDir() const { return m_tcpProfileDir; }
    const std::string& GetExecutable() const { return m_tcpExecutable; }

    // Waits up to `limit` for the leader to exit on its own (it is not
    // reaped, so the group can still be killed safely). True when it did.
    bool WaitForExit(std::chrono::milliseconds limit);

    // Kills the whole group and reaps the leader, and the rest of the group
    // too when this process collects orphans (PR_SET_CHILD_SUBREAPER). The
    // group is signalled only while the leader is unreaped, because only then
    // can its id not belong to anybody else. Safe to call more than once and
    // from any thread.
    void KillAndReap();

    // Removes the profile folder (after KillAndReap).
    void RemoveProfile();

private:
    CXH_BrowserProcess() = default;
    void ReapGroup();

    pid_t m_pid = -1;
    int m_fdPid = -1;
    // Holds the lock of the profile folder's owner file while the folder is
    // in use (see XH_RemoveOrphanProfiles).
    int m_fdOwner = -1;
    std::string m_tcpProfileDir;
    std::string m_tcpExecutable;
    std::mutex m_mutex;
    bool m_bReaped = false;
};

// Removes the profile folders ("pageloom-browser-*" in the temporary folder)
// that no running program owns any more: their program was killed or
// crashed before it could remove them. A folder's owner holds a lock on the
// file ".owner" in it for as long as it uses the folder, so a folder whose
// lock can be taken is left over, whichever program made it; folders of
// other users and anything that is no plain folder are never touched. A
// folder without the file is removed only when it is older than a minute
// (its browser never got as far as locking it). Returns how many went.
size_t XH_RemoveOrphanProfiles();

// Makes this process the collector of the orphans of the processes it
// starts: a browser's helpers whose parent ended are handed here instead of
// to the system's init, and ending a browser then reaps its whole group, so
// nothing the program started outlives it, not even as a zombie. False when
// the system does not allow it. Both programs call it at start.
bool XH_CollectOrphans();

// Reaps the orphans handed to this process that have ended (a helper of a
// browser, a program the desktop opened a file with), never a browser
// process, which its owner reaps, nor a direct child in this program's own
// process group. Call it now and then from one thread.
void XH_ReapOrphans();
