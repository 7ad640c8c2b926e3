// Helpers that work on bitmap handles directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/rect.h"
#include "imaging/bitmap_handle.h"
#include "imaging/dib_layout.h"

// A packed DIB: the info header, the colour table (palette depths), then the
// rows bottom-up, in one block.
struct XHSTRU_PACKED_DIB {
    std::unique_ptr<uint8_t[]> pData;
    size_t uiSize = 0;

    explicit operator bool() const { return pData != nullptr; }
    const XHSTRU_BITMAPINFOHEADER* Header() const {
        return reinterpret_cast<const XHSTRU_BITMAPINFOHEADER*>(pData.get());
    }
};

// The bitmap behind the handle as a packed DIB with `bits` bits per pixel
// (0 = the bitmap's own depth) and compression 0. The pixels are copied as
// they are stored, so only the bitmap's own depth can be asked for. An empty
// result for a bad handle, another depth or compression, or when the memory
// cannot be had.
XHSTRU_PACKED_DIB XH_DibFromBitmap(XH_HBITMAP bitmap, uint32_t compression, uint16_t bits);

// A new bitmap holding the part `rect` of the bitmap behind the handle, at its
// depth, with its colour table and resolution; the whole bitmap when rect is
// nullptr or empty. Parts of the rectangle outside the source stay zero.
// nullptr for a bad handle or when the new bitmap cannot be made.
XH_BitmapPtr XH_CopyHBitmap(XH_HBITMAP bitmap, const XHSTRU_RECT* rect);
