#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/text.h"
#include "app/trace.h"

namespace {

QString SocketPath(const std::string& folder, const std::u16string& name) {
    return QString::fromStdString(folder + XH_InstanceLockName(name) + ".socket");
}

}  // namespace

std::string XH_InstanceLockName(const std::u16string& name) {
    std::string out;
    for (char16_t c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
        out.push_back(plain ? static_cast<char>(c) : '_');
    }
    // "." and ".." would name the folder itself or its parent.
    if (out.find_first_not_of('.') == std::string::npos) {
        return "pageloom";
    }
    return out;
}

std::string XH_GetInstanceLockFolder(const std::string& fallback) {
    std::string folder = fallback;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (runtime && *runtime && std::filesystem::is_directory(runtime, ec)) {
        folder = runtime;
    }
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::unique_ptr<CXH_InstanceLock> CXH_InstanceLock::Acquire(const std::string& folder,
                                                            const std::u16string& name) {
    std::unique_ptr<CXH_InstanceLock> lock(new CXH_InstanceLock);
    const std::string lockPath = folder + XH_InstanceLockName(name) + ".lock";
    lock->m_fdLock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock->m_fdLock < 0) {
        // Without a place for the lock the program still runs; it only
        // cannot tell a second start apart.
        XH_Trace("[APP] cannot create the instance lock %s, errno %d\r\n", lockPath.c_str(), errno);
        return lock;
    }
    if (::flock(lock->m_fdLock, LOCK_EX | LOCK_NB) != 0) {
        XH_Trace("[APP] the instance lock %s is held by another process\r\n", lockPath.c_str());
        return nullptr;
    }
    // Holding the lock, a socket file left by a copy that crashed can be
    // removed safely.
    const QString socketPath = SocketPath(folder, name);
    QLocalServer::removeServer(socketPath);
    lock->m_pServer = std::make_unique<QLocalServer>();
    lock->m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!lock->m_pServer->listen(socketPath)) {
        XH_Trace("[APP] cannot listen on %s: %s\r\n", qUtf8Printable(socketPath),
                 qUtf8Printable(lock->m_pServer->errorString()));
        lock->m_pServer.reset();
        return lock;
    }
    CXH_InstanceLock* self = lock.get();
    QObject::connect(lock->m_pServer.get(), &QLocalServer::newConnection, lock->m_pServer.get(),
                     [self] {
                         while (QLocalSocket* client = self->m_pServer->nextPendingConnection()) {
                             client->disconnectFromServer();
                             client->deleteLater();
                             self->OnRequest();
                         }
                     });
    return lock;
}

CXH_InstanceLock::~CXH_InstanceLock() {
    if (m_pServer) {
        m_pServer->close();
        m_pServer.reset();
    }
    if (m_fdLock >= 0) {
        ::close(m_fdLock);
    }
}

void CXH_InstanceLock::SetActivateHandler(std::function<void()> handler) {
    m_activate = std::move(handler);
    if (m_activate && m_bPending) {
        m_bPending = false;
        m_activate();
    }
}

void CXH_InstanceLock::OnRequest() {
    XH_Trace("[APP] another start asks for the window\r\n");
    if (m_activate) {
        m_activate();
    } else {
        m_bPending = true;
    }
}

bool XH_ActivateRunningInstance(const std::string& folder, const std::u16string& name) {
    const QString socketPath = SocketPath(folder, name);
    for (int attempt = 0; attempt < 20; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(500)) {
            socket.disconnectFromServer();
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}
