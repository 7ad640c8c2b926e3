// Read-only key lookup in profile files stored either as UTF-16LE with a
// byte-order mark or as 8-bit (UTF-8) text: the language files.
//
// The lookup is deliberately literal: the section header must be followed by
// CR LF, a key must start a line and be followed directly by "=", and the
// key search runs on past the end of the wanted section.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns the length of the value found (0 when nothing was found or the
// value is empty) and always leaves a terminated text in the buffer: the
// value cut to size - 1 characters, or else the default.
size_t XH_GetPrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* def,
                                  char16_t* buffer, size_t size, const char16_t* path);

// The decimal integer at the start of the value; the default when nothing is
// found or the value does not start with a number.
int32_t XH_GetPrivateProfileInt(const char16_t* section, const char16_t* key, int32_t def,
                                const char16_t* path);
