#include "imaging/quantizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/image_error.h"
#include "picture.h"

namespace {

XHSTRU_RGBQUAD Rgb(uint32_t rgb) {
    return {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
            static_cast<uint8_t>(rgb >> 16), 0};
}

uint32_t RgbOf(const XHSTRU_RGBQUAD& q) {
    return uint32_t{q.rgbRed} << 16 | uint32_t{q.rgbGreen} << 8 | q.rgbBlue;
}

// The nearest palette entry by plain search, first entry winning ties.
int Nearest(uint32_t rgb) {
    const XHSTRU_RGBQUAD* palette = CXGL_FilterQuantize::GetFixedPalette();
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 256; ++i) {
        const long dr = long{palette[i].rgbRed} - long(rgb >> 16 & 0xFF);
        const long dg = long{palette[i].rgbGreen} - long(rgb >> 8 & 0xFF);
        const long db = long{palette[i].rgbBlue} - long(rgb & 0xFF);
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// A 32-bit picture of the given colours (0xRRGGBB), one row.
void Row(CXGL_Bmp& bmp, const std::vector<uint32_t>& colors) {
    bmp.Create(static_cast<int32_t>(colors.size()), 1, 32, false, 0);
    for (size_t x = 0; x < colors.size(); ++x) {
        PutPixel(bmp, static_cast<int32_t>(x), 0, colors[x]);
    }
}

}  // namespace

TEST(Quantizer, FixedPalette) {
    const XHSTRU_RGBQUAD* palette = CXGL_FilterQuantize::GetFixedPalette();
    const struct {
        int index;
        uint32_t rgb;
    } spots[] = {
        {0, 0x000000},   {1, 0x0000BF},   {7, 0xC0C0C0},   {9, 0xF0CAA6},   {10, 0x000080},
        {15, 0x808000},  {16, 0x005100},  {17, 0x005151},  {45, 0x00FFFF},  {46, 0x510000},
        {62, 0x5185D9},  {63, 0x518537},  {64, 0x51B100},  {224, 0xFFFFD9}, {225, 0xC4C4C4},
        {226, 0xC7C7C7}, {244, 0xFDFDFD}, {245, 0xCFCF9B}, {248, 0x808080}, {249, 0x0000FF},
        {254, 0xFFFF00}, {255, 0xFFFFFF},
    };
    for (const auto& spot : spots) {
        EXPECT_EQ(RgbOf(palette[spot.index]), spot.rgb) << "index " << spot.index;
    }
    std::set<uint32_t> distinct;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(palette[i].rgbReserved, 0) << i;
        distinct.insert(RgbOf(palette[i]));
    }
    // Six colours appear twice: (D9,D9,D9) in the cube and the grey ramp,
    // and five corners of the cube among the last system colours.
    EXPECT_EQ(distinct.size(), 250u);
    EXPECT_EQ(distinct.count(0x5185FF), 0u);
}

TEST(Quantizer, FindNearest) {
    const struct {
        uint32_t rgb;
        int index;
    } cases[] = {
        {0xFFFFFF, 255}, {0x000000, 0},  {0x5185FF, 62},  // not 63, which is (51,85,37)
        {0x518537, 63},  {0x00FF00, 40},  // the cube's green, not the same colour at 250
        {0xD9D9D9, 182},                  // the cube's grey, not the same colour at 232
        {0xC5C5C5, 225},                  // nearest, not exact
        {0x0000FF, 249},
    };
    for (const auto& c : cases) {
        CXGL_FilterQuantize quantizer(XH_PALETTE_FIXED, 0);
        EXPECT_EQ(quantizer.FindNearest(Rgb(c.rgb)), c.index) << std::hex << c.rgb;
    }
}

TEST(Quantizer, FirstColourOfACellDecidesForTheCell) {
    const struct {
        std::vector<uint32_t> colors;
        uint8_t index;
    } cases[] = {
        {{0xF8F8F8, 0xFFFFFF}, 242},
        {{0xFFFFFF, 0xF8F8F8}, 255},
    };
    for (const auto& c : cases) {
        CXGL_DIBSection source;
        Row(source, c.colors);
        CXGL_DIBSection target;
        CXGL_FilterQuantize quantizer(XH_PALETTE_FIXED, 0);
        quantizer.Apply(&source, &target);
        ASSERT_EQ(target.GetBitsPerPixel(), 8);
        EXPECT_EQ(target.GetLineArray()[0][0], c.index) << std::hex << c.colors[0];
        EXPECT_EQ(target.GetLineArray()[0][1], c.index) << std::hex << c.colors[0];
    }
}

