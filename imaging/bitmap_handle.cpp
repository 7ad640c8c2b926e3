#include "imaging/bitmap_handle.h"

#include "app/large_block.h"
#include "imaging/dib_layout.h"

#include <cstdlib>
#include <new>

namespace {

XH_HBITMAP CreateDib(int32_t width, int32_t height, uint16_t bitCount, bool zeroed) {
    if (!XH_IsDibDepth(bitCount) || width <= 0 || height <= 0) {
        return nullptr;
    }
    uint32_t stride = XH_DibBytesPerLine(width, bitCount);
    // Fresh zero pages: a full-page capture costs nothing until its rows are
    // written, and then as few page faults as the system allows.
    const size_t bytes = static_cast<size_t>(height) * stride;
    void* bits = XH_AllocLargeBlock(bytes, zeroed);
    if (!bits) {
        return nullptr;
    }
    auto* bmp = new (std::nothrow) XH_BitmapObject;
    if (!bmp) {
        XH_FreeLargeBlock(bits, bytes);
        return nullptr;
    }
    bmp->width = width;
    bmp->height = height;
    bmp->bitCount = bitCount;
    bmp->bytesPerLine = stride;
    bmp->bits = static_cast<uint8_t*>(bits);
    return bmp;
}

}  // namespace

XH_HBITMAP XH_CreateDIBSection(int32_t width, int32_t height, uint16_t bitCount) {
    return CreateDib(width, height, bitCount, true);
}

XH_HBITMAP XH_CreateDIBSectionForOverwrite(int32_t width, int32_t height, uint16_t bitCount) {
    return CreateDib(width, height, bitCount, false);
}

void XH_DeleteBitmap(XH_HBITMAP bitmap) {
    if (!bitmap) {
        return;
    }
    XH_FreeLargeBlock(bitmap->bits, static_cast<size_t>(bitmap->height) * bitmap->bytesPerLine);
    delete bitmap;
}

bool XH_IsValidBitmap(XH_HBITMAP bitmap) {
    if (!bitmap || !bitmap->bits || bitmap->width <= 0 || bitmap->height <= 0 ||
        !XH_IsDibDepth(bitmap->bitCount)) {
        return false;
    }
    return bitmap->bytesPerLine == XH_DibBytesPerLine(bitmap->width, bitmap->bitCount);
}
