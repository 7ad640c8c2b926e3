// Colour quantizer: maps the pixels of a 32-bit image to a palette of 256
// colours, making an 8-bit image.
#pragma once

#include <cstdint>

#include "imaging/object.h"

class CXGL_Bmp;

class CXGL_FilterQuantize : public CXGL_Object {
public:
    // paletteStrategy and ditherMode come from the bitmap being made 8-bit
    // (2 = the fixed palette, 0 = no dithering).
    CXGL_FilterQuantize(uint32_t paletteStrategy, int32_t ditherMode);
    ~CXGL_FilterQuantize() override;
    CXGL_FilterQuantize(const CXGL_FilterQuantize&) = delete;
    CXGL_FilterQuantize& operator=(const CXGL_FilterQuantize&) = delete;

    // Makes target an 8-bit image of source (32 bits per pixel): same size and
    // resolution, the palette as its colour table, each pixel the index of
    // its colour. Throws CXGL_TextException.
    virtual void Apply(CXGL_Bmp* source, CXGL_Bmp* target);

private:
    uint32_t m_uiPaletteStrategy;
    int32_t m_iDitherMode;
};
