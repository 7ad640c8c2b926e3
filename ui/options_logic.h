// What the pages of the options sheet decide, apart from their widgets: the
// items of their lists with the values they stand for, which controls a
// choice enables, the example name of a naming rule, and the checks of typed
// numbers and folders. Plain functions, so tests reach them without a window.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "settings/setting_values.h"

// One item of a drop-down list: the text shown and the value stored.
struct XHSTRU_CHOICE {
    QString tcpText;
    int32_t iValue;
};

// The lists in the order they are shown. The format and browser size lists
// are sorted by their (translated) texts, as a sorted list control shows
// them.
std::vector<XHSTRU_CHOICE> XH_NameRuleChoices();
std::vector<XHSTRU_CHOICE> XH_FormatChoices();
std::vector<XHSTRU_CHOICE> XH_ImageSizeChoices();
std::vector<XHSTRU_CHOICE> XH_RatioChoices();
// "No timestamp", then each layout with an example of the current time.
std::vector<XHSTRU_CHOICE> XH_TimestampChoices();
std::vector<XHSTRU_CHOICE> XH_BrowserSizeChoices();
// The settles after a page's load: the fixed pause, or until the page is quiet.
std::vector<XHSTRU_CHOICE> XH_SettleChoices();

// Puts the texts in place of the format's "%s", "%d" and "%x", in order, the
// way the program's printf-style texts are laid out (a translation keeps
// their order).
QString XH_FillIn(QString format, std::initializer_list<QString> texts);

// Sorts by text the way a sorted list control does: by the user's locale,
// so that letters of any case and accented letters fall where a reader
// expects them.
void XH_SortChoices(std::vector<XHSTRU_CHOICE>& choices);

// The text of the example label of the page "Output": "Example: " and the
// path the rule would give a JPEG file in `folder` (which ends with a
// separator, or is empty). `now` is the time in seconds since 1970.
QString XH_NameRuleExample(uint32_t rule, uint32_t numberPos, uint32_t now,
                           const QString& folder = QString());

// Which controls a choice enables.
inline bool XH_IsResetEnabled(uint32_t nameRule) {
    return nameRule == 1;
}
struct XHSTRU_IMAGE_SIZE_STATES {
    bool bWidth;   // width edit with its labels
    bool bHeight;  // height edit with its labels
    bool bRatio;   // "Preserve ratio" list with its label
};
XHSTRU_IMAGE_SIZE_STATES XH_ImageSizeStates(uint32_t sizeMode);
inline bool XH_IsBrowserSizeEditable(uint32_t sizeMode) {
    return sizeMode == XH_BROWSER_SIZE_USER;
}

// The number in a digits-only edit. An empty text, any other character or a
// number beyond 32 bits reads as 0, as a number the edit cannot give.
uint32_t XH_ReadNumber(const QString& text);
// True when the edit's text is a number from low to high.
bool XH_IsNumberInRange(const QString& text, uint32_t low, uint32_t high);

// The output folder typed on the page "Output" as it is stored: with a
// separator at its end, since file names are put after it. Empty when
// nothing was typed or the setting has no room for the separator.
QString XH_OutputFolderText(const QString& typed);

// The output folder typed on the page "Output" is usable: not empty, and it
// exists or can be made with its missing parents (which this makes).
bool XH_MakeOutputFolder(const QString& folder);

// The lists of the page "Page": the scales (values in percent), the colour
// schemes and the media.
std::vector<XHSTRU_CHOICE> XH_ScaleChoices();
std::vector<XHSTRU_CHOICE> XH_ColorSchemeChoices();
std::vector<XHSTRU_CHOICE> XH_MediaChoices();

struct XHSTRU_PAGE_SETTINGS;

// Takes the header lines typed on the page "Page" (one per line, blank lines
// skipped) into the settings. The settings keep where a value is, never the
// value: a line that gives one itself is refused, as is a line that is no
// header entry, or more lines than the settings hold. False with the
// message to show.
bool XH_StorePageHeaders(const QString& lines, XHSTRU_PAGE_SETTINGS* page, QString* message);
// Checks what the runs will read of the page settings (the files and the
// selectors; the header values are read when the runs start, in the
// environment they start in). False with the message to show.
bool XH_CheckPageFiles(const XHSTRU_PAGE_SETTINGS& page, QString* message);
