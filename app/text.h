// UTF-16 texts: conversions and case-insensitive comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string XH_Utf8ToUtf16(std::string_view text);
// The same, except that each byte which does not begin a valid sequence
// becomes escapeBase + the byte (escapeBase not 0), so that a caller can
// give the bytes back as they were.
std::u16string XH_Utf8ToUtf16KeepingBytes(std::string_view text, char16_t escapeBase);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string XH_Utf16ToUtf8(std::u16string_view text);

// Text files in UTF-16LE start with the byte-order mark FF FE.
bool XH_HasUtf16LeBom(std::string_view bytes);
// The UTF-16LE bytes as code units, two bytes each; an odd last byte is
// dropped. The caller strips the byte-order mark first.
std::u16string XH_Utf16LeToUtf16(std::string_view bytes);
// The text as the bytes of a UTF-16LE file: the byte-order mark, then two
// bytes per code unit.
std::string XH_Utf16ToUtf16LeFile(std::u16string_view text);

// Upper case of one UTF-16 code unit, independent of the process locale.
char16_t XH_ToUpper(char16_t c);
std::u16string XH_ToUpper(std::u16string_view text);

// Finds needle in haystack from position `from`, comparing without regard to
// case. Returns std::u16string::npos when absent.
size_t XH_FindNoCase(std::u16string_view haystack, std::u16string_view needle, size_t from = 0);
bool XH_EqualNoCase(std::u16string_view a, std::u16string_view b);

// Length of a terminated UTF-16 text.
size_t XH_StrLen(const char16_t* text);

// Copies src into a buffer of `size` code units, cut to size - 1 and always
// terminated (nothing is written when size is 0). Returns the units copied.
size_t XH_StrCopy(char16_t* buffer, size_t size, std::u16string_view src);

// Reads a whole text of decimal digits (no sign, no blanks) of at most
// `max`. False, and *value untouched, for anything else.
bool XH_ParseDecimal(std::string_view text, uint32_t max, uint32_t* value);

// Short form for passing UTF-16 texts to the printf-style trace functions.
inline std::string XH_U8(std::u16string_view text) {
    return XH_Utf16ToUtf8(text);
}
