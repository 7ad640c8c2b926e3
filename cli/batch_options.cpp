/*
 * Reads the command line of the batch program, lays the result over the saved settings, gathers
 * the inputs and prints the help. One option table feeds the getopt_long scan, the usage text and,
 * through an accessor, other readers. Parsing comes first: it checks values and fills an options
 * structure in which an unset value means "not given", and the other steps only read that
 * structure. Applying then overwrites just the settings that were given, and collecting walks the
 * inputs in command line order. The scan uses the global state of getopt, so two parses must not
 * run at the same time.
 */
#include "cli/batch_options.h"

#include <getopt.h>

#include <algorithm>
#include <istream>
#include <iterator>

#include "app/shell_paths.h"
#include "app/text.h"
#include "engine/browser/remote_endpoint.h"
#include "engine/page_setup.h"
#include "engine/task_inputs.h"
#include "imaging/image_formats.h"
#include "imaging/timestamp.h"
#include "settings/setting_values.h"

namespace {

// Options without a short form are numbered above every character.
enum : int {
    // The table uses one id for both forms of an option: below 256 it is the short letter, from
    // 256 on there is no short form. Code that prints or registers short forms tests exactly this
    // bound. The scan also returns 1, ':' and '?' for its own purposes, so no option may use these
    // as its id.
    kOptOverwrite = 256,
    kOptWidth,
    kOptHeight,
    kOptRatio,
    kOptFullSize,
    kOptTimestamp,
    kOptNoJs,
    kOptNoLazyLoad,
    kOptConfig,
    kOptReport,
    kOptVersion,
    kOptEndpoint,
    kOptLocalBrowsers,
    kOptHeader,
    kOptCookies,
    kOptUserAgent,
    kOptCss,
    kOptScript,
    kOptHide,
    kOptRemove,
    kOptHideList,
    kOptRemoveList,
    kOptScale,
    kOptColorScheme,
    kOptMedia,
    kOptResume,
    kOptSkipExisting,
    kOptSettle,
};

// The batch program's own limits of the time values.
constexpr uint32_t kMaxTimeoutSeconds = 86400 * 365;
// 3600000 milliseconds are one hour. The timeout limit above is 365 days, 31536000 seconds, which
// fits easily into 32 bits.
constexpr uint32_t kMaxDelayMilliseconds = 3600000;

// The words of the naming rules, by rule number (zOutput uiNameRule).
constexpr const char* kNameRules[] = {"url", "number", "timestamp", "hex"};
// The words of the colour schemes (zPage uiColorScheme) and of the media
// (zPage uiMedia), by value.
constexpr const char* kColorSchemes[] = {"page", "light", "dark"};
// The position of a word is the number stored in the setting, so "print" is stored as 1.
// Reordering the words would change what stored numbers mean; a new word belongs at the end.
constexpr const char* kMedia[] = {"screen", "print"};
// The words of the settles, by their setting (zConvert uiSettle).
constexpr const char* kSettles[] = {"fixed", "quiet"};

// The words of --ratio.
constexpr const char* kRatioSides[] = {"width", "height"};

// The array length N is deduced, so a word added to an array reaches the list without a count to
// update.
template <size_t N>
std::vector<std::string> Words(const char* const (&words)[N]) {
    return {std::begin(words), std::end(words)};
}

// "a, b or c"
std::string Join(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        // The first word is tested before the last, so a single word gets no separator. For three
        // words the separators are nothing, ", " and " or ", which gives "a, b or c".
        text += i == 0 ? "" : i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

// "1", "1.5", "2", "3": the scales offered, as a factor.
std::string ScaleWord(uint32_t percent) {
    // 150 gives "1", then 150 % 100 / 10 = 5, so "1.5"; 200 gives "2". Only one decimal is
    // written, so a scale has to be a multiple of ten percent to keep its exact value in the word.
    std::string word = std::to_string(percent / 100);
    if (percent % 100 != 0) {
        word += "." + std::to_string(percent % 100 / 10);
    }
    return word;
}

// Goes through the same scales that TakeOption compares with, so the help and the error message
// list exactly what is accepted.
std::string ScaleWords() {
    std::vector<std::string> words;
    for (uint32_t percent : XH_PAGE_SCALES) {
        words.push_back(ScaleWord(percent));
    }
    return Join(words);
}

// This spelling is also what ParseBrowserSize compares with, so the words in the help and in the
// completion are the accepted ones.
std::string PresetWord(const XHSTRU_BROWSER_PRESET& preset) {
    return std::to_string(preset.uiWidth) + "x" + std::to_string(preset.uiHeight);
}

// "800x600, 1024x768, ..."
std::string PresetWords() {
    std::string text;
    for (const XHSTRU_BROWSER_PRESET& preset : XH_BROWSER_PRESETS) {
        // The separator after the last preset stays, because the callers go on with "auto".
        text += PresetWord(preset) + ", ";
    }
    return text;
}

// The browser sizes a word names: the presets and "auto".
std::vector<std::string> BrowserSizeWords() {
    std::vector<std::string> words;
    for (const XHSTRU_BROWSER_PRESET& preset : XH_BROWSER_PRESETS) {
        words.push_back(PresetWord(preset));
    }
    // Free WxH sizes cannot be listed, so the completion offers the presets and this word only.
    words.push_back("auto");
    return words;
}

// The formats by the extensions of their files.
std::vector<std::string> FormatList() {
    std::vector<std::string> words;
    for (const XHSTRU_IMAGE_FORMAT& format : XH_IMAGE_FORMATS) {
        // Drops the leading dot of the extension; TakeOption puts one back before it looks the
        // format up.
        words.push_back(XH_U8(format.tcpExtension + 1));
    }
    return words;
}

// "bmp, emf, ... or wmf"
std::string FormatWords() {
    return Join(FormatList());
}

std::vector<std::string> TimestampWords() {
    std::vector<std::string> words;
    // The bound is included: 0 means no stamp and XH_TIMESTAMP_LAYOUTS is itself the highest
    // layout, the same limit TakeOption passes when it parses the number.
    for (int32_t layout = 0; layout <= XH_TIMESTAMP_LAYOUTS; ++layout) {
        words.push_back(std::to_string(layout));
    }
    return words;
}

// The entries hold the id, the long name, the placeholder of the value (null for a switch), the
// help text and, for some, the words the completion offers. Their order is the order in the help.
// The table is built on the first call, because several texts are put together from other tables,
// and it then lives until the program ends, so references and pointers into it stay valid. The
// completion also reads the placeholders: FILE and DIR make it suggest files and folders. A new
// entry needs a case in TakeOption as well.
const std::vector<XHSTRU_BATCH_OPTION>& Options() {
    static const std::vector<XHSTRU_BATCH_OPTION> options = {
        {'l', "list", "FILE",
         "the entries of a list file, one per line (*.urllist, or text in UTF-8\n"
         "or UTF-16; blank lines and lines starting with # are skipped)"},
        {'o', "output", "DIR", "output folder, created if missing"},
        {'f', "format", "FMT", FormatWords(), FormatList()},
        {'n', "name-rule", "RULE",
         "url (named after the address), number (counting on across\n"
         "runs), timestamp or hex (hexadecimal timestamp)",
         Words(kNameRules)},
        {kOptOverwrite, "overwrite", nullptr,
         "replace existing files instead of adding -1, -2, ..."},
        {'b', "browser-size", "S",
         PresetWords() + "auto (" +
             PresetWord(XH_BROWSER_PRESETS[XH_BROWSER_SIZE_FALLBACK_PRESET]) + ") or WxH",
         BrowserSizeWords()},
        {kOptWidth, "width", "PX", "scale the image to this width (keeping its proportions)"},
        {kOptHeight, "height", "PX", "scale the image to this height; with --width both are fixed"},
        {kOptRatio, "ratio", "SIDE", "with both fixed: width or height gives the scale",
         Words(kRatioSides)},
        {kOptFullSize, "full-size", nullptr,
         "keep the page's full size (without a size option the saved\n"
         "size setting applies)"},
        {kOptTimestamp, "timestamp", "N",
         "stamp the date and time: 0 none, 1 mm/dd/yyyy, 2 dd-mm-yyyy,\n"
         "3 yyyy-mm-dd",
         TimestampWords()},
        {'t', "timeout", "SEC", "give up on a page after SEC seconds (0: never)"},
        {'d', "delay", "MS", "wait MS milliseconds after a page has loaded"},
        {kOptSettle, "settle", "HOW",
         "after the load: fixed (a pause of one second) or quiet (until no\n"
         "request is in flight, the fonts are ready and the layout holds\n"
         "still, one second at most)",
         Words(kSettles)},
        {'j', "threads", "N",
         "convert N pages at once (" + std::to_string(XH_MIN_THREADS) + " to " +
             std::to_string(XH_MAX_THREADS) + ")"},
        {kOptNoJs, "no-js", nullptr, "do not run the pages' scripts"},
        {kOptNoLazyLoad, "no-lazy-load", nullptr,
         "capture pages without first loading what they load only when\n"
         "it comes into view (lazy images and frames, endless feeds)"},
        {kOptEndpoint, "browser-endpoint", "URL",
         "also convert on the browser at this ws://, wss://, http:// or\n"
         "https:// address (repeatable; replaces the configured ones); after\n"
         "the address: token-env=NAME or token-file=PATH (the token is never\n"
         "given itself), connections=N, runs=N"},
        {kOptLocalBrowsers, "local-browsers", "N",
         "start at most N local browsers (0: remote browsers only)"},
        {kOptHeader, "header", "HEADER",
         "send the header 'NAME: VALUE' with each request to the page's\n"
         "own site (repeatable, up to " +
             std::to_string(XH_MAX_PAGE_HEADERS) +
             "); 'NAME value-env=VARIABLE' or\n"
             "'NAME value-file=PATH' takes a secret value from there instead\n"
             "of the command line, where every user of the machine can read it"},
        {kOptCookies, "cookies", "FILE",
         "send the cookies of this cookies.txt file (the Netscape format\n"
         "curl and wget write), each only to the domain it names"},
        {kOptUserAgent, "user-agent", "TEXT", "present the browser as TEXT"},
        {kOptCss, "css", "FILE", "add this style sheet to every page before it is measured"},
        {kOptScript, "script", "FILE",
         "run this script in every page before the page's own scripts\n"
         "(not with --no-js)"},
        {kOptHide, "hide", "SELECTOR",
         "hide the elements the CSS selector matches, keeping their room\n"
         "(repeatable)"},
        {kOptRemove, "remove", "SELECTOR",
         "remove the elements the CSS selector matches from the layout\n"
         "(repeatable)"},
        {kOptHideList, "hide-list", "FILE",
         "hide the selectors of FILE, one per line (lines starting with\n"
         "/* are comments)"},
        {kOptRemoveList, "remove-list", "FILE", "remove the selectors of FILE, one per line"},
        {kOptScale, "scale", "N",
         "draw the page at N device pixels per CSS pixel: " + ScaleWords() +
             "\n(the picture is N times larger, at most 30000 pixels a side)"},
        {kOptColorScheme, "color-scheme", "SCHEME",
         "light or dark: the colour scheme the page is laid out for\n"
         "(page: the page's own choice)"},
        {kOptMedia, "media", "MEDIA", "screen or print: the media the page is laid out for"},
        {kOptConfig, "config", "FILE",
         "use this configuration file instead of the desktop program's"},
        {kOptReport, "report", "FILE",
         "write one JSON object per task and line, as each task ends"},
        {kOptResume, "resume", nullptr,
         "with --report: go on with an interrupted batch, converting\n"
         "only the inputs without a completed line in the report and\n"
         "adding to it; the images it names are never written over"},
        {kOptSkipExisting, "skip-existing", nullptr,
         "convert only the inputs whose image does not exist yet\n"
         "(with the url naming rule)"},
        {'q', "quiet", nullptr, "print only errors"},
        {'h', "help", nullptr, "show this help"},
        {kOptVersion, "version", nullptr, "show the version"},
    };
    return options;
}

// One entry's lines of the help: its names padded to a column, then its
// help text, the further lines under the first.
std::string HelpLines(std::string names, std::string help) {
    constexpr size_t kColumn = 25;
    // At least one space always separates names and help. "  -o, --output DIR" has 18 characters
    // and is padded to 25; "      --browser-endpoint URL" has 28, so its help starts at 29 while
    // its further lines still start at 25.
    names.resize(std::max(kColumn, names.size() + 1), ' ');
    // The spaces go in behind the line break, so its position stays valid and the next search goes
    // on from there.
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
        help.insert(at + 1, kColumn, ' ');
    }
    return names + help + "\n";
}

// Without a short form six spaces stand in for "  -x, ", which keeps the long names in one column.
std::string HelpLines(const XHSTRU_BATCH_OPTION& option) {
    std::string names = option.iId < 256 ? std::string("  -") + static_cast<char>(option.iId) + ", "
                                         : std::string(6, ' ');
    names += std::string("--") + option.tcpName;
    if (option.tcpValue) {
        names += std::string(" ") + option.tcpValue;
    }
    return HelpLines(names, option.tcpHelp);
}

// Null when no entry has the id; a caller that dereferences the result relies on the entry being
// in the table.
const XHSTRU_BATCH_OPTION* FindOption(int id) {
    for (const XHSTRU_BATCH_OPTION& option : Options()) {
        if (option.iId == id) {
            return &option;
        }
    }
    return nullptr;
}

// An option's file, as an absolute path: the runs may read it long after the
// current folder has changed meaning.
std::string AbsoluteFile(const std::string& value) {
    return XH_U8(XH_AbsolutePath(XH_Utf8ToUtf16(value)));
}

// The length the selectors of the repeated option take in their setting.
size_t SelectorTextLength(const std::vector<std::string>& selectors) {
    size_t length = 0;
    for (const std::string& selector : selectors) {
        // Counts UTF-16 units, as the setting stores them, and two more for the ", " that
        // SetSelectors puts between selectors. The last selector has no separator, so the sum is
        // two above the joined length: ".ad" and "#nav" count 5 + 6 = 11, while ".ad, #nav" has 9.
        length += XH_Utf8ToUtf16(selector).size() + 2;
    }
    return length;
}

// Zero parses as a number but is refused as a side, so a size given here is at least one pixel.
bool ParseSide(const std::string& text, uint32_t& side) {
    return XH_ParseDecimal(text, XH_MAX_SIZE_SETTING, &side) && side >= 1;
}

// A browser size: a preset, "auto", or WxH.
bool ParseBrowserSize(const std::string& text, XHSTRU_BATCH_OPTIONS& o) {
    // Presets are compared first, so a size that equals one is stored as that preset and not as a
    // user size. The index in the preset table is the mode itself.
    for (uint32_t mode = 0; mode < XH_BROWSER_PRESET_COUNT; ++mode) {
        if (text == PresetWord(XH_BROWSER_PRESETS[mode])) {
            o.uiBrowserMode = mode;
            return true;
        }
    }
    if (text == "auto") {
        o.uiBrowserMode = XH_BROWSER_SIZE_AUTO;
        return true;
    }
    // In "1200x700" the x is at index 4, leaving "1200" and "700". Width and height may already be
    // written when the second half fails; they count only together with the user mode, which is
    // set last.
    const size_t x = text.find('x');
    if (x == std::string::npos || !ParseSide(text.substr(0, x), o.uiBrowserWidth) ||
        !ParseSide(text.substr(x + 1), o.uiBrowserHeight)) {
        return false;
    }
    o.uiBrowserMode = XH_BROWSER_SIZE_USER;
    return true;
}

// Takes the value of one option into the options. False, with the usage
// error, when the value is not one the option takes.
bool TakeOption(int id, const std::string& name, const std::string& value, XHSTRU_BATCH_OPTIONS& o,
                std::string& error) {
    // Sets the message and returns false, so a case can report and leave in a single return
    // statement.
    auto bad = [&](const std::string& expected) {
        error = "invalid value '" + value + "' for option '" + name + "' (" + expected + ")";
        return false;
    };
    uint32_t n = 0;
    switch (id) {
        case 'h':
            o.bHelp = true;
            break;
        case kOptVersion:
            o.bVersion = true;
            break;
        case 'q':
            o.bQuiet = true;
            break;
        case kOptOverwrite:
            o.bOverwrite = true;
            break;
        case kOptNoJs:
            o.bNoJs = true;
            break;
        case kOptNoLazyLoad:
            o.bNoLazyLoad = true;
            break;
        case kOptFullSize:
            // The last of the size options wins: --full-size drops a width or height given before
            // it, and a later --width or --height clears the flag again. "--width 800 --full-size"
            // keeps the full size, the reverse order scales to 800.
            o.bFullSize = true;
            o.uiWidth.reset();
            o.uiHeight.reset();
            break;
        case 'l':
            // List files go into the same list as plain inputs, which keeps the order of the
            // command line across both kinds.
            o.zInputs.push_back({XHSTRU_BATCH_OPTIONS::Input::ListFile, value});
            break;
        case kOptConfig:
            o.tcpConfigFile = value;
            break;
        case kOptReport:
            o.tcpReportFile = value;
            break;
        case kOptResume:
            o.bResume = true;
            break;
        case kOptSkipExisting:
            o.bSkipExisting = true;
            break;
        case 'o':
            if (value.empty()) {
                return bad("a folder");
            }
            o.tcpOutputFolder = value;
            break;
        case 'f': {
            // The lookup wants an extension with its dot, so "png" is looked up as ".png".
            // XH_FORMAT_COUNT is its answer for an unknown one.
            const uint32_t format = XH_ImageFormatOfExtension(u"." + XH_Utf8ToUtf16(value));
            if (format == XH_FORMAT_COUNT) {
                return bad(FormatWords());
            }
            o.uiFormat = format;
            break;
        }
        case 'n':
            // Cleared first, because the test after the loop asks whether this value matched. In
            // "-n url -n foo" the rule left by "url" would otherwise hide the bad second word.
            o.uiNameRule.reset();
            for (uint32_t rule = 0; rule < std::size(kNameRules); ++rule) {
                if (value == kNameRules[rule]) {
                    o.uiNameRule = rule;
                }
            }
            if (!o.uiNameRule) {
                return bad("url, number, timestamp or hex");
            }
            break;
        case 'b':
            if (!ParseBrowserSize(value, o)) {
                // A mode from an earlier -b must not survive a failed one.
                o.uiBrowserMode.reset();
                return bad(PresetWords() + "auto or WxH up to " +
                           std::to_string(XH_MAX_SIZE_SETTING));
            }
            break;
        case kOptWidth:
        case kOptHeight:
            if (!ParseSide(value, n)) {
                return bad("1 to " + std::to_string(XH_MAX_SIZE_SETTING) + " pixels");
            }
            (id == kOptWidth ? o.uiWidth : o.uiHeight) = n;
            o.bFullSize = false;
            break;
        case kOptRatio:
            // The accepted words are written out here, while kRatioSides feeds only the
            // completion; a change has to be made in both places.
            if (value != "width" && value != "height") {
                return bad("width or height");
            }
            o.bRatioWidth = value == "width" ? 1 : 0;
            break;
        case kOptTimestamp:
            if (!XH_ParseDecimal(value, XH_TIMESTAMP_LAYOUTS, &n)) {
                return bad("0, 1, 2 or 3");
            }
            o.lTimestamp = static_cast<int32_t>(n);
            break;
        case 't':
            if (!XH_ParseDecimal(value, kMaxTimeoutSeconds, &n)) {
                return bad("seconds, 0 for none");
            }
            o.uiTimeout = n;
            break;
        case 'd':
            if (!XH_ParseDecimal(value, kMaxDelayMilliseconds, &n)) {
                return bad("milliseconds");
            }
            o.uiDelay = n;
            break;
        case kOptSettle:
            for (uint32_t settle : {XH_SETTLE_FIXED, XH_SETTLE_QUIET}) {
                if (value == kSettles[settle]) {
                    o.uiSettle = settle;
                }
            }
            if (!o.uiSettle) {
                return bad("fixed or quiet");
            }
            break;
        case 'j':
            // The parser checks the upper limit only, so the lower one is tested separately.
            if (!XH_ParseDecimal(value, XH_MAX_THREADS, &n) || n < XH_MIN_THREADS) {
                return bad(std::to_string(XH_MIN_THREADS) + " to " +
                           std::to_string(XH_MAX_THREADS));
            }
            o.uiThreads = n;
            break;
        case kOptEndpoint: {
            // Checked here, so a wrong entry is a usage error before any
            // page is converted. The message never holds a token.
            XHSTRU_REMOTE_ENDPOINT endpoint;
            // The parsed endpoint serves only as a check and is dropped; the text as typed is what
            // gets stored. On failure the parser's own message is passed on, not the one from bad,
            // which would repeat the value.
            if (!XH_ParseRemoteEndpoint(value, &endpoint, &error)) {
                return false;
            }
            // The length is counted in UTF-8 bytes, and a text never has fewer of those than
            // UTF-16 units. Below XH_MAX_PATH bytes it therefore fits the setting's buffer with
            // its terminator.
            if (o.zEndpoints.size() >= XH_MAX_BROWSER_ENDPOINTS || value.size() >= XH_MAX_PATH) {
                error = "at most " + std::to_string(XH_MAX_BROWSER_ENDPOINTS) +
                        " browser endpoints of up to " + std::to_string(XH_MAX_PATH - 1) +
                        " characters each";
                return false;
            }
            o.zEndpoints.push_back(value);
            break;
        }
        case kOptLocalBrowsers:
            if (!XH_ParseDecimal(value, XH_MAX_LOCAL_BROWSERS, &n)) {
                return bad("0 to " + std::to_string(XH_MAX_LOCAL_BROWSERS));
            }
            o.uiLocalBrowsers = n;
            break;
        case kOptHeader: {
            // Checked here; a message never shows the value.
            XHSTRU_HEADER_ENTRY header;
            if (!XH_ParseHeaderEntry(value, &header, &error)) {
                // The option's name is put before the parser's message; the value is left out,
                // unlike in bad.
                error = "option '" + name + "': " + error;
                return false;
            }
            if (o.zHeaders.size() >= XH_MAX_PAGE_HEADERS || value.size() >= XH_MAX_PATH) {
                error = "at most " + std::to_string(XH_MAX_PAGE_HEADERS) + " headers of up to " +
                        std::to_string(XH_MAX_PATH - 1) + " characters each";
                return false;
            }
            // An entry that names a file is rebuilt with the absolute path: in the folder /home/u,
            // "X-Key value-file=key.txt" becomes "X-Key value-file=/home/u/key.txt". Other entries
            // are stored as typed.
            if (!header.tcpValueFile.empty()) {
                header.tcpValueFile = AbsoluteFile(header.tcpValueFile);
                o.zHeaders.push_back(header.tcpName + " value-file=" + header.tcpValueFile);
            } else {
                o.zHeaders.push_back(value);
            }
            break;
        }
        case kOptUserAgent:
            // The text must stay on one line. An empty text passes and is stored, so it replaces
            // the saved one with nothing.
            if (value.find_first_of("\r\n") != std::string::npos || value.size() >= XH_MAX_PATH) {
                return bad("one line of up to " + std::to_string(XH_MAX_PATH - 1) + " characters");
            }
            o.tcpUserAgent = value;
            break;
        case kOptCookies:
        case kOptCss:
        case kOptScript:
        case kOptHideList:
        case kOptRemoveList: {
            // An empty name is refused before it is made absolute, since the result could look
            // like a real path.
            if (value.empty()) {
                return bad("a file");
            }
            std::string file = AbsoluteFile(value);
            // The limit applies to the absolute path, because that is what gets stored: a short
            // "my.css" may still be too long in a deep folder.
            if (file.size() >= XH_MAX_PATH) {
                return bad("a path of up to " + std::to_string(XH_MAX_PATH - 1) + " characters");
            }
            (id == kOptCookies    ? o.tcpCookieFile
             : id == kOptCss      ? o.tcpStyleFile
             : id == kOptScript   ? o.tcpScriptFile
             : id == kOptHideList ? o.tcpHideFile
                                  : o.tcpRemoveFile) = file;
            break;
        }
        case kOptHide:
        case kOptRemove: {
            if (!XH_IsPlainSelector(value)) {
                return bad("a CSS selector");
            }
            // Hidden and removed selectors are separate lists, each with the full text limit of
            // its own.
            std::vector<std::string>& list = id == kOptHide ? o.zHide : o.zRemove;
            list.push_back(value);
            // Tested after adding, so the new selector counts. The entry stays in the list on
            // failure, which does no harm as long as the caller drops the options of a failed
            // parse.
            if (SelectorTextLength(list) >= XH_MAX_SELECTOR_TEXT) {
                error = "the selectors of '" + name + "' take more than " +
                        std::to_string(XH_MAX_SELECTOR_TEXT - 1) +
                        " characters; put them into a list file";
                return false;
            }
            break;
        }
        case kOptScale:
            // Cleared so that a repeated option is judged by its latest value. The comparison is
            // by text: "1.5" matches the scale 150, "1.50" does not.
            o.uiScale.reset();
            for (uint32_t percent : XH_PAGE_SCALES) {
                if (value == ScaleWord(percent)) {
                    o.uiScale = percent;
                }
            }
            if (!o.uiScale) {
                return bad(ScaleWords());
            }
            break;
        case kOptColorScheme:
        case kOptMedia: {
            // Both options work alike, so they share the code: a reference selects the setting to
            // fill and the list below the words to compare. The index of the matching word becomes
            // the value, so "dark" is stored as 2.
            std::optional<uint32_t>& setting = id == kOptMedia ? o.uiMedia : o.uiColorScheme;
            setting.reset();
            const std::vector<std::string> words =
                id == kOptMedia
                    ? std::vector<std::string>(std::begin(kMedia), std::end(kMedia))
                    : std::vector<std::string>(std::begin(kColorSchemes), std::end(kColorSchemes));
            for (uint32_t i = 0; i < words.size(); ++i) {
                if (value == words[i]) {
                    setting = i;
                }
            }
            if (!setting) {
                return bad(Join(words));
            }
            break;
        }
        // An id without a case is accepted and has no effect, so a table entry that lacks one
        // would be ignored silently.
        default:
            break;
    }
    return true;
}

// The option as the user wrote it, for a message: "--name" without its
// value, or "-x".
std::string GivenName(const std::string& word, int letter) {
    // "--width=5" gives "--width"; without '=' find returns npos and substr takes the whole word.
    // For a short option the word may be a group such as "-qj", so the letter reported by the scan
    // is used.
    if (word.compare(0, 2, "--") == 0) {
        return word.substr(0, word.find('='));
    }
    return std::string("-") + static_cast<char>(letter);
}

}  // namespace

