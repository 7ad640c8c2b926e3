// Small pictures for the image library tests, and an independent decoder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/bitmap.h"

// Writes one pixel through the line array: an index for palette depths, a
// 5-5-5 word for 16 bits, 0xRRGGBB for 24 bits and 0xAARRGGBB for 32 bits.
inline void PutPixel(CXGL_Bmp& bmp, int32_t x, int32_t y, uint32_t value) {
    uint8_t* row = bmp.GetLineArray()[y];
    switch (bmp.GetBitsPerPixel()) {
        case 1: {
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            row[x >> 3] = value ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
            break;
        }
        case 4: {
            const int shift = (x & 1) ? 0 : 4;
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0xF << shift)) | (value << shift));
            break;
        }
        case 8:
            row[x] = static_cast<uint8_t>(value);
            break;
        case 16:
            row[2 * x] = static_cast<uint8_t>(value);
            row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
            break;
        case 24:
        case 32: {
            const int size = bmp.GetBitsPerPixel() / 8;
            for (int i = 0; i < size; ++i) {
                row[size * x + i] = static_cast<uint8_t>(value >> (8 * i));
            }
            break;
        }
    }
}

// The colour a pixel shows, as 0xRRGGBB: through the colour table for
// palette depths, 5 bits per channel for 16 bits (returned unscaled, each
// channel 0..31), the bytes for 24 and 32 bits.
inline uint32_t PixelColor(const CXGL_Bmp& bmp, int32_t x, int32_t y) {
    const uint8_t* row = bmp.GetLineArray()[y];
    auto entry = [&](uint32_t i) {
        const XHSTRU_RGBQUAD& q = bmp.GetColorTable()[i];
        return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
    };
    switch (bmp.GetBitsPerPixel()) {
        case 1:
            return entry((row[x >> 3] >> (7 - (x & 7))) & 1);
        case 4:
            return entry((x & 1) ? (row[x >> 1] & 0xF) : (row[x >> 1] >> 4));
        case 8:
            return entry(row[x]);
        case 16: {
            const uint32_t w = row[2 * x] | (row[2 * x + 1] << 8);
            return (((w >> 10) & 31) << 16) | (((w >> 5) & 31) << 8) | (w & 31);
        }
        default: {
            const uint8_t* p = row + (bmp.GetBitsPerPixel() / 8) * x;
            return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        }
    }
}

// Fills a bitmap with a picture whose corners all differ and whose colours
// differ in red and blue, so that flips and channel swaps show. Palette
// depths get a colour table of distinct, non-grey colours.
inline void PaintPicture(CXGL_Bmp& bmp) {
    const uint16_t bpp = bmp.GetBitsPerPixel();
    if (XHSTRU_RGBQUAD* table = bmp.GetColorTable()) {
        const uint32_t count = XH_DibColorCount(bpp);
        for (uint32_t i = 0; i < count; ++i) {
            table[i] = {static_cast<uint8_t>(250 - i * 37 % 240),
                        static_cast<uint8_t>(i * 91 % 256), static_cast<uint8_t>(5 + i * 53 % 250),
                        0};
        }
    }
    for (int32_t y = 0; y < bmp.GetHeight(); ++y) {
        for (int32_t x = 0; x < bmp.GetWidth(); ++x) {
            const uint32_t n = static_cast<uint32_t>(x * 7 + y * 13 + x * y * 3);
            uint32_t value = 0;
            switch (bpp) {
                case 1:
                    value = (x + 2 * y + x * y) % 3 == 0;
                    break;
                case 4:
                    value = n % 16;
                    break;
                case 8:
                    value = n % 256;
                    break;
                case 16:
                    value = ((n * 3) % 32) << 10 | ((n * 5 + 7) % 32) << 5 | ((31 - n) % 32);
                    break;
                default:
                    value = 0xFF000000u | ((n * 29 + 40) % 256) << 16 | ((y * 60 + 10) % 256) << 8 |
                            ((x * 45 + 200) % 256);
                    break;
            }
            PutPixel(bmp, x, y, value);
        }
    }
}

// Decodes an image file with ImageMagick into RGB bytes, top row first, 8 bits
// per channel; `options` go to ImageMagick before the output. Empty when the
// decoder fails.
inline std::vector<uint8_t> DecodeRgb(const std::string& path, const std::string& options = "") {
    const std::string command = std::string(PAGELOOM_IMAGEMAGICK) + " '" + path + "' " + options +
                                " -depth 8 rgb:- 2>/dev/null";
    std::vector<uint8_t> rgb;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return rgb;
    }
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        rgb.insert(rgb.end(), chunk, chunk + n);
    }
    if (::pclose(pipe) != 0) {
        rgb.clear();
    }
    return rgb;
}
