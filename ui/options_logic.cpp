#include "ui/options_logic.h"

#include <algorithm>

#include "app/shell_paths.h"
#include "app/text.h"
#include "app/translate.h"
#include "engine/page_setup.h"
#include "imaging/image_formats.h"
#include "imaging/timestamp.h"
#include "settings/folders.h"

QString XH_FillIn(QString format, std::initializer_list<QString> texts) {
    qsizetype pos = 0;
    for (const QString& text : texts) {
        qsizetype at = -1;
        for (const char* spec : {"%s", "%d", "%x"}) {
            qsizetype found = format.indexOf(QLatin1String(spec), pos);
            if (found >= 0 && (at < 0 || found < at)) {
                at = found;
            }
        }
        if (at < 0) {
            break;
        }
        format.replace(at, 2, text);
        pos = at + text.size();
    }
    return format;
}

std::vector<XHSTRU_CHOICE> XH_NameRuleChoices() {
    return {
        {XH_Tr("Name file with URL full path"), 0},
        {XH_Tr("Name file with increased number"), 1},
        {XH_Tr("Name file with timestamp"), 2},
        {XH_Tr("Name file with hexadecimal timestamp"), 3},
    };
}

std::vector<XHSTRU_CHOICE> XH_FormatChoices() {
    std::vector<XHSTRU_CHOICE> choices = {
        {XH_Tr("BMP"), XH_FORMAT_BMP}, {XH_Tr("EMP"), XH_FORMAT_EMF}, {XH_Tr("GIF"), XH_FORMAT_GIF},
        {XH_Tr("JPG"), XH_FORMAT_JPG}, {XH_Tr("PNG"), XH_FORMAT_PNG}, {XH_Tr("TIF"), XH_FORMAT_TIF},
        {XH_Tr("WMF"), XH_FORMAT_WMF},
    };
    XH_SortChoices(choices);
    return choices;
}

std::vector<XHSTRU_CHOICE> XH_SettleChoices() {
    return {
        {XH_Tr("Pause one second"), XH_SETTLE_FIXED},
        {XH_Tr("Until the page is quiet (one second at most)"), XH_SETTLE_QUIET},
    };
}

std::vector<XHSTRU_CHOICE> XH_ImageSizeChoices() {
    return {
        {XH_Tr("Full size"), 0},
        {XH_Tr("User defined size: fixed width and height"), 1},
        {XH_Tr("User defined size: fixed width"), 2},
        {XH_Tr("User defined size: fixed height"), 3},
    };
}

std::vector<XHSTRU_CHOICE> XH_RatioChoices() {
    return {
        {XH_Tr("Use width to preserve original aspect ratio"), 1},
        {XH_Tr("Use height to preserve original aspect ratio"), 0},
    };
}

std::vector<XHSTRU_CHOICE> XH_TimestampChoices() {
    static const char* const patterns[] = {XH_TrNoop("mm/dd/yyyy hh:mm:ss"),
                                           XH_TrNoop("dd-mm-yyyy hh:mm:ss"),
                                           XH_TrNoop("yyyy-mm-dd hh:mm:ss")};
    std::vector<XHSTRU_CHOICE> choices = {{XH_Tr("No timestamp"), 0}};
    for (int32_t layout = 1; layout <= XH_TIMESTAMP_LAYOUTS; ++layout) {
        char16_t now[64];
        XH_GetTimestampText(now, 64, layout);
        choices.push_back({XH_FillIn(XH_Tr("%s (Ex: %s)"),
                                     {XH_Tr(patterns[layout - 1]), QString::fromStdU16String(now)}),
                           layout});
    }
    return choices;
}

std::vector<XHSTRU_CHOICE> XH_BrowserSizeChoices() {
    // The presets' texts follow XH_BROWSER_PRESETS (modes 0 to 3).
    std::vector<XHSTRU_CHOICE> choices = {
        {XH_Tr("Detemine browser size automatically"), XH_BROWSER_SIZE_AUTO},
        {XH_Tr("Fixed size: 800 x 600 pixels"), 0},
        {XH_Tr("Fixed size: 1024 x 768 pixels"), 1},
        {XH_Tr("Fixed size: 1280 x 960 pixels"), 2},
        {XH_Tr("Fixed size: 1920 x 1440 pixels"), 3},
        {XH_Tr("User defined size"), XH_BROWSER_SIZE_USER},
    };
    XH_SortChoices(choices);
    return choices;
}

void XH_SortChoices(std::vector<XHSTRU_CHOICE>& choices) {
    std::stable_sort(choices.begin(), choices.end(),
                     [](const XHSTRU_CHOICE& a, const XHSTRU_CHOICE& b) {
                         return QString::localeAwareCompare(a.tcpText, b.tcpText) < 0;
                     });
}

