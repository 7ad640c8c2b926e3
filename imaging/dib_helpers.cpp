#include "imaging/dib_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "app/trace.h"

XHSTRU_PACKED_DIB XH_DibFromBitmap(XH_HBITMAP bitmap, uint32_t compression, uint16_t bits) {
    XH_Trace("[XGL] Call XH_DibFromBitmap(%p, 0x%x, 0x%x)\r\n", static_cast<void*>(bitmap),
             compression, bits);
    XHSTRU_PACKED_DIB dib;
    if (!XH_IsValidBitmap(bitmap)) {
        return dib;
    }
    if (bits == 0) {
        bits = bitmap->bitCount;
    }
    XH_Trace("  biBits=%d\r\n", bits);
    if (bits != bitmap->bitCount || compression != XH_BI_RGB) {
        XH_Trace("  GetDIBits() failed. Err=0x%x\r\n", EINVAL);
        return dib;
    }

    const XHSTRU_BITMAPINFOHEADER header =
        XH_DibInfoHeader(bitmap->width, bitmap->height, bits, compression);
    const size_t tableBytes = 4u * XH_DibColorCount(bits);
    const uint64_t image = static_cast<uint64_t>(bitmap->height) * bitmap->bytesPerLine;

    const size_t total = sizeof header + tableBytes + image;
    dib.pData.reset(new (std::nothrow) uint8_t[total]);
    if (!dib.pData) {
        XH_Trace("  GlobalAlloc() failed. Err=0x%x\r\n", ENOMEM);
        return dib;
    }
    dib.uiSize = total;
    uint8_t* out = dib.pData.get();
    std::memcpy(out, &header, sizeof header);
    std::memcpy(out + sizeof header, bitmap->colors, tableBytes);
    std::memcpy(out + sizeof header + tableBytes, bitmap->bits, image);
    XH_Trace("  hdib=%p\r\n", static_cast<void*>(dib.pData.get()));
    return dib;
}

namespace {

// Copies `count` pixels of a 1- or 4-bit row starting at pixel `from` to the
// start of `dst`, where the first pixel may sit inside a byte.
void CopyPackedPixels(const uint8_t* src, int32_t from, uint8_t* dst, int32_t to, int32_t count,
                      uint16_t bpp) {
    const int32_t perByte = 8 / bpp;
    const uint8_t mask = static_cast<uint8_t>((1u << bpp) - 1);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t s = from + i;
        const int32_t d = to + i;
        const int sShift = (perByte - 1 - s % perByte) * bpp;
        const int dShift = (perByte - 1 - d % perByte) * bpp;
        const uint8_t value = (src[s / perByte] >> sShift) & mask;
        uint8_t& byte = dst[d / perByte];
        byte = static_cast<uint8_t>((byte & ~(mask << dShift)) | (value << dShift));
    }
}

}  // namespace

XH_BitmapPtr XH_CopyHBitmap(XH_HBITMAP bitmap, const XHSTRU_RECT* rect) {
    XH_Trace("XH_CopyHBitmap:\r\n");
    if (!XH_IsValidBitmap(bitmap)) {
        return nullptr;
    }
    XHSTRU_RECT region = {0, 0, bitmap->width, bitmap->height};
    if (rect && !XH_IsRectEmpty(*rect)) {
        region = *rect;
    }
    const int64_t width = static_cast<int64_t>(region.right) - region.left;
    const int64_t height = static_cast<int64_t>(region.bottom) - region.top;
    XH_BitmapPtr copy;
    if (width <= INT32_MAX && height <= INT32_MAX) {
        copy.reset(XH_CreateDIBSection(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                       bitmap->bitCount));
    }
    if (!copy) {
        XH_Trace("\tCreateDIBSection() failed. GetLastError=0x%x\r\n", ENOMEM);
        XH_Trace("\treturn NULL. GetLastError=0x%x\r\n", ENOMEM);
        return nullptr;
    }
    copy->resolutionX = bitmap->resolutionX;
    copy->resolutionY = bitmap->resolutionY;
    std::memcpy(copy->colors, bitmap->colors, sizeof copy->colors);

    // The part of the region that lies on the source, in source coordinates.
    const int64_t left = std::max<int64_t>(region.left, 0);
    const int64_t top = std::max<int64_t>(region.top, 0);
    const int64_t right = std::min<int64_t>(region.right, bitmap->width);
    const int64_t bottom = std::min<int64_t>(region.bottom, bitmap->height);
    if (left >= right || top >= bottom) {
        return copy;
    }
    if (region.left == 0 && region.top == 0 && region.right == bitmap->width &&
        region.bottom == bitmap->height) {
        std::memcpy(copy->bits, bitmap->bits,
                    static_cast<size_t>(bitmap->height) * bitmap->bytesPerLine);
        return copy;
    }
    const uint16_t bpp = bitmap->bitCount;
    const auto count = static_cast<int32_t>(right - left);
    const auto srcX = static_cast<int32_t>(left);
    const auto dstX = static_cast<int32_t>(left - region.left);
    for (int64_t y = top; y < bottom; ++y) {
        const uint8_t* src = XH_BitmapRow(bitmap, static_cast<int32_t>(y));
        uint8_t* dst = XH_BitmapRow(copy.get(), static_cast<int32_t>(y - region.top));
        if (bpp >= 8) {
            const size_t bytesPerPixel = bpp / 8;
            std::memcpy(dst + dstX * bytesPerPixel, src + srcX * bytesPerPixel,
                        count * bytesPerPixel);
        } else {
            CopyPackedPixels(src, srcX, dst, dstX, count, bpp);
        }
    }
    return copy;
}
