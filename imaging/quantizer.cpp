#include "imaging/quantizer.h"

#include <array>
#include <cstring>
#include <new>
#include <string>

#include "app/text.h"
#include "imaging/bitmap.h"
#include "imaging/image_error.h"

namespace {

using Palette = std::array<XHSTRU_RGBQUAD, CXGL_FilterQuantize::kPaletteSize>;

constexpr XHSTRU_RGBQUAD Rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return {blue, green, red, 0};
}

// The fixed palette: sixteen system colours, a 6 x 6 x 6 colour cube without
// the colours it shares with the first entries, a ramp of light greys and
// eleven more system colours. Index 63 holds (51,85,37) where the cube
// would put (51,85,FF): the 8-bit images the program writes index this exact
// table, so every entry stays as it is.
constexpr Palette MakeFixedPalette() {
    Palette palette{};
    const XHSTRU_RGBQUAD head[16] = {
        Rgb(0x00, 0x00, 0x00), Rgb(0x00, 0x00, 0xBF), Rgb(0x00, 0xBF, 0x00), Rgb(0x00, 0xBF, 0xBF),
        Rgb(0xBF, 0x00, 0x00), Rgb(0xBF, 0x00, 0xBF), Rgb(0xBF, 0xBF, 0x00), Rgb(0xC0, 0xC0, 0xC0),
        Rgb(0xC0, 0xDC, 0xC0), Rgb(0xF0, 0xCA, 0xA6), Rgb(0x00, 0x00, 0x80), Rgb(0x00, 0x80, 0x00),
        Rgb(0x00, 0x80, 0x80), Rgb(0x80, 0x00, 0x00), Rgb(0x80, 0x00, 0x80), Rgb(0x80, 0x80, 0x00),
    };
    int i = 0;
    for (const XHSTRU_RGBQUAD& entry : head) {
        palette[i++] = entry;
    }
    const uint8_t levels[6] = {0x00, 0x51, 0x85, 0xB1, 0xD9, 0xFF};
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                // The cube leaves out its six colours without red and green,
                // and white, which ends the palette.
                if ((r == 0 && g == 0) || (r == 5 && g == 5 && b == 5)) {
                    continue;
                }
                palette[i++] = Rgb(levels[r], levels[g], levels[b]);
            }
        }
    }
    palette[63] = Rgb(0x51, 0x85, 0x37);
    for (int grey = 0xC4; grey <= 0xFD; grey += 3) {
        palette[i++] =
            Rgb(static_cast<uint8_t>(grey), static_cast<uint8_t>(grey), static_cast<uint8_t>(grey));
    }
    const XHSTRU_RGBQUAD tail[11] = {
        Rgb(0xCF, 0xCF, 0x9B), Rgb(0xF0, 0xFB, 0xFF), Rgb(0xA4, 0xA0, 0xA0), Rgb(0x80, 0x80, 0x80),
        Rgb(0x00, 0x00, 0xFF), Rgb(0x00, 0xFF, 0x00), Rgb(0x00, 0xFF, 0xFF), Rgb(0xFF, 0x00, 0x00),
        Rgb(0xFF, 0x00, 0xFF), Rgb(0xFF, 0xFF, 0x00), Rgb(0xFF, 0xFF, 0xFF),
    };
    for (const XHSTRU_RGBQUAD& entry : tail) {
        palette[i++] = entry;
    }
    return palette;
}

constexpr Palette kFixedPalette = MakeFixedPalette();

// The palette split into channels, so the distance loop vectorises.
struct XHSTRU_PALETTE_CHANNELS {
    int32_t iaRed[CXGL_FilterQuantize::kPaletteSize];
    int32_t iaGreen[CXGL_FilterQuantize::kPaletteSize];
    int32_t iaBlue[CXGL_FilterQuantize::kPaletteSize];
};

constexpr XHSTRU_PALETTE_CHANNELS MakeChannels(const Palette& palette) {
    XHSTRU_PALETTE_CHANNELS channels{};
    for (int i = 0; i < CXGL_FilterQuantize::kPaletteSize; ++i) {
        channels.iaRed[i] = palette[i].rgbRed;
        channels.iaGreen[i] = palette[i].rgbGreen;
        channels.iaBlue[i] = palette[i].rgbBlue;
    }
    return channels;
}

constexpr XHSTRU_PALETTE_CHANNELS kFixedChannels = MakeChannels(kFixedPalette);

[[noreturn]] void ThrowNoMemory() {
    throw CXGL_TextException(XH_IMGERR_NO_MEMORY, u"Out of memory.");
}