// Scans from left to right and stops at the first error. On false, o still holds what came before
// the faulty word and should not be used.
bool XH_ParseBatchArguments(const std::vector<std::string>& args, XHSTRU_BATCH_OPTIONS& o,
                            std::string& error) {
    // getopt_long wants a program name first and writable texts.
    std::vector<std::string> words = {"pageloom-batch"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        // The pointers lead into the strings of words, so words must not grow or change from here
        // until the scan is over.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // "-" keeps the inputs in their place among the options (a list file's
    // entries go where it was named); ":" reports a missing value apart.
    std::string shortOptions = "-:";
    std::vector<option> longOptions;
    for (const XHSTRU_BATCH_OPTION& opt : Options()) {
        const int hasArg = opt.tcpValue ? required_argument : no_argument;
        if (opt.iId < 256) {
            shortOptions += static_cast<char>(opt.iId);
            shortOptions += opt.tcpValue ? ":" : "";
        }
        // The null in the third field makes getopt_long return the entry's id, so the long and the
        // short form arrive at the same case.
        longOptions.push_back({opt.tcpName, hasArg, nullptr, opt.iId});
    }
    // getopt_long has no length parameter and finds the end of the list by this zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    opterr = 0;  // the messages are ours
    optind = 0;  // starts a new scan
    for (;;) {
        // The word being read: optind moves past a group of short options
        // ("-qj4") only at its last letter.
        const int at = std::max(optind, 1);
        // The scan does not reorder argv in the "-" mode, so an index into argv is valid for words
        // too. The bound is needed for the last call, when optind is already at the end.
        const std::string word = at < argc ? words[at] : std::string();
        // Only a long option writes the index, so it has to be reset in every round; the test for
        // the name below relies on it.
        int longIndex = -1;
        const int id =
            getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), &longIndex);
        if (id == -1) {
            break;
        }
        if (id == 1) {
            // In this mode a word that is no option comes back with the id 1 and its text in
            // optarg. A lone "-" counts as such a word and stands for standard input here.
            o.zInputs.push_back({std::string(optarg) == "-"
                                     ? XHSTRU_BATCH_OPTIONS::Input::StandardInput
                                     : XHSTRU_BATCH_OPTIONS::Input::Text,
                                 optarg});
            continue;
        }
        if (id == ':') {
            error = "option '" + GivenName(word, optopt) + "' needs a value";
            return false;
        }
        if (id == '?') {
            // A long switch given a value comes back with its own id; an
            // unknown long option with none.
            const std::string name = GivenName(word, optopt);
            // "--quiet=x" leaves the id of quiet in optopt and is reported as a switch given a
            // value; "--foo" leaves 0 and is reported as unknown. An unknown short letter sets
            // optopt too, hence the second test.
            error = optopt != 0 && name.compare(0, 2, "--") == 0
                        ? "option '" + name + "' takes no value"
                        : "unknown option '" + name + "'";
            return false;
        }
        // getopt_long accepts unambiguous beginnings such as "--outp". Taking the name from the
        // table puts the full "--output" into the messages.
        const std::string name = longIndex >= 0 ? std::string("--") + longOptions[longIndex].name
                                                : std::string("-") + static_cast<char>(id);
        // optarg is null for a switch, and a std::string cannot be built from null.
        if (!TakeOption(id, name, optarg ? optarg : "", o, error)) {
            return false;
        }
    }
    // Everything after "--" is an input, "-" included.
    for (int i = optind; i < argc; ++i) {
        o.zInputs.push_back({XHSTRU_BATCH_OPTIONS::Input::Text, argv[i]});
    }
    // Tested after the scan, because --report may come after --resume on the command line.
    if (o.bResume && !o.tcpReportFile) {
        // What was done is known from the report alone.
        error = "option '--resume' needs --report FILE";
        return false;
    }
    return true;
}

