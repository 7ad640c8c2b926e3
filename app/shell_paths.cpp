#include "app/shell_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/text.h"

char16_t* XH_AppendBackslash(char16_t* path, size_t size) {
    if (!path) {
        return path;
    }
    size_t n = XH_StrLen(path);
    if (n == 0 || XH_IsSeparator(path[n - 1]) || n + 2 > size) {
        return path;
    }
    path[n] = u'/';
    path[n + 1] = 0;
    return path;
}

void XH_AppendBackslash(std::u16string& path) {
    if (!path.empty() && !XH_IsSeparator(path.back())) {
        path.push_back(u'/');
    }
}

std::u16string XH_GetFileExtension(std::u16string_view path) {
    for (size_t i = path.size(); i-- > 1;) {
        if (path[i] == u'.') {
            return XH_ToUpper(path.substr(i));
        }
        if (XH_IsSeparator(path[i])) {
            break;
        }
    }
    return std::u16string();
}

char16_t* XH_GetFileExtension(char16_t* buffer, size_t size, const char16_t* path) {
    if (buffer && size > 0) {
        buffer[0] = 0;
    }
    if (!path) {
        return nullptr;
    }
    std::u16string ext = XH_GetFileExtension(std::u16string_view(path));
    if (ext.empty() || !buffer || size == 0) {
        return nullptr;
    }
    XH_StrCopy(buffer, size, ext);
    return buffer;
}

uint32_t XH_GetFileSize(const char16_t* path) {
    if (!path) {
        return 0;
    }
    struct stat st;
    if (::stat(XH_NativePath(path).c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
}

bool XH_IsHttpURL(std::u16string_view text) {
    return XH_ToUpper(text.substr(0, 7)) == u"HTTP://" ||
           XH_ToUpper(text.substr(0, 8)) == u"HTTPS://";
}

std::u16string XH_AbsolutePath(std::u16string_view path) {
    if (!path.empty() && path[0] == u'/') {
        return std::u16string(path);
    }
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) {
        return std::u16string(path);
    }
    while (path.substr(0, 2) == u"./") {
        path.remove_prefix(2);
    }
    std::u16string base = XH_Utf8ToUtf16(cwd);
    XH_AppendBackslash(base);
    return base + std::u16string(path);
}

std::string XH_NativePath(std::u16string_view path) {
    return XH_Utf16ToUtf8(path);
}
