// A bitmap in plain memory with the layout of a device-independent bitmap:
// 1, 4, 8, 16, 24 or 32 bits per pixel, rows stored bottom-up and padded to
// a multiple of 4 bytes, a colour table for the palette depths. A handle
// passes pixels between the parts of the program without copying them: the
// capture of a run is one, the finishing step makes new ones, and the
// bitmap classes take them over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/dib_layout.h"

struct XH_BitmapObject {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t bytesPerLine = 0;  // padded to a multiple of 4
    uint32_t resolutionX = 0;   // dots per inch; 0 = unknown
    uint32_t resolutionY = 0;
    uint32_t colors[256] = {};  // blue, green, red, reserved (little-endian words)
    uint8_t* bits = nullptr;    // first stored row = bottom row of the picture
};

using XH_HBITMAP = XH_BitmapObject*;

// A new zero-filled bitmap (the colour table of palette depths is zero too);
// nullptr when a side is not positive, the depth is not one of the six, or
// the memory cannot be had. The caller owns it.
XH_HBITMAP XH_CreateDIBSection(int32_t width, int32_t height, uint16_t bitCount);
// The same for a caller that writes every byte of the pixels itself (a
// decoder): the pixels are not zero-filled first and hold anything.
XH_HBITMAP XH_CreateDIBSectionForOverwrite(int32_t width, int32_t height, uint16_t bitCount);
// Releases the bitmap; nullptr is ignored.
void XH_DeleteBitmap(XH_HBITMAP bitmap);
// Row y counted from the top of the picture.
inline uint8_t* XH_BitmapRow(XH_HBITMAP bitmap, int32_t y) {
    return bitmap->bits + static_cast<size_t>(bitmap->height - 1 - y) * bitmap->bytesPerLine;
}

// True when the handle describes a usable bitmap: one of the six depths,
// positive sides, pixels present and the padded row size. Anything else is a
// bad handle, which every routine taking a handle refuses.
bool XH_IsValidBitmap(XH_HBITMAP bitmap);

// Owning form of a handle, for code that keeps one.
struct XH_BitmapDeleter {
    void operator()(XH_HBITMAP bitmap) const { XH_DeleteBitmap(bitmap); }
};
using XH_BitmapPtr = std::unique_ptr<XH_BitmapObject, XH_BitmapDeleter>;