namespace {

// A setting takes the option's value where the option was given.
template <typename Setting, typename Value>
void Override(Setting& setting, const std::optional<Value>& value) {
    // An unset optional leaves the saved setting in place, while a given zero is a value like any
    // other: "-t 0" does overwrite the saved timeout.
    if (value) {
        setting = *value;
    }
}

}  // namespace

namespace {

// The size counts char16_t units, not bytes. Without a value the buffer keeps the saved text.
void SetText(char16_t* buffer, size_t size, const std::optional<std::string>& value) {
    if (value) {
        XH_StrCopy(buffer, size, XH_Utf8ToUtf16(*value));
    }
}

void SetSelectors(char16_t* buffer, const std::vector<std::string>& selectors) {
    // Without a selector on the command line the saved ones stay; with at least one, the saved
    // text is replaced, not extended.
    if (selectors.empty()) {
        return;
    }
    std::string list;
    for (const std::string& selector : selectors) {
        // In CSS the comma makes a list that matches what any of its selectors matches.
        // SelectorTextLength allows for this two character separator, so both have to change
        // together.
        list += (list.empty() ? "" : ", ") + selector;
    }
    XH_StrCopy(buffer, XH_MAX_SELECTOR_TEXT, XH_Utf8ToUtf16(list));
}

void ApplyPageOptions(const XHSTRU_BATCH_OPTIONS& o, XHSTRU_PAGE_SETTINGS& p) {
    if (!o.zHeaders.empty()) {
        // Given headers replace the saved ones as a whole. Without clearing the slots first, two
        // given headers would leave a saved third one active.
        for (uint32_t i = 0; i < XH_MAX_PAGE_HEADERS; ++i) {
            p.tcaHeader[i][0] = 0;
        }
        for (size_t i = 0; i < o.zHeaders.size() && i < XH_MAX_PAGE_HEADERS; ++i) {
            XH_StrCopy(p.tcaHeader[i], XH_MAX_PATH, XH_Utf8ToUtf16(o.zHeaders[i]));
        }
    }
    SetText(p.tcaUserAgent, XH_MAX_PATH, o.tcpUserAgent);
    SetText(p.tcaCookieFile, XH_MAX_PATH, o.tcpCookieFile);
    SetText(p.tcaStyleFile, XH_MAX_PATH, o.tcpStyleFile);
    SetText(p.tcaScriptFile, XH_MAX_PATH, o.tcpScriptFile);
    SetText(p.tcaHideFile, XH_MAX_PATH, o.tcpHideFile);
    SetText(p.tcaRemoveFile, XH_MAX_PATH, o.tcpRemoveFile);
    SetSelectors(p.tcaHide, o.zHide);
    SetSelectors(p.tcaRemove, o.zRemove);
    Override(p.uiScale, o.uiScale);
    Override(p.uiColorScheme, o.uiColorScheme);
    Override(p.uiMedia, o.uiMedia);
}

}  // namespace

