#include "settings/settings.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/shell_paths.h"
#include "app/text.h"
#include "settings/folders.h"
#include "settings/ini_file.h"
#include "settings/setting_values.h"

namespace {

XHSTRU_SETTINGS g_settings;
bool g_loaded = false;
char16_t g_configPath[XH_MAX_PATH];
std::u16string g_configOverride;
std::function<std::u16string()> g_versionText;

// The default output folder: the user's documents folder, else the home
// folder, else the root.
void DefaultFolder(char16_t* buffer) {
    if (XH_GetShellFolderPath(buffer, XH_FOLDER_DOCUMENTS)) {
        return;
    }
    if (XH_GetShellFolderPath(buffer, XH_FOLDER_PROFILE)) {
        return;
    }
    XH_StrCopy(buffer, XH_MAX_PATH, u"/");
}

// Section zPage, a group of our own.
void ExchangePageSettings(CXH_IniFile& ini, XHSTRU_PAGE_SETTINGS* p, int d) {
    const char16_t* section = u"zPage";
    ini.ExchangeString(p->tcaUserAgent, d, section, u"tcaUserAgent", u"", XH_MAX_PATH);
    for (uint32_t i = 0; i < XH_MAX_PAGE_HEADERS; ++i) {
        std::u16string key = u"tcaHeader." + XH_Utf8ToUtf16(std::to_string(i));
        ini.ExchangeString(p->tcaHeader[i], d, section, key.c_str(), u"", XH_MAX_PATH);
    }
    ini.ExchangeString(p->tcaCookieFile, d, section, u"tcaCookieFile", u"", XH_MAX_PATH);
    ini.ExchangeString(p->tcaStyleFile, d, section, u"tcaStyleFile", u"", XH_MAX_PATH);
    ini.ExchangeString(p->tcaScriptFile, d, section, u"tcaScriptFile", u"", XH_MAX_PATH);
    ini.ExchangeString(p->tcaHide, d, section, u"tcaHide", u"", XH_MAX_SELECTOR_TEXT);
    ini.ExchangeString(p->tcaRemove, d, section, u"tcaRemove", u"", XH_MAX_SELECTOR_TEXT);
    ini.ExchangeString(p->tcaHideFile, d, section, u"tcaHideFile", u"", XH_MAX_PATH);
    ini.ExchangeString(p->tcaRemoveFile, d, section, u"tcaRemoveFile", u"", XH_MAX_PATH);
    ini.ExchangeInt(&p->uiScale, d, section, u"uiScale", 100);
    ini.ExchangeInt(&p->uiColorScheme, d, section, u"uiColorScheme", XH_COLOR_SCHEME_PAGE);
    ini.ExchangeInt(&p->uiMedia, d, section, u"uiMedia", XH_MEDIA_SCREEN);
}

}  // namespace

void XH_SetVersionTextProvider(std::function<std::u16string()> provider) {
    g_versionText = std::move(provider);
}

std::u16string XH_GetVersionText() {
    return g_versionText ? g_versionText() : std::u16string();
}

std::u16string XH_GetFlagsKey() {
    std::u16string key = u"uiFlags_" + XH_GetVersionText();
    if (key.size() > 31) {
        key.resize(31);
    }
    return key;
}

void XH_SetConfigFilePath(const std::u16string& path) {
    g_configOverride = path;
}

const char16_t* GetConfigFilePath() {
    if (!g_configOverride.empty()) {
        XH_StrCopy(g_configPath, XH_MAX_PATH, g_configOverride);
        return g_configPath;
    }
    char16_t folder[XH_MAX_PATH];
    std::u16string path;
    if (XH_GetShellFolderPath(folder, XH_FOLDER_APPDATA)) {
        path = folder;
        path += u"Brenholt/Rastermill/";
        XH_CreateFolderTree(path.c_str());
    } else if (XH_GetModuleFolder(XH_MAX_PATH, folder)) {
        path = folder;
    }
    path += u"config.ini";
    XH_StrCopy(g_configPath, XH_MAX_PATH, path);
    return g_configPath;
}

