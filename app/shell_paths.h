// Small path and address helpers shared by the whole program.
//
// Paths use "/", but every routine that looks for a separator accepts "/" and
// "\" alike, so paths typed the other way still work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Code units of a path buffer, the terminating null included: paths and
// most texts of the settings and the task list are cut to fit.
inline constexpr size_t XH_MAX_PATH = 260;

inline bool XH_IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

// Appends the path separator unless the text already ends with "/" or "\".
// An empty text stays empty (it names no folder). The buffer holds `size`
// code units; a text that has no room left is not changed.
char16_t* XH_AppendBackslash(char16_t* path, size_t size);
void XH_AppendBackslash(std::u16string& path);

// Empties the buffer, then scans the path from its last character back to
// its second one: at a dot it copies the text from that dot on, upper-cased
// (".JPG"), and returns the buffer; at a separator, or when the scan ends, it
// returns nullptr and leaves the buffer empty. The first character is never
// looked at, so ".profile" has no extension.
char16_t* XH_GetFileExtension(char16_t* buffer, size_t size, const char16_t* path);
// The same rule; the empty text when there is no extension.
std::u16string XH_GetFileExtension(std::u16string_view path);

// The low 32 bits of the size of the file; 0 when it cannot be found.
uint32_t XH_GetFileSize(const char16_t* path);

// True when the text starts with "HTTP://" or "HTTPS://" in any case.
bool XH_IsHttpURL(std::u16string_view text);

// The path made absolute against the current folder ("./" at its start
// dropped); an absolute path, or any path when the current folder cannot be
// had, comes back as it is.
std::u16string XH_AbsolutePath(std::u16string_view path);

// The path as the file system takes it (UTF-8).
std::string XH_NativePath(std::u16string_view path);
