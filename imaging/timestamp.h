// The date and time stamped on a finished capture.
//
// Three layouts of the local time on the 24-hour clock:
//   1 "%02d/%02d/%4d %02d:%02d:%02d"  month, day, year, hour, minute, second
//   2 "%02d-%02d-%4d %02d:%02d:%02d"  day, month, year, ...
//   3 "%4d-%02d-%02d %02d:%02d:%02d"  year, month, day, ...
// Any other layout means no timestamp.
//
// The text is drawn in "Arial" (through fontconfig; Liberation Sans is its
// metric twin), 12-pixel cell height, regular weight, red, anti-aliased on a
// transparent background: its right edge 10 pixels from the right border of
// the image and its bottom 2 pixels above the bottom border.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "imaging/bitmap_handle.h"

// The layouts are numbered 1 to this; 0 is none.
inline constexpr int32_t XH_TIMESTAMP_LAYOUTS = 3;

// Fills `buffer` (capacity characters, cleared first) with the timestamp text
// of the current local time in the layout, cut to fit; the text is at most 63
// characters. Returns the buffer, or nullptr for a layout other than 1, 2, 3
// or a missing buffer.
char16_t* XH_GetTimestampText(char16_t* buffer, size_t capacity, int32_t layout);

// Draws the timestamp of the layout into the width x height image of the
// bitmap (32 or 24 bits per pixel). Nothing is drawn for another layout, for a
// bitmap of another depth, or when no font can be had (traced).
// Safe to call from several threads at once.
void XH_DrawTimestamp(XH_HBITMAP bitmap, uint32_t width, uint32_t height, int32_t layout);

// Where the current local time comes from: tests give a fixed time.
// nullptr restores the system clock.
using XH_LocalTimeSource = std::tm (*)();
void XH_SetLocalTimeSource(XH_LocalTimeSource source);
