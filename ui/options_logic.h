// What the pages of the options sheet decide, apart from their widgets: the
// items of their lists with the values they stand for, which controls a
// choice enables, the example name of a naming rule, and the checks of typed
// numbers and folders. Plain functions, so tests reach them without a window.
#pragma once

#include <QString>
#include <cstdint>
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

// Sorts by text the way a sorted list control does: by the user's locale,
// so that letters of any case and accented letters fall where a reader
// expects them.
void XH_SortChoices(std::vector<XHSTRU_CHOICE>& choices);

// The text of the example label of the page "Output": "Example: " and a name
// the rule would give a JPEG file. `now` is the time in seconds since 1970.
QString XH_NameRuleExample(uint32_t rule, uint32_t numberPos, uint32_t now);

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

// The output folder typed on the page "Output" is usable: not empty, and it
// exists or can be made with its missing parents (which this makes).
bool XH_MakeOutputFolder(const QString& folder);
