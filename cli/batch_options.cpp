#include "cli/batch_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <istream>
#include <set>
#include <sstream>

#include "app/shell_paths.h"
#include "app/text.h"
#include "engine/task_list_file.h"
#include "imaging/image_formats.h"
#include "imaging/timestamp.h"
#include "settings/setting_values.h"

namespace {

bool ParseNumber(const std::string& text, uint64_t max, uint32_t& value) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

bool ParseSize(const std::string& text, uint32_t& w, uint32_t& h) {
    size_t x = text.find('x');
    return x != std::string::npos && ParseNumber(text.substr(0, x), XH_MAX_SIZE_SETTING, w) &&
           w >= 1 && ParseNumber(text.substr(x + 1), XH_MAX_SIZE_SETTING, h) && h >= 1;
}

bool HasAcceptedExtension(std::u16string_view path) {
    std::u16string ext = XH_GetFileExtension(path);
    return ext == u".HTM" || ext == u".HTML" || ext == u".MHT" || ext == u".MHTML" ||
           ext == u".TXT";
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) {
        return path;
    }
    std::string base = cwd;
    std::string rel = path;
    while (rel.compare(0, 2, "./") == 0) {
        rel.erase(0, 2);
    }
    return base + (base.back() == '/' ? "" : "/") + rel;
}

std::string TrimLine(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
    }
    size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : line.substr(start);
}

// One entry of a list or of the command line: a web address as it is, a
// local file made absolute after checking that it exists.
bool AddEntry(const std::u16string& entry, const std::string& where,
              std::vector<std::u16string>& tasks, std::set<std::u16string>& seen,
              std::string& error) {
    std::u16string text = entry;
    if (!XH_IsHttpURL(text)) {
        std::string native = XH_Utf16ToUtf8(text);
        if (!HasAcceptedExtension(text) || native.find("://") != std::string::npos) {
            error = where + "'" + native +
                    "' is neither a web address (http://, https://) nor a .htm, .html, .mht, "
                    ".mhtml or .txt file";
            return false;
        }
        struct stat st;
        if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            error = where + "no such file: '" + native + "'";
            return false;
        }
        text = XH_Utf8ToUtf16(Absolute(native));
    }
    if (seen.insert(text).second) {
        tasks.push_back(text);
    }
    return true;
}

// Reads a list: the UTF-16LE list files of the desktop program, or UTF-8
// text with one entry per line (blank lines and lines starting with "#" are
// skipped).
bool ReadList(std::istream& in, const std::string& name, std::vector<std::u16string>& entries) {
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) {
        return false;
    }
    if (XH_HasUtf16LeBom(bytes)) {
        ReadURLListFile(XH_Utf8ToUtf16(name), entries);
        return true;
    }
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        line = TrimLine(line);
        if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);
        }
        if (!line.empty() && line[0] != '#') {
            entries.push_back(XH_Utf8ToUtf16(line));
        }
    }
    return true;
}

}  // namespace

