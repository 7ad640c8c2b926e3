// The pieces of the device-independent bitmap layout that bitmaps, packed
// DIBs and BMP files share: the 40-byte info header and the colour table.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

// Bytes per stored row for the width and depth, padded to 4 bytes.
inline uint32_t XH_DibBytesPerLine(int32_t width, uint16_t bitCount) {
    return static_cast<uint32_t>(((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4);
}

// One of the depths a bitmap can have: 1, 4, 8, 16, 24 or 32.
inline bool XH_IsDibDepth(uint32_t bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Entries of the colour table: 2, 16 or 256 for the palette depths, else 0.
inline uint32_t XH_DibColorCount(uint32_t bpp) {
    return bpp >= 1 && bpp <= 8 ? (1u << bpp) : 0;
}

// The colour index of pixel x of a 1-bit row (most significant bit first)
// and of a 4-bit row (high nibble first).
inline uint8_t XH_DibIndex1(const uint8_t* row, int32_t x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}
inline uint8_t XH_DibIndex4(const uint8_t* row, int32_t x) {
    return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
}

// Entry i of the colour table of a palette depth: from the table, or, for a
// bitmap that has lost its table, the grey ramp 255 / (n - 1) * i with a
// fourth byte of 255.
inline XHSTRU_RGBQUAD XH_DibColor(const XHSTRU_RGBQUAD* table, uint32_t bpp, uint32_t i) {
    if (table) {
        return table[i];
    }
    const auto grey = static_cast<uint8_t>(255 / (XH_DibColorCount(bpp) - 1) * i);
    return {grey, grey, grey, 255};
}

// Dots per inch as the pixels per metre of an info header, rounded, the
// factor 39.37 taken in single precision (96 dots per inch give 3780).
inline int32_t XH_DibPixelsPerMetre(uint32_t dotsPerInch) {
    return static_cast<int32_t>(static_cast<double>(dotsPerInch) * 39.37f + 0.5);
}

// The info header of a width x height bitmap of bpp bits stored bottom-up:
// one plane, the image's size when 32 bits hold it (else 0), no resolution.
inline XHSTRU_BITMAPINFOHEADER XH_DibInfoHeader(int32_t width, int32_t height, uint16_t bpp,
                                                uint32_t compression) {
    XHSTRU_BITMAPINFOHEADER h = {};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bpp;
    h.biCompression = compression;
    const uint64_t image = static_cast<uint64_t>(height) * XH_DibBytesPerLine(width, bpp);
    h.biSizeImage = image > UINT32_MAX ? 0 : static_cast<uint32_t>(image);
    return h;
}

// A 32-bit row (blue, green, red, fourth byte) as a 24-bit one, `width`
// pixels. Four bytes are copied at a time; each copy's fourth byte is
// overwritten by the next pixel, and the last pixel is copied on its own, so
// nothing is written past the 24-bit pixels.
inline void XH_DibRow32To24(const uint8_t* from, uint8_t* to, int32_t width) {
    for (int32_t x = 0; x + 1 < width; ++x, from += 4, to += 3) {
        std::memcpy(to, from, 4);
    }
    if (width > 0) {
        std::memcpy(to, from, 3);
    }
}
