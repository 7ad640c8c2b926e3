#include "app/win_app.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <cerrno>
#include <filesystem>

#include "app/desktop_shell.h"
#include "app/instance_lock.h"
#include "app/lang.h"
#include "app/text.h"
#include "app/trace.h"
#include "app/translate.h"
#include "app/url_info.h"
#include "settings/folders.h"

namespace {

CXH_WinApp* g_pApp = nullptr;

// A start-up message shown as it is written, with the framework's
// application name as caption.
void ShowStartupError(const char* text) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), QString::fromUtf8(text));
}

// The folder of a file path, ending with "/".
std::string FolderOf(const char16_t* path) {
    char16_t folder[XH_MAX_PATH];
    XH_StrCopy(folder, XH_MAX_PATH, path);
    XH_StripFileName(folder);
    return XH_NativePath(folder);
}

}  // namespace

CXH_WinApp* XH_GetApp() {
    return g_pApp;
}

std::u16string XH_GetAppFolder() {
    char16_t module[XH_MAX_PATH];
    if (!XH_GetModuleFolder(XH_MAX_PATH, module)) {
        return {};
    }
    const std::filesystem::path here(XH_NativePath(module));
    std::error_code ec;
    if (std::filesystem::exists(here / "setup.auf", ec) ||
        std::filesystem::is_directory(here / "Language", ec)) {
        return module;
    }
    const std::filesystem::path installed = (here / ".." / "share" / "pageloom").lexically_normal();
    if (std::filesystem::is_directory(installed, ec)) {
        return XH_Utf8ToUtf16(installed.string() + "/");
    }
    return module;
}

CXH_WinApp::CXH_WinApp(std::u16string appFolder) {
    XH_StrCopy(m_tcaAppFolder, XH_MAX_PATH, appFolder);
    g_pApp = this;
}

CXH_WinApp::~CXH_WinApp() {
    m_pLang.reset();
    m_pURLInfo.reset();
    m_pInstanceLock.reset();
    if (g_pApp == this) {
        g_pApp = nullptr;
    }
}

XH_INIT_RESULT CXH_WinApp::XHInitInstance(const char16_t* configPath, uint32_t flags,
                                          const char16_t* lockName) {
    if (m_tcaAppFolder[0] == 0) {
        XH_StrCopy(m_tcaAppFolder, XH_MAX_PATH, XH_GetAppFolder());
    }
    if (m_tcaAppFolder[0] == 0) {
        ShowStartupError("Get Application path name error!");
        return XH_INIT_RESULT::Failed;
    }
    XH_AppendBackslash(m_tcaAppFolder, XH_MAX_PATH);
    XH_StrCopy(m_tcaConfigPath, XH_MAX_PATH, configPath ? configPath : u"");

    if (flags & XH_INIT_LANGUAGE) {
        m_pLang = std::make_unique<CXH_Lang>(m_tcaAppFolder);
        m_pLang->InitLanguage(m_tcaConfigPath);
        m_pLang->Install();
    }

    if (flags & XH_INIT_LINKS) {
        m_pURLInfo = std::make_unique<CXH_URLInfo>();
        const std::u16string table = std::u16string(m_tcaAppFolder) + u"setup.auf";
        if (!m_pURLInfo->ReadUrlInfo(table.c_str())) {
            ShowFileError(XH_TrNoop("Open config file %s failed, the application was not properly "
                                    "installed! Please download the latest version and "
                                    "reinstall it!"),
                          u"setup.auf", false);
            return XH_INIT_RESULT::Failed;
        }
    }

    if (flags & XH_INIT_INSTANCE_LOCK) {
        std::u16string name = lockName ? lockName : u"";
        if ((flags & XH_INIT_LOCK_NAME_APPID) && m_pLang && m_pLang->GetAppID()[0] != 0) {
            name = m_pLang->GetAppID();
        }
        // Without language files there is no AppID; the program still keeps
        // a second copy from running.
        if (name.empty()) {
            name = u"Pageloom.Rastermill";
        }
        char16_t appData[XH_MAX_PATH];
        const std::string fallback = m_tcaConfigPath[0] != 0 ? FolderOf(m_tcaConfigPath)
                                     : XH_GetShellFolderPath(appData, XH_FOLDER_APPDATA)
                                         ? XH_NativePath(appData)
                                         : std::string("/tmp/");
        const std::string folder = XH_GetInstanceLockFolder(fallback);
        m_pInstanceLock = CXH_InstanceLock::Acquire(folder, name);
        if (!m_pInstanceLock) {
            if (!XH_ActivateRunningInstance(folder, name)) {
                QMessageBox::information(nullptr, XH_Tr("Rastermill"),
                                         XH_Tr("Rastermill is already running."));
            }
            return XH_INIT_RESULT::OtherInstance;
        }
    }
    return XH_INIT_RESULT::Ready;
}

void CXH_WinApp::ShowFileError(const char* format, const char16_t* fileName,
                               bool withErrorCode) const {
    const int error = errno;
    const std::u16string name = fileName ? fileName : u"";
    QString message;
    if (m_pLang) {
        char16_t text[512];
        m_pLang->TranslateFormat(text, 512, format, XH_U8(name).c_str());
        message = QString::fromStdU16String(text);
    } else {
        message = XH_Format(QString::fromUtf8(format), {QString::fromStdU16String(name)});
    }
    if (withErrorCode) {
        message += QString::asprintf("\n\nErrorCode: 0x%x", static_cast<unsigned>(error));
    }
    const QString caption = m_pLang && m_pLang->GetAppName()[0] != 0
                                ? QString::fromStdU16String(m_pLang->GetAppName())
                                : QStringLiteral("File Error");
    // The message and caption buffers of the program hold 512 and 128 units.
    QMessageBox::critical(nullptr, caption.left(127), message.left(511));
}

bool CXH_WinApp::HasLink(uint32_t linkID) const {
    return m_pURLInfo && m_pURLInfo->GetUrlItem(linkID, m_pLang ? m_pLang->GetLangID() : 1033);
}

bool CXH_WinApp::OpenLink(uint32_t linkID) const {
    if (!m_pURLInfo) {
        return false;
    }
    const XHSTRU_URL_ITEM* item =
        m_pURLInfo->GetUrlItem(linkID, m_pLang ? m_pLang->GetLangID() : 1033);
    if (!item) {
        return false;
    }
    // Web addresses open as they are; anything else is a document of the
    // application folder.
    std::u16string target = item->tcaURL;
    if (!XH_IsHttpURL(target)) {
        target = std::u16string(m_tcaAppFolder) + target;
    }
    return XH_OpenURL(target);
}
