#include "settings/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shell_paths.h"
#include "app/text.h"

namespace {

std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? v : fallback;
}

std::string FirstOfList(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) {
        return fallback;
    }
    std::string s = v;
    return s.substr(0, s.find(':'));
}

// The documents folder as the desktop names it in user-dirs.dirs, for
// example XDG_DOCUMENTS_DIR="$HOME/Dokumente"; ~/Documents otherwise.
std::string DocumentsFolder() {
    std::string config = EnvOr("XDG_CONFIG_HOME", Home() + "/.config");
    FILE* f = std::fopen((config + "/user-dirs.dirs").c_str(), "r");
    std::string result = Home() + "/Documents";
    if (!f) {
        return result;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::string s = line;
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        if (s.compare(0, key.size(), key) != 0) {
            continue;
        }
        size_t end = s.find('"', key.size());
        if (end == std::string::npos) {
            continue;
        }
        std::string value = s.substr(key.size(), end - key.size());
        if (value.compare(0, 5, "$HOME") == 0) {
            value = Home() + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') {
            result = value;
        }
    }
    std::fclose(f);
    return result;
}

}  // namespace

char16_t* XH_GetShellFolderPath(char16_t* buffer, int kind) {
    if (!buffer) {
        return nullptr;
    }
    std::string folder;
    switch (kind) {
        case XH_FOLDER_COMMON_DOCUMENTS:
            folder = FirstOfList("XDG_DATA_DIRS", "/usr/local/share");
            break;
        case XH_FOLDER_APPDATA:
            folder = EnvOr("XDG_CONFIG_HOME", Home() + "/.config");
            break;
        case XH_FOLDER_COMMON_APPDATA:
            folder = FirstOfList("XDG_CONFIG_DIRS", "/etc/xdg");
            break;
        case XH_FOLDER_LOCAL_APPDATA:
            folder = EnvOr("XDG_DATA_HOME", Home() + "/.local/share");
            break;
        case XH_FOLDER_PROFILE:
            folder = Home();
            break;
        default:
            folder = DocumentsFolder();
            break;
    }
    std::u16string path = XH_Utf8ToUtf16(folder);
    XH_AppendBackslash(path);
    if (path.size() >= XH_MAX_PATH || !XH_CreateFolderTree(path.c_str())) {
        buffer[0] = 0;
        return nullptr;
    }
    XH_StrCopy(buffer, XH_MAX_PATH, path);
    return buffer;
}

char16_t* XH_GetModuleFolder(size_t size, char16_t* buffer) {
    if (!buffer || size == 0) {
        return nullptr;
    }
    buffer[0] = 0;
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        return nullptr;
    }
    exe[n] = 0;
    std::u16string path = XH_Utf8ToUtf16(exe);
    if (path.size() >= size) {
        return nullptr;
    }
    XH_StrCopy(buffer, size, path);
    return XH_StripFileName(buffer);
}

char16_t* XH_StripFileName(char16_t* path) {
    if (!path) {
        return path;
    }
    size_t n = XH_StrLen(path);
    for (size_t i = n; i-- > 1;) {
        if (XH_IsSeparator(path[i])) {
            path[i + 1] = 0;
            break;
        }
    }
    return path;
}

bool XH_CreateFolderTree(const char16_t* path) {
    if (!path || !path[0]) {
        return false;
    }
    std::string native = XH_NativePath(path);
    if (::mkdir(native.c_str(), 0777) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        struct stat st;
        return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (errno != ENOENT) {
        return false;
    }
    // Create the parent first: drop one trailing separator and cut the copy
    // just after its last remaining one.
    std::u16string parent = path;
    if (XH_IsSeparator(parent.back())) {
        parent.pop_back();
    }
    size_t cut = parent.find_last_of(u"/\\");
    if (cut == std::u16string::npos || cut == 0) {
        return false;
    }
    parent.resize(cut + 1);
    if (parent.size() >= XH_StrLen(path) || !XH_CreateFolderTree(parent.c_str())) {
        return false;
    }
    if (::mkdir(native.c_str(), 0777) == 0) {
        return true;
    }
    struct stat st;
    return errno == EEXIST && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
