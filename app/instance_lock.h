// One running copy of the desktop program per user.
//
// Two copies at once would both run the restored tasks, and the one that
// closed last would overwrite the other's saved task list. So the first copy
// holds a lock for its whole run and listens on a local socket named after
// it; a second start finds the lock taken, asks the running copy over the
// socket to bring its window to the front, and ends.
//
// Both files live in a folder only the user can write ($XDG_RUNTIME_DIR, else
// the configuration folder), so no other user can hold the lock or answer in
// place of the running copy. User-interface thread only; the socket needs
// the Qt event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

class CXH_InstanceLock {
public:
    // Takes the lock named `name` in `folder` and starts listening. nullptr
    // when another process holds the lock (or the lock file cannot be made).
    static std::unique_ptr<CXH_InstanceLock> Acquire(const std::string& folder,
                                                     const std::u16string& name);
    // Stops listening and gives the lock back.
    ~CXH_InstanceLock();
    CXH_InstanceLock(const CXH_InstanceLock&) = delete;
    CXH_InstanceLock& operator=(const CXH_InstanceLock&) = delete;

    // Called on the user-interface thread whenever another start asks for
    // the window. Until one is set, a request is remembered and the handler
    // runs as soon as it is set.
    void SetActivateHandler(std::function<void()> handler);

private:
    CXH_InstanceLock() = default;
    void OnRequest();

    int m_fdLock = -1;
    std::unique_ptr<QLocalServer> m_pServer;
    std::function<void()> m_activate;
    bool m_bPending = false;
};

// Asks the copy that holds the lock to bring its window to the front. Tries
// for about two seconds (the copy may be starting); false when nobody
// answered.
bool XH_ActivateRunningInstance(const std::string& folder, const std::u16string& name);

// The folder for the lock: $XDG_RUNTIME_DIR when it is set, else the given
// fallback (the configuration folder). Ends with "/".
std::string XH_GetInstanceLockFolder(const std::string& fallback);

// The lock's name reduced to letters, digits, ".", "-" and "_" (anything
// else becomes "_"), so a name read from a language file always stays one
// file name inside the folder; "pageloom" when nothing is left.
std::string XH_InstanceLockName(const std::u16string& name);