[[noreturn]] void ThrowUnsupported(const std::string& what) {
    ThrowImageError(XH_IMGERR_CONVERSION, XH_Utf8ToUtf16(what));
}

}  // namespace

// ------------------------------------------------------------- CXGL_Filter

void CXGL_Filter::ApplyInPlace(CXGL_Bmp* bitmap) {
    if (!bitmap) {
        return;
    }
    CXGL_AnyBmp scratch;
    Apply(bitmap, &scratch);
    bitmap->Assign(&scratch);
}

void CXGL_Filter::Apply(CXGL_Bmp* source, CXGL_Bmp* target) {
    if (!source || !target) {
        return;
    }
    target->Assign(source);
    ApplyInPlace(target);
}

// ----------------------------------------------------- CXGL_FilterQuantize

CXGL_FilterQuantize::CXGL_FilterQuantize(uint32_t paletteStrategy, int32_t ditherMode)
    : m_uiPaletteStrategy(paletteStrategy), m_iDitherMode(ditherMode) {
    m_pBoxTable = XH_AllocZeroed(kBoxTableBytes);
    m_pCells.reset(new (std::nothrow) int16_t[kCellCount]);
    if (!m_pBoxTable || !m_pCells) {
        ThrowNoMemory();
    }
    std::memset(m_pCells.get(), 0xFF, kCellCount * sizeof(int16_t));  // every cell -1
}

CXGL_FilterQuantize::~CXGL_FilterQuantize() = default;

const XHSTRU_RGBQUAD* CXGL_FilterQuantize::GetFixedPalette() {
    return kFixedPalette.data();
}

uint8_t CXGL_FilterQuantize::ChooseForCell(uint32_t key, XHSTRU_RGBQUAD color) {
    const XHSTRU_PALETTE_CHANNELS& palette = kFixedChannels;
    int32_t distance[kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i) {
        const int32_t db = palette.iaBlue[i] - color.rgbBlue;
        const int32_t dg = palette.iaGreen[i] - color.rgbGreen;
        const int32_t dr = palette.iaRed[i] - color.rgbRed;
        distance[i] = db * db + dg * dg + dr * dr;
    }
    // Strictly smaller only: of equally near entries the first one wins.
    int best = 0;
    for (int i = 1; i < kPaletteSize; ++i) {
        if (distance[i] < distance[best]) {
            best = i;
        }
    }
    m_pCells[key] = static_cast<int16_t>(best);
    return static_cast<uint8_t>(best);
}

void CXGL_FilterQuantize::Apply(CXGL_Bmp* source, CXGL_Bmp* target) {
    if (!source || !target) {
        return;
    }
    if (source == target) {
        ApplyInPlace(target);
        return;
    }
    if (source->IsEmpty()) {
        target->Free();
        return;
    }
    if (const uint16_t bpp = source->GetBitsPerPixel(); bpp != 32) {
        ThrowUnsupported("Colour quantization needs 32-bit pixels, not " + std::to_string(bpp) +
                         "-bit ones.");
    }
    if (m_uiPaletteStrategy != XH_PALETTE_FIXED || m_iDitherMode != 0) {
        ThrowUnsupported("Palette strategy " + std::to_string(m_uiPaletteStrategy) +
                         " with dither mode " + std::to_string(m_iDitherMode) +
                         " is not supported.");
    }

    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();
    target->CreateEx(width, height, 8, false, XH_BI_RGB, source->GetResolutionX(),
                     source->GetResolutionY());
    if (target->IsEmpty()) {
        ThrowNoMemory();
    }
    std::memcpy(target->GetColorTable(), kFixedPalette.data(), sizeof kFixedPalette);

    uint8_t* const* from = source->GetLineArray();
    uint8_t* const* to = target->GetLineArray();
    const int16_t* cells = m_pCells.get();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = from[y];
        uint8_t* dst = to[y];
        for (int32_t x = 0; x < width; ++x, src += 4) {
            uint32_t pixel;  // blue, green, red, fourth byte
            std::memcpy(&pixel, src, 4);
            const uint32_t key =
                ((pixel >> 9) & 0x7C00) | ((pixel >> 6) & 0x03E0) | ((pixel >> 3) & 0x001F);
            const int16_t index = cells[key];
            dst[x] = index >= 0 ? static_cast<uint8_t>(index)
                                : ChooseForCell(key, {src[0], src[1], src[2], 0});
        }
    }
}
