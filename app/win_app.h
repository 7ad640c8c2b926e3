// The application base of the desktop program: the application folder, the
// configuration path, the language manager, the link table and the instance
// lock, set up in that order by XHInitInstance.
//
// The Qt application object must exist before, since the start-up may show a
// message box. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/shell_paths.h"

class CXH_InstanceLock;
class CXH_Lang;
class CXH_URLInfo;

// Steps of XHInitInstance.
enum : uint32_t {
    XH_INIT_LANGUAGE = 1,          // the language manager and the stored language
    XH_INIT_LINKS = 2,             // the link table from "setup.auf"
    XH_INIT_INSTANCE_LOCK = 4,     // the instance lock
    XH_INIT_LOCK_NAME_APPID = 16,  // the lock takes the current language's AppID as its name
};

// What XHInitInstance did.
enum class XH_INIT_RESULT {
    Ready,          // every step succeeded: run the program
    Failed,         // a step failed and its message was shown
    OtherInstance,  // another copy runs; it was asked to show its window
};

class CXH_WinApp {
public:
    // appFolder: the application folder (ending with "/"); empty to find it
    // from the executable (XH_GetAppFolder). Makes this the program's
    // application object (XH_GetApp).
    explicit CXH_WinApp(std::u16string appFolder = {});
    // Destroys the language manager first (it writes the current language),
    // then the link table, then gives the instance lock back.
    virtual ~CXH_WinApp();
    CXH_WinApp(const CXH_WinApp&) = delete;
    CXH_WinApp& operator=(const CXH_WinApp&) = delete;

    virtual XH_INIT_RESULT XHInitInstance(const char16_t* configPath, uint32_t flags,
                                          const char16_t* lockName);

    const char16_t* GetAppFolder() const { return m_tcaAppFolder; }
    const char16_t* GetConfigPath() const { return m_tcaConfigPath; }
    CXH_Lang* GetLang() const { return m_pLang.get(); }
    CXH_URLInfo* GetURLInfo() const { return m_pURLInfo.get(); }
    CXH_InstanceLock* GetInstanceLock() const { return m_pInstanceLock.get(); }

    // Shows an error box for a file: the English format translated, then
    // filled with the file name, and when asked the system's last error
    // appended; the caption is the language's AppName, else "File Error".
    void ShowFileError(const char* format, const char16_t* fileName, bool withErrorCode) const;

    // The app folder of the link, or the web address, opened with the
    // desktop's handler: the link's item in the current language, else in
    // US English. False when the table has no such link.
    bool OpenLink(uint32_t linkID) const;
    bool HasLink(uint32_t linkID) const;

private:
    char16_t m_tcaAppFolder[XH_MAX_PATH] = {};
    char16_t m_tcaConfigPath[XH_MAX_PATH] = {};
    std::unique_ptr<CXH_Lang> m_pLang;
    std::unique_ptr<CXH_URLInfo> m_pURLInfo;
    std::unique_ptr<CXH_InstanceLock> m_pInstanceLock;
};

// The program's application object; nullptr when none exists (window tests).
CXH_WinApp* XH_GetApp();

// The application folder, ending with "/": the executable's folder when it
// holds "setup.auf" or "Language" (a build tree), else "share/pageloom" beside
// the executable's folder (an installation), else the executable's folder.
// The empty text when the executable's path cannot be had.
std::u16string XH_GetAppFolder();