// Changes only what the options name; the rest of s stays as loaded. So s must hold the saved
// settings before the call, or its defaults.
void XH_ApplyBatchOptions(const XHSTRU_BATCH_OPTIONS& o, XHSTRU_SETTINGS& s) {
    if (o.tcpOutputFolder) {
        std::u16string folder = XH_AbsolutePath(XH_Utf8ToUtf16(*o.tcpOutputFolder));
        XH_AppendBackslash(folder);
        XH_StrCopy(s.zOutput.tcaFolder, XH_MAX_PATH, folder);
    }
    Override(s.zImage.uiFormat, o.uiFormat);
    Override(s.zOutput.uiNameRule, o.uiNameRule);
    // A switch can only turn its setting on; without it the saved value holds, whether on or off.
    // --no-js and --no-lazy-load below work the same way in the other direction, writing 0.
    if (o.bOverwrite) {
        s.zOutput.bOverwrite = 1;
    }
    if (o.uiBrowserMode) {
        s.zBrowser.uiSize = *o.uiBrowserMode;
        // A preset or "auto" leaves the saved width and height untouched, since they matter only
        // in the user mode.
        if (*o.uiBrowserMode == XH_BROWSER_SIZE_USER) {
            s.zBrowser.uiWidth = o.uiBrowserWidth;
            s.zBrowser.uiHeight = o.uiBrowserHeight;
        }
    }
    // uiSize selects how the image is sized: 0 full size, 1 both sides fixed, 2 by width, 3 by
    // height. With none of the options the saved choice stays. TakeOption keeps the flag and the
    // two sides from being set together, so the first branch never hides a given width.
    if (o.bFullSize) {
        s.zImage.uiSize = 0;
    } else if (o.uiWidth && o.uiHeight) {
        s.zImage.uiSize = 1;
    } else if (o.uiWidth) {
        s.zImage.uiSize = 2;
    } else if (o.uiHeight) {
        s.zImage.uiSize = 3;
    }
    // Only a side that was given is written. "--width 800" sets uiSize to 2 and the width to 800,
    // and the saved height remains without being selected.
    Override(s.zImage.uiWidth, o.uiWidth);
    Override(s.zImage.uiHeight, o.uiHeight);
    Override(s.zImage.bIsRatioWidth, o.bRatioWidth);
    Override(s.zImage.lTimestamp, o.lTimestamp);
    Override(s.zBrowser.uiTimeout, o.uiTimeout);
    Override(s.zConvert.uiDelayTime, o.uiDelay);
    Override(s.zConvert.uiSettle, o.uiSettle);
    Override(s.zConvert.uiMaxThreads, o.uiThreads);
    if (o.bNoJs) {
        s.zBrowser.bEnableJS = 0;
    }
    if (o.bNoLazyLoad) {
        s.zBrowser.bLoadLazy = 0;
    }
    Override(s.zRemote.uiLocalBrowsers, o.uiLocalBrowsers);
    ApplyPageOptions(o, s.zPage);
    // As with the headers, given endpoints replace the configured ones, and the slots are emptied
    // first so that no old entry remains behind the new ones.
    if (!o.zEndpoints.empty()) {
        for (uint32_t i = 0; i < XH_MAX_BROWSER_ENDPOINTS; ++i) {
            s.zRemote.tcaEndpoint[i][0] = 0;
        }
        for (size_t i = 0; i < o.zEndpoints.size() && i < XH_MAX_BROWSER_ENDPOINTS; ++i) {
            XH_StrCopy(s.zRemote.tcaEndpoint[i], XH_MAX_PATH, XH_Utf8ToUtf16(o.zEndpoints[i]));
        }
    }
}