void ExchangeSettings(XHSTRU_SETTINGS* s, int direction) {
    CXH_IniFile& ini = XH_GetIniFile();
    ini.SetFile(GetConfigFilePath());
    ini.BeginBatch();
    const int d = direction;

    ini.ExchangeInt(&s->zWinRect.left, d, u"zInterface", u"zWinRect.left", 0);
    ini.ExchangeInt(&s->zWinRect.top, d, u"zInterface", u"zWinRect.top", 0);
    ini.ExchangeInt(&s->zWinRect.right, d, u"zInterface", u"zWinRect.right", 0);
    ini.ExchangeInt(&s->zWinRect.bottom, d, u"zInterface", u"zWinRect.bottom", 0);
    ini.ExchangeInt(&s->bMaxed, d, u"zInterface", u"bMaxed", 0);
    ini.ExchangeInt(&s->bStartNow, d, u"zInterface", u"bStartNow", 1);
    ini.ExchangeInt(&s->iaColWidth[0], d, u"zInterface", u"iaColWidth.0", 300);
    ini.ExchangeInt(&s->iaColWidth[1], d, u"zInterface", u"iaColWidth.1", 80);
    ini.ExchangeInt(&s->iaColWidth[2], d, u"zInterface", u"iaColWidth.2", 150);
    ini.ExchangeInt(&s->baColSortDesc[0], d, u"zInterface", u"baColSortDesc.0", 0);
    ini.ExchangeInt(&s->baColSortDesc[1], d, u"zInterface", u"baColSortDesc.1", 0);
    ini.ExchangeInt(&s->baColSortDesc[2], d, u"zInterface", u"baColSortDesc.2", 0);
    ini.ExchangeInt(&s->iSortItem, d, u"zInterface", u"iSortItem", 0);

    ini.ExchangeInt(&s->zConvert.uiMaxThreads, d, u"zConvert", u"uiMaxThreads", 1);
    if (d == XH_DIRECTION_LOAD) {
        // An edited file may hold any number; the scheduler needs 1..10 (with
        // 0 no task would ever start).
        s->zConvert.uiMaxThreads =
            std::clamp(s->zConvert.uiMaxThreads, XH_MIN_THREADS, XH_MAX_THREADS);
    }
    ini.ExchangeInt(&s->zConvert.uiDelayTime, d, u"zConvert", u"uiDelayTime", 0);
    ini.ExchangeInt(&s->zConvert.uiSettle, d, u"zConvert", u"uiSettle", XH_SETTLE_FIXED);

    char16_t folder[XH_MAX_PATH];
    DefaultFolder(folder);
    ini.ExchangeString(s->zOutput.tcaFolder, d, u"zOutput", u"tcaFolder", folder, XH_MAX_PATH);
    if (d == XH_DIRECTION_LOAD) {
        // A folder typed into the file without its separator is still the
        // folder: the file names go after it.
        XH_AppendBackslash(s->zOutput.tcaFolder, XH_MAX_PATH);
    }
    ini.ExchangeString(s->zOutput.tcaListFile, d, u"zOutput", u"tcaListFile", u"", XH_MAX_PATH);
    ini.ExchangeInt(&s->zOutput.uiNameRule, d, u"zOutput", u"uiNameRule", 0);
    ini.ExchangeInt(&s->zOutput.uiNumberPos, d, u"zOutput", u"uiNumberPos", 0);
    ini.ExchangeInt(&s->zOutput.bOpenFolder, d, u"zOutput", u"bOpenFolder", 0);
    ini.ExchangeInt(&s->zOutput.bOpenFile, d, u"zOutput", u"bOpenFile", 0);
    ini.ExchangeInt(&s->zOutput.bOverwrite, d, u"zOutput", u"bOverwrite", 0);

    ini.ExchangeInt(&s->zImage.uiFormat, d, u"zImage", u"uiFormat", 4);
    ini.ExchangeInt(&s->zImage.uiSize, d, u"zImage", u"uiSize", 0);
    ini.ExchangeInt(&s->zImage.uiWidth, d, u"zImage", u"uiWidth", 320);
    ini.ExchangeInt(&s->zImage.uiHeight, d, u"zImage", u"uiHeight", 240);
    ini.ExchangeInt(&s->zImage.bIsRatioWidth, d, u"zImage", u"bIsRatioWidth", 1);
    ini.ExchangeInt(&s->zImage.lTimestamp, d, u"zImage", u"lTimestamp", 0);

    ini.ExchangeInt(&s->zBrowser.uiSize, d, u"zBrowser", u"uiSize", 5);
    ini.ExchangeInt(&s->zBrowser.uiWidth, d, u"zBrowser", u"uiWidth", 1024);
    ini.ExchangeInt(&s->zBrowser.uiHeight, d, u"zBrowser", u"uiHeight", 768);
    ini.ExchangeInt(&s->zBrowser.uiTimeout, d, u"zBrowser", u"uiTimeout", 180);
    ini.ExchangeInt(&s->zBrowser.bEnableJS, d, u"zBrowser", u"bEnableJS", 1);
    ini.ExchangeInt(&s->zBrowser.bEnableJava, d, u"zBrowser", u"bEnableJava", 1);
    ini.ExchangeInt(&s->zBrowser.bEnableActiveX, d, u"zBrowser", u"bEnableActiveX", 1);
    ini.ExchangeInt(&s->zBrowser.bLoadLazy, d, u"zBrowser", u"bLoadLazy", 1);

    std::u16string flagsKey = XH_GetFlagsKey();
    ini.ExchangeInt(&s->uiFlags, d, u"uiFlags", flagsKey.c_str(), 3);

    ini.ExchangeInt(&s->zRemote.uiLocalBrowsers, d, u"zRemote", u"uiLocalBrowsers",
                    XH_LOCAL_BROWSERS_DEFAULT);
    for (uint32_t i = 0; i < XH_MAX_BROWSER_ENDPOINTS; ++i) {
        std::u16string key = u"tcaEndpoint." + XH_Utf8ToUtf16(std::to_string(i));
        ini.ExchangeString(s->zRemote.tcaEndpoint[i], d, u"zRemote", key.c_str(), u"", XH_MAX_PATH);
    }

    ExchangePageSettings(ini, &s->zPage, d);

    ini.ExchangeInt(&s->zView.bPreview, d, u"zView", u"bPreview", 0);
    ini.ExchangeInt(&s->zView.iPreviewWidth, d, u"zView", u"iPreviewWidth", 280);

    // Write failures are not reported: the record in memory stays as it is.
    ini.EndBatch();
}

XHSTRU_SETTINGS* GetSettings() {
    if (!g_loaded) {
        g_loaded = true;
        std::memset(&g_settings, 0, sizeof g_settings);
        ExchangeSettings(&g_settings, XH_DIRECTION_LOAD);
    }
    return &g_settings;
}

bool SaveSettings() {
    if (g_loaded) {
        ExchangeSettings(&g_settings, XH_DIRECTION_SAVE);
    }
    return true;
}

void XH_ResetSettingsForTesting() {
    g_loaded = false;
    std::memset(&g_settings, 0, sizeof g_settings);
}
