#include "ui/browser_name.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <string>
#include <utility>
#include <vector>

#include "app/translate.h"
#include "engine/browser/browser_result.h"
#include "engine/browser/browser_version.h"

namespace {

enum class State { NotAsked, Asking, Known };

struct Waiter {
    QPointer<QObject> context;
    std::function<void(const QString&)> show;
};

State g_state = State::NotAsked;
QString g_name;
std::vector<Waiter> g_waiters;

// On the user-interface thread, where texts are translated. An empty version
// means the browser could not be started.
void Arrived(const QString& version) {
    g_state = State::Known;
    g_name = version.isEmpty() ? XH_Tr("Chromium (cannot be started)")
                               : XH_Tr("Chromium") + u' ' + version;
    std::vector<Waiter> waiters;
    waiters.swap(g_waiters);
    for (Waiter& w : waiters) {
        if (w.context) {
            w.show(g_name);
        }
    }
}

}  // namespace

void XH_ShowBrowserName(QObject* context, std::function<void(const QString&)> show) {
    if (g_state == State::Known) {
        show(g_name);
        return;
    }
    show(XH_Tr("Chromium"));
    g_waiters.push_back({context, std::move(show)});
    if (g_state == State::Asking) {
        return;
    }
    g_state = State::Asking;
    // The application waits for the pool's threads when it ends, so the
    // browser started here is always ended and reaped.
    QThreadPool::globalInstance()->start([] {
        int result = XH_BROWSER_OK;
        std::string product = XH_QueryBrowserProduct({}, &result);
        QString version = result == XH_BROWSER_OK
                              ? QString::fromStdString(XH_BrowserProductVersion(product))
                              : QString();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [version] { Arrived(version); }, Qt::QueuedConnection);
    });
}