// Each pixel gets the nearest entry for the first colour met in its cell,
// whichever bitmap class holds it; the fourth byte plays no part.
TEST(Quantizer, ApplyMapsEveryPixelThroughItsCell) {
    std::mt19937 rng(42);
    CXGL_AnyBmp source;
    source.CreateEx(61, 43, 32, true, 0, 72, 150);
    std::vector<uint32_t> colors;
    for (int32_t y = 0; y < 43; ++y) {
        for (int32_t x = 0; x < 61; ++x) {
            // Few bits of each channel vary, so many cells see several colours.
            const uint32_t rgb = rng() & 0x3C1E87;
            colors.push_back(rgb);
            PutPixel(source, x, y, (rng() & 0xFF000000u) | rgb);
        }
    }
    CXGL_DIBSection target;
    CXGL_FilterQuantize quantizer(XH_PALETTE_FIXED, 0);
    quantizer.Apply(&source, &target);
    ASSERT_EQ(target.GetWidth(), 61);
    ASSERT_EQ(target.GetHeight(), 43);
    ASSERT_EQ(target.GetBitsPerPixel(), 8);
    EXPECT_FALSE(target.HasAlpha());
    EXPECT_EQ(target.GetResolutionX(), 72u);
    EXPECT_EQ(target.GetResolutionY(), 150u);
    EXPECT_EQ(std::memcmp(target.GetColorTable(), CXGL_FilterQuantize::GetFixedPalette(), 1024), 0);

    std::vector<int> cells(32768, -1);
    for (int32_t y = 0; y < 43; ++y) {
        for (int32_t x = 0; x < 61; ++x) {
            const uint32_t rgb = colors[static_cast<size_t>(y) * 61 + x];
            const uint32_t cell = (rgb >> 19 & 31) << 10 | (rgb >> 11 & 31) << 5 | (rgb >> 3 & 31);
            if (cells[cell] < 0) {
                cells[cell] = Nearest(rgb);
            }
            ASSERT_EQ(target.GetLineArray()[y][x], cells[cell]) << x << "," << y;
        }
    }
}

TEST(Quantizer, ConvertFromAndTheFilterFrameworkUseIt) {
    CXGL_DIBSection source;
    source.CreateEx(3, 2, 32, false, 0, 96, 96);
    const uint32_t colors[6] = {0xFFFFFF, 0x000000, 0x5185FF, 0xF8F8F8, 0x00FF00, 0xC5C5C5};
    const uint8_t expected[6] = {255, 0, 62, 255, 40, 225};
    for (int i = 0; i < 6; ++i) {
        PutPixel(source, i % 3, i / 3, colors[i]);
    }
    auto check = [&](const CXGL_Bmp& bmp, const char* how) {
        ASSERT_EQ(bmp.GetBitsPerPixel(), 8) << how;
        EXPECT_EQ(bmp.GetResolutionX(), 96u) << how;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(bmp.GetLineArray()[i / 3][i % 3], expected[i]) << how << ", pixel " << i;
        }
        EXPECT_EQ(RgbOf(bmp.GetColorTable()[63]), 0x518537u) << how;
    };

    CXGL_DIBSection converted;
    converted.ConvertFrom(&source, 8);
    check(converted, "ConvertFrom");

    CXGL_DIBSection inPlace;
    inPlace.Assign(&source);
    CXGL_FilterQuantize quantizer(XH_PALETTE_FIXED, 0);
    quantizer.ApplyInPlace(&inPlace);
    check(inPlace, "ApplyInPlace");

    CXGL_DIBSection same;
    same.Assign(&source);
    CXGL_FilterQuantize other(XH_PALETTE_FIXED, 0);
    other.Apply(&same, &same);
    check(same, "Apply onto itself");
}

TEST(Quantizer, RefusesWhatItCannotDo) {
    struct Case {
        const char* name;
        uint16_t bpp;
        uint32_t strategy;
        int32_t dither;
    } cases[] = {
        {"24-bit source", 24, XH_PALETTE_FIXED, 0},
        {"8-bit source", 8, XH_PALETTE_FIXED, 0},
        {"another palette strategy", 32, 1, 0},
        {"dithering", 32, XH_PALETTE_FIXED, 1},
    };
    for (const Case& c : cases) {
        CXGL_DIBSection source;
        source.Create(2, 2, c.bpp, false, 0);
        CXGL_DIBSection target;
        target.Create(5, 5, 8, false, 0);
        CXGL_FilterQuantize quantizer(c.strategy, c.dither);
        try {
            quantizer.Apply(&source, &target);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const CXGL_TextException& e) {
            EXPECT_EQ(e.GetCode(), XH_IMGERR_CONVERSION) << c.name;
        }
        EXPECT_EQ(target.GetWidth(), 5) << c.name << ": the target was touched";
    }

    CXGL_DIBSection empty;
    CXGL_DIBSection target;
    target.Create(5, 5, 8, false, 0);
    CXGL_FilterQuantize quantizer(XH_PALETTE_FIXED, 0);
    quantizer.Apply(&empty, &target);
    EXPECT_TRUE(target.IsEmpty());
}
