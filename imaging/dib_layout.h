// The pieces of the device-independent bitmap layout that bitmaps, packed
// DIBs and BMP files share: the 40-byte info header and the colour table.
#pragma once

#include <bit>
#include <cstdint>

// The structures below are copied to and from files byte for byte.
static_assert(std::endian::native == std::endian::little, "DIB layout needs a little-endian host");

struct XHSTRU_BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // positive: rows stored bottom-up
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(XHSTRU_BITMAPINFOHEADER) == 40);

struct XHSTRU_RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
static_assert(sizeof(XHSTRU_RGBQUAD) == 4);

// biCompression: plain pixels, or 16/32-bit pixels described by three masks.
inline constexpr uint32_t XH_BI_RGB = 0;
inline constexpr uint32_t XH_BI_BITFIELDS = 3;

// One of the depths a bitmap can have: 1, 4, 8, 16, 24 or 32.
inline bool XH_IsDibDepth(uint32_t bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Entries of the colour table: 2, 16 or 256 for the palette depths, else 0.
inline uint32_t XH_DibColorCount(uint32_t bpp) {
    return bpp >= 1 && bpp <= 8 ? (1u << bpp) : 0;
}
