// Pixels of 32-bit captures, and the fixed moment the timestamp tests print.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>

#include "imaging/bitmap_handle.h"

// The pixel at (x, y) as 0xRRGGBB.
inline uint32_t Pixel(XH_HBITMAP bitmap, int32_t x, int32_t y) {
    uint32_t value;
    std::memcpy(&value, XH_BitmapRow(bitmap, y) + 4 * x, 4);
    return value & 0xFFFFFF;
}

// 7 March 2024, 09:05:03.
inline std::tm FixedTime() {
    std::tm time{};
    time.tm_year = 2024 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 7;
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 3;
    return time;
}