// Walks the inputs in the order given and stops at the first that fails. tasks is assigned only at
// the end, so after an error it still holds what the caller had in it.
bool XH_CollectBatchInputs(const XHSTRU_BATCH_OPTIONS& o, std::istream& standardInput,
                           std::vector<std::u16string>& tasks, std::string& error) {
    CXH_TaskInputs inputs(true);
    bool stdinRead = false;
    for (const auto& input : o.zInputs) {
        bool ok = true;
        if (input.uiKind == XHSTRU_BATCH_OPTIONS::Input::Text) {
            ok = inputs.AddText(XH_Utf8ToUtf16(input.tcpValue));
        } else if (input.uiKind == XHSTRU_BATCH_OPTIONS::Input::ListFile) {
            ok = inputs.AddListFile(XH_Utf8ToUtf16(input.tcpValue));
        } else if (!stdinRead) {
            // Standard input can be read once; a second "-" adds nothing.
            stdinRead = true;
            const std::string bytes((std::istreambuf_iterator<char>(standardInput)), {});
            if (standardInput.bad()) {
                error = "cannot read standard input";
                return false;
            }
            ok = inputs.AddList(bytes, u"standard input");
        }
        if (!ok) {
            error = XH_InputErrorText(inputs.GetError());
            return false;
        }
    }
    tasks = inputs.GetTexts();
    return true;
}

