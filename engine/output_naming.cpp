#include "engine/output_naming.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/shell_paths.h"
#include "app/text.h"
#include "engine/browser/url_text.h"
#include "imaging/image_formats.h"

namespace {

uint32_t g_lastTime = 0;
uint32_t g_sameSecondCount = 0;

// Rule 0: the URL without a leading "http://", with every character that a
// file name cannot hold turned into "-". The user name and password of an
// address never go into a file name, and neither do the leading separators
// of an absolute path: a name that begins with "-" is taken for an option by
// the commands a user runs on it.
std::u16string NameFromUrl(const std::u16string& url) {
    std::u16string name = XH_Utf8ToUtf16(XH_StripURLUserInfo(url));
    if (XH_ToUpper(std::u16string_view(name).substr(0, 7)) == u"HTTP://") {
        name.erase(0, 7);
    }
    for (char16_t& c : name) {
        switch (c) {
            case u'\\':
            case u'/':
            case u':':
            case u'*':
            case u'?':
            case u'"':
            case u'<':
            case u'>':
            case u'|':
                c = u'-';
                break;
            default:
                break;
        }
    }
    const size_t first = name.find_first_not_of(u'-');
    return first == std::u16string::npos ? std::u16string(u"page") : name.substr(first);
}

size_t Utf8Length(std::u16string_view text) {
    return XH_Utf16ToUtf8(text).size();
}

std::u16string HashText(std::u16string_view text) {
    uint64_t h = 1469598103934665603ull;
    for (char16_t c : text) {
        h ^= static_cast<uint64_t>(c & 0xFF);
        h *= 1099511628211ull;
        h ^= static_cast<uint64_t>(c >> 8);
        h *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return XH_Utf8ToUtf16(hex);
}

// A name part that would make the file's path component longer than the
// file system allows keeps its start and gets "~" and a hash of the whole
// name, so long names that differ only at the end stay distinct. Room is
// kept for the "-k" counter and the extension.
std::u16string FitComponent(const std::u16string& folder, const std::u16string& name,
                            std::u16string_view ext) {
    size_t cut = folder.find_last_of(u"/\\");
    std::u16string_view tail = cut == std::u16string::npos
                                   ? std::u16string_view(folder)
                                   : std::u16string_view(folder).substr(cut + 1);
    const size_t kCounter = 11;  // "-" and up to ten digits
    size_t fixed = Utf8Length(tail) + Utf8Length(ext) + kCounter;
    if (fixed + Utf8Length(name) <= XH_MAX_COMPONENT_BYTES) {
        return name;
    }
    std::u16string hash = u"~" + HashText(name);
    if (fixed + hash.size() >= XH_MAX_COMPONENT_BYTES) {
        return name;  // the folder itself leaves no room; the write will tell
    }
    size_t budget = XH_MAX_COMPONENT_BYTES - fixed - hash.size();
    std::u16string prefix;
    size_t bytes = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        size_t units = (name[i] >= 0xD800 && name[i] <= 0xDBFF && i + 1 < name.size()) ? 2 : 1;
        size_t len = Utf8Length(std::u16string_view(name).substr(i, units));
        if (bytes + len > budget) {
            break;
        }
        prefix.append(name, i, units);
        bytes += len;
        i += units - 1;
    }
    return prefix + hash;
}

std::u16string Decimal(uint64_t v) {
    return XH_Utf8ToUtf16(std::to_string(v));
}

}  // namespace

const char16_t* GetFormatExtension(uint32_t format) {
    return XH_IMAGE_FORMATS[format < XH_FORMAT_COUNT ? format : XH_FORMAT_PNG].tcpExtension;
}

uint32_t GetSameSecondCount(uint32_t time) {
    if (time == g_lastTime) {
        ++g_sameSecondCount;
    } else {
        g_sameSecondCount = 0;
        g_lastTime = time;
    }
    return g_sameSecondCount;
}

bool XH_FileExists(const std::u16string& path, int* error) {
    if (error) {
        *error = 0;
    }
    struct stat st;
    if (::lstat(XH_NativePath(path).c_str(), &st) == 0) {
        return true;
    }
    // Nothing there, or a path that cannot hold a file at all (a file on
    // the way, a name too long): the write tells the user about the latter.
    if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG && error) {
        *error = errno;
    }
    return false;
}

std::u16string XH_UrlRuleFileName(const XHSTRU_SETTINGS& settings, const std::u16string& url) {
    const std::u16string folder = settings.zOutput.tcaFolder;
    const std::u16string ext = GetFormatExtension(settings.zImage.uiFormat);
    return folder + FitComponent(folder, NameFromUrl(url), ext) + ext;
}

bool MakeSaveFileName(XHSTRU_SETTINGS* settings, XHSTRU_CONVERT_ITEM* task,
                      const XH_TakenNames* taken) {
    return MakeSaveFileName(
        settings, task, static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))), taken);
}

bool MakeSaveFileName(XHSTRU_SETTINGS* settings, XHSTRU_CONVERT_ITEM* task, uint32_t now,
                      const XH_TakenNames* taken) {
    if (!settings || !task) {
        return false;
    }
    task->tcpSaveFile.clear();
    task->tcpError.clear();
    const std::u16string folder = settings->zOutput.tcaFolder;
    const std::u16string ext = GetFormatExtension(settings->zImage.uiFormat);

    std::u16string name;
    switch (settings->zOutput.uiNameRule) {
        case 1:
            settings->zOutput.uiNumberPos += 1;
            name = Decimal(settings->zOutput.uiNumberPos);
            break;
        case 2: {
            uint32_t n = GetSameSecondCount(now);
            name = Decimal(now);
            if (n != 0) {
                name += u"-" + Decimal(n);
            }
            break;
        }
        case 3: {
            uint32_t n = GetSameSecondCount(now);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", now);
            name = XH_Utf8ToUtf16(hex);
            if (n != 0) {
                name += u"-" + Decimal(uint64_t{n} + 1);
            }
            break;
        }
        default:
            name = NameFromUrl(task->tcpURL);
            break;
    }
    name = FitComponent(folder, name, ext);

    const std::u16string base = folder + name;
    std::u16string path = base + ext;
    for (int32_t k = 1;; ++k) {
        const bool held = taken && taken->count(path) != 0;
        if (!held && settings->zOutput.bOverwrite) {
            break;
        }
        int error = 0;
        if (!held && !XH_FileExists(path, &error)) {
            if (error != 0) {
                // Every name in a folder that cannot be searched gives the
                // same answer, so counting on would never end.
                task->tcpError =
                    u"cannot look into the output folder: " + XH_Utf8ToUtf16(std::strerror(error));
                return false;
            }
            break;
        }
        if (k > XH_MAX_NAME_COUNTER) {
            task->tcpError = u"no free file name in the output folder";
            return false;
        }
        path = base + u"-" + Decimal(static_cast<uint64_t>(k)) + ext;
    }
    task->tcpSaveFile = std::move(path);
    return true;
}