bool XH_ParseBatchArguments(const std::vector<std::string>& args, XHSTRU_BATCH_OPTIONS& o,
                            std::string& error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            o.inputs.push_back({arg == "-" && !optionsEnded
                                    ? XHSTRU_BATCH_OPTIONS::Input::StandardInput
                                    : XHSTRU_BATCH_OPTIONS::Input::Text,
                                arg});
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (arg.compare(0, 2, "--") == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        auto value = [&](std::string& out) {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = "option '" + name + "' needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto bad = [&](const std::string& v, const std::string& expected) {
            error = "invalid value '" + v + "' for option '" + name + "' (" + expected + ")";
            return false;
        };
        std::string v;
        uint32_t n = 0;
        if (name == "-h" || name == "--help") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "-q" || name == "--quiet") {
            o.quiet = true;
        } else if (name == "--overwrite") {
            o.overwrite = true;
        } else if (name == "--no-js") {
            o.noJs = true;
        } else if (name == "--full-size") {
            o.fullSize = true;
            o.width.reset();
            o.height.reset();
        } else if (name == "-l" || name == "--list") {
            if (!value(v)) {
                return false;
            }
            o.inputs.push_back({XHSTRU_BATCH_OPTIONS::Input::ListFile, v});
        } else if (name == "--config") {
            if (!value(v)) {
                return false;
            }
            o.configFile = v;
        } else if (name == "--report") {
            if (!value(v)) {
                return false;
            }
            o.reportFile = v;
        } else if (name == "-o" || name == "--output") {
            if (!value(v)) {
                return false;
            }
            if (v.empty()) {
                return bad(v, "a folder");
            }
            o.outputFolder = v;
        } else if (name == "-f" || name == "--format") {
            if (!value(v)) {
                return false;
            }
            o.format = XH_ImageFormatOfExtension(u"." + XH_Utf8ToUtf16(v));
            if (*o.format == XH_FORMAT_COUNT) {
                return bad(v, "bmp, emf, gif, jpg, png, tif or wmf");
            }
        } else if (name == "-n" || name == "--name-rule") {
            if (!value(v)) {
                return false;
            }
            static const char* const kRules[] = {"url", "number", "timestamp", "hex"};
            o.nameRule.reset();
            for (uint32_t k = 0; k < 4; ++k) {
                if (v == kRules[k]) {
                    o.nameRule = k;
                }
            }
            if (!o.nameRule) {
                return bad(v, "url, number, timestamp or hex");
            }
        } else if (name == "-b" || name == "--browser-size") {
            if (!value(v)) {
                return false;
            }
            uint32_t w = 0, h = 0;
            o.browserMode.reset();
            for (uint32_t k = 0; k < XH_BROWSER_PRESET_COUNT; ++k) {
                if (v == std::to_string(XH_BROWSER_PRESETS[k].uiWidth) + "x" +
                             std::to_string(XH_BROWSER_PRESETS[k].uiHeight)) {
                    o.browserMode = k;
                }
            }
            if (o.browserMode) {
                // a preset
            } else if (v == "auto") {
                o.browserMode = XH_BROWSER_SIZE_AUTO;
            } else if (ParseSize(v, w, h)) {
                o.browserMode = XH_BROWSER_SIZE_USER;
                o.browserWidth = w;
                o.browserHeight = h;
            } else {
                return bad(v, "800x600, 1024x768, 1280x960, 1920x1440, auto or WxH up to 10000");
            }
        } else if (name == "--width" || name == "--height") {
            if (!value(v)) {
                return false;
            }
            if (!ParseNumber(v, XH_MAX_SIZE_SETTING, n) || n == 0) {
                return bad(v, "1 to 10000 pixels");
            }
            (name == "--width" ? o.width : o.height) = n;
            o.fullSize = false;
        } else if (name == "--ratio") {
            if (!value(v)) {
                return false;
            }
            if (v != "width" && v != "height") {
                return bad(v, "width or height");
            }
            o.ratioWidth = v == "width" ? 1 : 0;
        } else if (name == "--timestamp") {
            if (!value(v)) {
                return false;
            }
            if (!ParseNumber(v, XH_TIMESTAMP_LAYOUTS, n)) {
                return bad(v, "0, 1, 2 or 3");
            }
            o.timestamp = static_cast<int32_t>(n);
        } else if (name == "-t" || name == "--timeout") {
            if (!value(v)) {
                return false;
            }
            if (!ParseNumber(v, 86400 * 365, n)) {
                return bad(v, "seconds, 0 for none");
            }
            o.timeout = n;
        } else if (name == "-d" || name == "--delay") {
            if (!value(v)) {
                return false;
            }
            if (!ParseNumber(v, 3600000, n)) {
                return bad(v, "milliseconds");
            }
            o.delay = n;
        } else if (name == "-j" || name == "--threads") {
            if (!value(v)) {
                return false;
            }
            if (!ParseNumber(v, XH_MAX_THREADS, n) || n < XH_MIN_THREADS) {
                return bad(v, "1 to 10");
            }
            o.threads = n;
        } else {
            error = "unknown option '" + name + "'";
            return false;
        }
        if (inlineValue && (name == "--help" || name == "--version" || name == "--quiet" ||
                            name == "--overwrite" || name == "--no-js" || name == "--full-size")) {
            error = "option '" + name + "' takes no value";
            return false;
        }
    }
    return true;
}

