// Filters of the image library, and the colour quantizer that turns 32-bit
// pixels into an 8-bit image of a fixed 256-colour palette.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/dib_layout.h"
#include "imaging/heap_block.h"
#include "imaging/object.h"

class CXGL_Bmp;

// A filter makes a new image out of an old one. Each of the two operations is
// written in terms of the other, so a derived filter overrides one of them.
class CXGL_Filter : public CXGL_Object {
public:
    // Filters the bitmap itself: the result is made in a scratch image and
    // then copied back over the bitmap.
    virtual void ApplyInPlace(CXGL_Bmp* bitmap);
    // Makes target the filtered image of source: a copy of source, filtered
    // in place.
    virtual void Apply(CXGL_Bmp* source, CXGL_Bmp* target);
};

// Maps every pixel to the nearest colour of the fixed palette. Nearness is the
// squared distance in red, green and blue; the first colour met in each cell
// of 15-bit colour (5 bits per channel) decides the index for the whole cell,
// so the palette is searched at most once per cell however large the image.
// A quantizer serves one conversion: its cache belongs to one image.
class CXGL_FilterQuantize : public CXGL_Filter {
public:
    static constexpr int kPaletteSize = 256;
    static constexpr int kCellCount = 32768;
    static constexpr size_t kBoxTableBytes = 4096;

    // paletteStrategy and ditherMode come from the bitmap being made 8-bit.
    // Only the fixed palette (2) without dithering (0) is implemented; Apply
    // refuses anything else. Throws code 10 "Out of memory." when the tables
    // cannot be allocated.
    CXGL_FilterQuantize(uint32_t paletteStrategy, int32_t ditherMode);
    ~CXGL_FilterQuantize() override;
    CXGL_FilterQuantize(const CXGL_FilterQuantize&) = delete;
    CXGL_FilterQuantize& operator=(const CXGL_FilterQuantize&) = delete;

    // Makes target an 8-bit image of source (32 bits per pixel; the fourth
    // byte is ignored): same size and resolution, the fixed palette as its
    // colour table, each pixel the index FindNearest gives. An empty source
    // gives an empty target. Throws CXGL_TextException.
    void Apply(CXGL_Bmp* source, CXGL_Bmp* target) override;

    // The palette index for the colour, through the cell cache.
    uint8_t FindNearest(XHSTRU_RGBQUAD color) {
        const uint32_t key = CellKey(color.rgbRed, color.rgbGreen, color.rgbBlue);
        const int16_t index = m_pCells[key];
        return index >= 0 ? static_cast<uint8_t>(index) : ChooseForCell(key, color);
    }

    // The 256 entries of the fixed palette, fourth bytes 0.
    static const XHSTRU_RGBQUAD* GetFixedPalette();

private:
    static uint32_t CellKey(uint32_t red, uint32_t green, uint32_t blue) {
        return (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3);
    }
    // Searches the palette for the colour and stores the result in its cell.
    uint8_t ChooseForCell(uint32_t key, XHSTRU_RGBQUAD color);

    uint32_t m_uiPaletteStrategy;
    int32_t m_iDitherMode;
    // Palette index per 15-bit colour; -1 until a colour of the cell is met.
    std::unique_ptr<int16_t[]> m_pCells;
    // Work table of the adaptive palettes; the fixed palette leaves it unused.
    XH_HeapBlock m_pBoxTable;
};
