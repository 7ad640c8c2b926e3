// The settings record of the program and its configuration file.
//
// There is one record for the whole run. It is loaded from config.ini the
// first time anything asks for it, changed in memory on the user-interface
// thread, and written back as a whole at fixed moments. Worker threads never
// read it: the scheduler copies what a run needs into the task record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/rect.h"
#include "app/shell_paths.h"
#include "settings/setting_values.h"

// Section zOutput. The options dialog copies the block as a whole.
struct XHSTRU_OUTPUT_SETTINGS {
    char16_t tcaListFile[XH_MAX_PATH];  // last list file loaded or saved
    char16_t tcaFolder[XH_MAX_PATH];    // output folder; normally ends with "/"
    uint32_t uiNameRule;                // 0 URL, 1 number, 2 timestamp, 3 hex timestamp
    uint32_t uiNumberPos;               // last number used by rule 1
    int32_t bOpenFolder;                // open the folder when the list is completed
    int32_t bOpenFile;                  // open each image when it is completed
    int32_t bOverwrite;                 // overwrite instead of choosing a new name
};

// Section zImage.
struct XHSTRU_IMAGE_SETTINGS {
    uint32_t uiFormat;      // 0 BMP, 1 EMF, 2 GIF, 3 JPEG, 4 PNG, 5 TIFF, 6 WMF
    uint32_t uiSize;        // 0 full, 1 fixed width and height, 2 fixed width, 3 fixed height
    uint32_t uiWidth;       // pixels, modes 1 and 2
    uint32_t uiHeight;      // pixels, modes 1 and 3
    int32_t bIsRatioWidth;  // mode 1: scale by the width (1) or the height (0)
    int32_t lTimestamp;     // 0 none, 1..3 the timestamp layouts
};

// Section zBrowser.
struct XHSTRU_BROWSER_SETTINGS {
    uint32_t uiSize;     // 0 800x600, 1 1024x768, 2 1280x960, 3 1920x1440, 4 user, 5 automatic
    uint32_t uiWidth;    // pixels, mode 4
    uint32_t uiHeight;   // pixels, mode 4
    uint32_t uiTimeout;  // seconds; 0 = none
    int32_t bEnableJS;
    int32_t bEnableJava;     // kept and stored; Chromium has no Java
    int32_t bEnableActiveX;  // kept and stored; Chromium has no ActiveX
    int32_t bLoadLazy;       // load what pages load only when it comes into view
};

// Section zConvert.
struct XHSTRU_CONVERT_SETTINGS {
    uint32_t uiMaxThreads;  // tasks processed at the same time, 1..10
    uint32_t uiDelayTime;   // milliseconds between load and capture
    uint32_t uiSettle;      // XH_SETTLE_FIXED or XH_SETTLE_QUIET
};

// Section zRemote: browsers on other machines, beside or instead of the
// local ones. An entry names one endpoint with its capacity and where its
// token is kept ("URL [token-env=NAME] [token-file=PATH] [connections=N]
// [runs=N]"); the token itself is never stored here.
struct XHSTRU_REMOTE_SETTINGS {
    uint32_t uiLocalBrowsers;  // local browser processes at most; 0: remote browsers only
    char16_t tcaEndpoint[XH_MAX_BROWSER_ENDPOINTS][XH_MAX_PATH];  // empty: unused
};

// Section zPage: what a run adds to the page and its requests. Nothing secret
// is kept here: a header entry names where its value is ("Name
// value-env=VARIABLE" or "Name value-file=PATH"), and cookies stay in the
// file named here. Empty texts add nothing.
struct XHSTRU_PAGE_SETTINGS {
    char16_t tcaUserAgent[XH_MAX_PATH];  // empty: the browser's own
    char16_t tcaHeader[XH_MAX_PAGE_HEADERS][XH_MAX_PATH];
    char16_t tcaCookieFile[XH_MAX_PATH];       // cookies.txt as curl and wget write it
    char16_t tcaStyleFile[XH_MAX_PATH];        // CSS added before the page is measured
    char16_t tcaScriptFile[XH_MAX_PATH];       // run before the page's own scripts
    char16_t tcaHide[XH_MAX_SELECTOR_TEXT];    // CSS selectors, separated by commas
    char16_t tcaRemove[XH_MAX_SELECTOR_TEXT];  // as tcaHide
    char16_t tcaHideFile[XH_MAX_PATH];         // one selector per line
    char16_t tcaRemoveFile[XH_MAX_PATH];       // one selector per line
    uint32_t uiScale;                          // device pixel density in percent
    uint32_t uiColorScheme;                    // XH_COLOR_SCHEME_*
    uint32_t uiMedia;                          // XH_MEDIA_*
};

// Section zView: the panes of the main window beside its task list.
struct XHSTRU_VIEW_SETTINGS {
    int32_t bPreview;       // the preview of the current row's image is shown
    int32_t iPreviewWidth;  // its width in pixels
};

struct XHSTRU_SETTINGS {
    uint32_t uiFlags;  // bit 0: first start of this version pending; bit 1: update check
    XHSTRU_RECT zWinRect;
    int32_t bMaxed;
    int32_t bStartNow;
    int32_t iaColWidth[3];
    int32_t baColSortDesc[3];
    int32_t iSortItem;
    XHSTRU_CONVERT_SETTINGS zConvert;
    XHSTRU_OUTPUT_SETTINGS zOutput;
    XHSTRU_IMAGE_SETTINGS zImage;
    XHSTRU_BROWSER_SETTINGS zBrowser;
    XHSTRU_REMOTE_SETTINGS zRemote;
    XHSTRU_PAGE_SETTINGS zPage;
    XHSTRU_VIEW_SETTINGS zView;
};

// The one record, loaded on the first call. Never fails.
XHSTRU_SETTINGS* GetSettings();
// Writes the whole record if it has been loaded; otherwise does nothing.
// Always reports success.
bool SaveSettings();
// Loads (direction 1) or saves (any other direction) every key of the
// record in the key table's order. Saving writes the file once.
void ExchangeSettings(XHSTRU_SETTINGS* settings, int direction);

// The full path of config.ini: $XDG_CONFIG_HOME/Brenholt/Rastermill/config.ini,
// the folders created when missing; the program's folder when there is no
// configuration folder. Rebuilt on every call.
const char16_t* GetConfigFilePath();
// Makes GetConfigFilePath return this path instead (an empty text restores
// the usual location). The batch program's --config uses it.
void XH_SetConfigFilePath(const std::u16string& path);

// The version text of the current language, which names the uiFlags key.
// Until a language manager installs its own, the text is empty.
void XH_SetVersionTextProvider(std::function<std::u16string()> provider);
std::u16string XH_GetVersionText();
// "uiFlags_" and the version text, at most 31 characters.
std::u16string XH_GetFlagsKey();

// Forgets the loaded record so the next GetSettings loads it again. Tests only.
void XH_ResetSettingsForTesting();