void XH_ApplyBatchOptions(const XHSTRU_BATCH_OPTIONS& o, XHSTRU_SETTINGS& s) {
    if (o.outputFolder) {
        std::u16string folder = XH_Utf8ToUtf16(Absolute(*o.outputFolder));
        XH_AppendBackslash(folder);
        XH_StrCopy(s.zOutput.tcaFolder, XH_MAX_PATH, folder);
    }
    if (o.format) {
        s.zImage.uiFormat = *o.format;
    }
    if (o.nameRule) {
        s.zOutput.uiNameRule = *o.nameRule;
    }
    if (o.overwrite) {
        s.zOutput.bOverwrite = 1;
    }
    if (o.browserMode) {
        s.zBrowser.uiSize = *o.browserMode;
        if (*o.browserMode == XH_BROWSER_SIZE_USER) {
            s.zBrowser.uiWidth = o.browserWidth;
            s.zBrowser.uiHeight = o.browserHeight;
        }
    }
    if (o.fullSize) {
        s.zImage.uiSize = 0;
    } else if (o.width && o.height) {
        s.zImage.uiSize = 1;
    } else if (o.width) {
        s.zImage.uiSize = 2;
    } else if (o.height) {
        s.zImage.uiSize = 3;
    }
    if (o.width) {
        s.zImage.uiWidth = *o.width;
    }
    if (o.height) {
        s.zImage.uiHeight = *o.height;
    }
    if (o.ratioWidth) {
        s.zImage.bIsRatioWidth = *o.ratioWidth;
    }
    if (o.timestamp) {
        s.zImage.lTimestamp = *o.timestamp;
    }
    if (o.timeout) {
        s.zBrowser.uiTimeout = *o.timeout;
    }
    if (o.delay) {
        s.zConvert.uiDelayTime = *o.delay;
    }
    if (o.threads) {
        s.zConvert.uiMaxThreads = *o.threads;
    }
    if (o.noJs) {
        s.zBrowser.bEnableJS = 0;
    }
}

bool XH_CollectBatchInputs(const XHSTRU_BATCH_OPTIONS& o, std::istream& standardInput,
                           std::vector<std::u16string>& tasks, std::string& error) {
    std::set<std::u16string> seen;
    bool stdinRead = false;
    for (const auto& input : o.inputs) {
        std::vector<std::u16string> entries;
        std::string where;
        if (input.kind == XHSTRU_BATCH_OPTIONS::Input::Text) {
            entries.push_back(XH_Utf8ToUtf16(input.value));
        } else if (input.kind == XHSTRU_BATCH_OPTIONS::Input::StandardInput) {
            if (stdinRead) {
                continue;
            }
            stdinRead = true;
            where = "standard input: ";
            if (!ReadList(standardInput, "-", entries)) {
                error = "cannot read standard input";
                return false;
            }
        } else {
            std::ifstream list(input.value, std::ios::binary);
            struct stat st;
            if (!list || ::stat(input.value.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                error = "cannot read list file '" + input.value + "'";
                return false;
            }
            where = input.value + ": ";
            if (!ReadList(list, input.value, entries)) {
                error = "cannot read list file '" + input.value + "'";
                return false;
            }
        }
        for (const std::u16string& entry : entries) {
            if (!AddEntry(entry, where, tasks, seen, error)) {
                return false;
            }
        }
    }
    return true;
}

std::string XH_BatchUsage() {
    return R"(Usage: pageloom-batch [OPTIONS] INPUT...

Turns web pages and local .htm, .html, .mht, .mhtml and .txt files into images,
with the engine and the settings of the desktop program.

Inputs:
  URL                    a web address starting with http:// or https://
  FILE                   a local page; a relative path is taken from the current folder
  -l, --list FILE        the entries of a list file (*.urllist, or UTF-8 text with
                         one entry per line; blank lines and lines starting with # are skipped)
  -                      the entries given on standard input, one per line
  The same text given twice is converted once.

Options (they override the saved settings for this run only):
  -o, --output DIR       output folder, created if missing
  -f, --format FMT       bmp, emf, gif, jpg, png, tif or wmf
  -n, --name-rule RULE   url (named after the address), number (counting on across
                         runs), timestamp or hex (hexadecimal timestamp)
      --overwrite        replace existing files instead of adding -1, -2, ...
  -b, --browser-size S   800x600, 1024x768, 1280x960, 1920x1440, auto (1024x768) or WxH
      --width PX         scale the image to this width (keeping its proportions)
      --height PX        scale the image to this height; with --width both are fixed
      --ratio SIDE       with both fixed: width or height gives the scale
      --full-size        keep the page's full size (the default)
      --timestamp N      stamp the date and time: 0 none, 1 mm/dd/yyyy, 2 dd-mm-yyyy,
                         3 yyyy-mm-dd
  -t, --timeout SEC      give up on a page after SEC seconds (0: never)
  -d, --delay MS         wait MS milliseconds after a page has loaded
  -j, --threads N        convert N pages at once (1 to 10)
      --no-js            do not run the pages' scripts
      --config FILE      use this configuration file instead of the desktop program's
      --report FILE      write one JSON object per task and line, as each task ends
  -q, --quiet            print only errors
  -h, --help             show this help
      --version          show the version

Exit status: 0 when every task completed, 1 when any did not, 2 for a usage
error, 130 when stopped with Ctrl+C.
)";
}
