// Area-averaging scaling of 32-bit bitmaps, backed by pixman.
//
// Each target pixel is the average of the source area it covers (a box
// filter, pixman's separable convolution), so halving a one-pixel
// checkerboard gives grey rather than one of its colours; enlarging
// interpolates between neighbours. The edges repeat the outermost source
// pixels, so nothing dark bleeds in from outside the picture.
#pragma once

#include <cstdint>

#include "imaging/bitmap_handle.h"

// Draws the top-left srcWidth x srcHeight pixels of `source` onto the
// rectangle (x, y, width, height) of `target`, scaled to fit it. Both bitmaps
// have 32 bits per pixel; the fourth bytes are not looked at. The parts of the
// rectangle outside the target are left out. False (and the target as it was)
// for bad arguments or when memory runs out.
bool XH_ScaleInto(XH_HBITMAP source, int32_t srcWidth, int32_t srcHeight, XH_HBITMAP target,
                  int32_t x, int32_t y, int32_t width, int32_t height);