QString XH_NameRuleExample(uint32_t rule, uint32_t numberPos, uint32_t now, const QString& folder) {
    switch (rule) {
        case 0:
            return XH_Tr("Example: ") + folder + QStringLiteral("www.example.com.jpg");
        case 1:
            return XH_FillIn(XH_Tr("Example: %d.jpg"),
                             {folder + QString::number(static_cast<uint64_t>(numberPos) + 1)});
        case 2:
            return XH_FillIn(XH_Tr("Example: %d.jpg"), {folder + QString::number(now)});
        case 3:
            return XH_FillIn(XH_Tr("Example: %x.jpg"), {folder + QString::number(now, 16)});
        default:
            return XH_Tr("Example: ");
    }
}

XHSTRU_IMAGE_SIZE_STATES XH_ImageSizeStates(uint32_t sizeMode) {
    return {sizeMode == 1 || sizeMode == 2, sizeMode == 1 || sizeMode == 3, sizeMode == 1};
}

uint32_t XH_ReadNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 10) {
        return 0;
    }
    uint64_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            return 0;
        }
        value = value * 10 + static_cast<uint64_t>(c.unicode() - u'0');
    }
    return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

bool XH_IsNumberInRange(const QString& text, uint32_t low, uint32_t high) {
    uint32_t value = XH_ReadNumber(text);
    return value >= low && value <= high;
}

QString XH_OutputFolderText(const QString& typed) {
    std::u16string folder = typed.toStdU16String();
    XH_AppendBackslash(folder);
    if (folder.size() >= XH_MAX_PATH) {
        return QString();
    }
    return QString::fromStdU16String(folder);
}

bool XH_MakeOutputFolder(const QString& folder) {
    return !folder.isEmpty() && XH_CreateFolderTree(folder.toStdU16String().c_str());
}

std::vector<XHSTRU_CHOICE> XH_ScaleChoices() {
    // One text per value of XH_PAGE_SCALES.
    return {
        {XH_Tr("1x"), 100},
        {XH_Tr("1.5x"), 150},
        {XH_Tr("2x"), 200},
        {XH_Tr("3x"), 300},
    };
}

std::vector<XHSTRU_CHOICE> XH_ColorSchemeChoices() {
    return {
        {XH_Tr("As the page chooses"), XH_COLOR_SCHEME_PAGE},
        {XH_Tr("Light"), XH_COLOR_SCHEME_LIGHT},
        {XH_Tr("Dark"), XH_COLOR_SCHEME_DARK},
    };
}

std::vector<XHSTRU_CHOICE> XH_MediaChoices() {
    return {
        {XH_Tr("Screen"), XH_MEDIA_SCREEN},
        {XH_Tr("Print"), XH_MEDIA_PRINT},
    };
}

namespace {

// The forms of a header entry that keep the value elsewhere.
const QString kValueEnv = QStringLiteral("value-env=VARIABLE");
const QString kValueFile = QStringLiteral("value-file=PATH");

}  // namespace

bool XH_StorePageHeaders(const QString& lines, XHSTRU_PAGE_SETTINGS* page, QString* message) {
    std::vector<std::u16string> entries;
    for (const QString& line : lines.split(QLatin1Char('\n'))) {
        const QString entry = line.trimmed();
        if (entry.isEmpty()) {
            continue;
        }
        XHSTRU_HEADER_ENTRY header;
        std::string error;
        if (!XH_ParseHeaderEntry(entry.toStdString(), &header, &error)) {
            *message = XH_FillIn(XH_Tr("Each header is its name followed by %s or %s."),
                                 {kValueEnv, kValueFile});
            return false;
        }
        if (header.IsLiteral()) {
            // A value typed here would be written into the configuration
            // file, which is no place for a secret.
            *message = XH_FillIn(XH_Tr("The settings never keep a header's value. Give the "
                                       "environment variable (%s) or the file (%s) that holds "
                                       "it."),
                                 {kValueEnv, kValueFile});
            return false;
        }
        if (static_cast<size_t>(entry.size()) >= XH_MAX_PATH) {
            *message = XH_Tr("A header line may have up to 259 characters.");
            return false;
        }
        entries.push_back(entry.toStdU16String());
    }
    if (entries.size() > XH_MAX_PAGE_HEADERS) {
        *message = XH_Tr("At most 8 headers.");
        return false;
    }
    for (uint32_t i = 0; i < XH_MAX_PAGE_HEADERS; ++i) {
        XH_StrCopy(page->tcaHeader[i], XH_MAX_PATH, i < entries.size() ? entries[i] : u"");
    }
    return true;
}

bool XH_CheckPageFiles(const XHSTRU_PAGE_SETTINGS& page, QString* message) {
    XHSTRU_PAGE_SETTINGS files = page;
    for (auto& header : files.tcaHeader) {
        header[0] = 0;
    }
    XHSTRU_PAGE_CONTROLS controls;
    std::string error;
    if (XH_LoadPageControls(files, &controls, &error)) {
        return true;
    }
    *message = XH_Tr("The page settings cannot be used:") + QStringLiteral("\n\n") +
               QString::fromStdString(error);
    return false;
}
