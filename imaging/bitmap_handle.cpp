#include "imaging/bitmap_handle.h"

#include "imaging/dib_layout.h"

#include <cstdlib>
#include <new>

XH_HBITMAP XH_CreateDIBSection(int32_t width, int32_t height, uint16_t bitCount) {
    if (!XH_IsDibDepth(bitCount) || width <= 0 || height <= 0) {
        return nullptr;
    }
    uint32_t stride = XH_DibBytesPerLine(width, bitCount);
    // calloc hands out large blocks as fresh zero pages, so a full-page
    // capture costs nothing until its rows are written.
    void* bits = std::calloc(static_cast<size_t>(height), stride);
    if (!bits) {
        return nullptr;
    }
    auto* bmp = new (std::nothrow) XH_BitmapObject;
    if (!bmp) {
        std::free(bits);
        return nullptr;
    }
    bmp->width = width;
    bmp->height = height;
    bmp->bitCount = bitCount;
    bmp->bytesPerLine = stride;
    bmp->bits = static_cast<uint8_t*>(bits);
    return bmp;
}

void XH_DeleteBitmap(XH_HBITMAP bitmap) {
    if (!bitmap) {
        return;
    }
    std::free(bitmap->bits);
    delete bitmap;
}

bool XH_IsValidBitmap(XH_HBITMAP bitmap) {
    if (!bitmap || !bitmap->bits || bitmap->width <= 0 || bitmap->height <= 0 ||
        !XH_IsDibDepth(bitmap->bitCount)) {
        return false;
    }
    return bitmap->bytesPerLine == XH_DibBytesPerLine(bitmap->width, bitmap->bitCount);
}