// Returns the one table the parser uses, so a reader of it sees the options that are accepted.
const std::vector<XHSTRU_BATCH_OPTION>& XH_BatchOptionTable() {
    return Options();
}

// The usage text and the manual page share these texts, so they are plain text without roff
// escapes. A line break is kept in the terminal help but becomes a space in the manual page.
const XHSTRU_BATCH_HELP_TEXTS& XH_BatchHelpTexts() {
    static const XHSTRU_BATCH_HELP_TEXTS texts = {
        "Turns web pages and local .htm, .html, .mht, .mhtml and .txt files into images,\n"
        "with the engine and the settings of the desktop program.",
        {
            {"URL", "a web address starting with http:// or https://"},
            {"FILE", "a local page; a relative path is taken from the current folder"},
            {"-", "the entries given on standard input, one per line"},
        },
        "The same text given twice is converted once.",
        {
            {"0", "every task completed"},
            {"1", "a task did not complete"},
            {"2", "a usage error"},
            {"130", "stopped with Ctrl+C (a second Ctrl+C ends at once)"},
        },
    };
    return texts;
}

std::string XH_BatchUsage() {
    const XHSTRU_BATCH_HELP_TEXTS& texts = XH_BatchHelpTexts();
    std::string usage = "Usage: pageloom-batch [OPTIONS] INPUT...\n\n";
    usage += std::string(texts.tcpSummary) + "\n\nInputs:\n";
    for (const XHSTRU_BATCH_HELP_ITEM& input : texts.zInputs) {
        usage += HelpLines(std::string("  ") + input.tcpName, input.tcpHelp);
    }
    // Dereferenced without a test, so the table has to keep its entry with the id 'l'. The loop
    // below skips that id, because the option is already listed here among the inputs.
    usage += HelpLines(*FindOption('l'));
    usage += std::string("  ") + texts.tcpInputNote + "\n";
    usage += "\nOptions (they override the saved settings for this run only):\n";
    for (const XHSTRU_BATCH_OPTION& option : Options()) {
        if (option.iId != 'l') {
            usage += HelpLines(option);
        }
    }
    usage += "\nExit status:\n";
    for (const XHSTRU_BATCH_HELP_ITEM& status : texts.zExitStatus) {
        std::string code = std::string("  ") + status.tcpName;
        // Pads the code to a column of 7: "  130" gets two spaces and "  0" four. A longer code
        // would be cut off by resize, so it suits codes of up to three digits.
        code.resize(7, ' ');
        usage += code + status.tcpHelp + "\n";
    }
    return usage;
}
