// A rectangle in pixels: left and top inside, right and bottom just outside.
#pragma once

#include <cstdint>

struct XHSTRU_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// True when the rectangle covers no pixel (no width or no height).
inline bool XH_IsRectEmpty(const XHSTRU_RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}
