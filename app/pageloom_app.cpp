#include "app/pageloom_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/instance_lock.h"
#include "app/lang.h"
#include "app/quit_signals.h"
#include "engine/browser/browser_process.h"
#include "settings/settings.h"
#include "ui/main_window.h"
#include "ui/string_table.h"

namespace {

// Qt's own texts (the buttons of message boxes and file dialogs) in the
// chosen language, from Debian's Qt translations when they are installed.
void LoadQtTexts(uint32_t langID) {
    static QTranslator translator;
    QCoreApplication::removeTranslator(&translator);
    const QString locale = QString::fromStdString(XH_LocaleFromLangID(langID));
    if (!locale.isEmpty() &&
        translator.load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&translator);
    }
}

}  // namespace

CPageloomApp::CPageloomApp() = default;

int CPageloomApp::InitInstance() {
    const char16_t* configPath = GetConfigFilePath();
    const XH_INIT_RESULT init = XHInitInstance(
        configPath,
        XH_INIT_LANGUAGE | XH_INIT_LINKS | XH_INIT_INSTANCE_LOCK | XH_INIT_LOCK_NAME_APPID,
        nullptr);
    if (init != XH_INIT_RESULT::Ready) {
        return init == XH_INIT_RESULT::Failed ? 1 : 0;
    }
    // The browsers' helpers that outlive their parents come to this program,
    // which reaps them, as the batch program does: none is left to the
    // system, not even as a zombie (the window's timer collects them).
    XH_CollectOrphans();
    // A copy of the program that was killed or crashed could not remove the
    // profile folders of its browsers; they go now, unless a running
    // program (another user of the folder, the batch program) still holds
    // them.
    XH_RemoveOrphanProfiles();
    // No application display name: the platform would add it to the caption
    // of every window (as "Add URL(s) - Rastermill"); the message boxes put
    // the program's name into their caption themselves.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.pageloom.Pageloom"));

    XHSTRU_SETTINGS* settings = GetSettings();
    if (settings->uiFlags & 1) {
        // First start of this version: the language of the user's desktop.
        GetLang()->SetLangByID(0);
        GetLang()->SaveCurLang();
        settings->uiFlags &= ~1u;
        SaveSettings();
    }
    LoadQtTexts(GetLang()->GetLangID());

    {
        CPageloomDlg dialog(settings);
        GetInstanceLock()->SetActivateHandler([&dialog] {
            dialog.setWindowState((dialog.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            dialog.show();
            dialog.raise();
            dialog.activateWindow();
        });
        // A signal ends the program as closing its windows does, so the
        // settings are written and the browsers end cleanly.
        CXH_QuitSignals quit([] {
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        });
        dialog.show();
        QApplication::exec();
        GetInstanceLock()->SetActivateHandler(nullptr);
    }
    SaveSettings();
    return 0;
}
