// Helpers of the JPEG, PNG and TIFF encoder tests: the colours a bitmap
// should come back as, and pictures that make large output.
#pragma once

#include <cstdint>
#include <vector>

#include "picture.h"

// The colours a bitmap shows as red, green, blue bytes, top row first. The
// 5-bit channels of 16-bit pixels are widened the way the encoders widen
// them (shifted left by 3).
inline std::vector<uint8_t> ExpectedRgb(const CXGL_Bmp& bmp) {
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(bmp.GetWidth()) * bmp.GetHeight() * 3);
    const int shift = bmp.GetBitsPerPixel() == 16 ? 3 : 0;
    for (int32_t y = 0; y < bmp.GetHeight(); ++y) {
        for (int32_t x = 0; x < bmp.GetWidth(); ++x) {
            const uint32_t c = PixelColor(bmp, x, y);
            rgb.push_back(static_cast<uint8_t>(((c >> 16) & 0xFF) << shift));
            rgb.push_back(static_cast<uint8_t>(((c >> 8) & 0xFF) << shift));
            rgb.push_back(static_cast<uint8_t>((c & 0xFF) << shift));
        }
    }
    return rgb;
}

// Fills a 32-bit bitmap with noise, which no encoder can compress much.
inline void PaintNoise(CXGL_Bmp& bmp, uint32_t seed = 1) {
    uint32_t state = seed;
    for (int32_t y = 0; y < bmp.GetHeight(); ++y) {
        uint8_t* row = bmp.GetLineArray()[y];
        for (int32_t i = 0; i < bmp.GetWidth() * 4; ++i) {
            state = state * 1664525u + 1013904223u;
            row[i] = static_cast<uint8_t>(state >> 24);
        }
    }
}
