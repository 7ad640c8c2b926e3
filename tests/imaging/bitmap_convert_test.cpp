/*
 * Checks how ConvertFrom turns a bitmap of one depth into another, by comparing its result with
 * pixel and table values written out by hand. The two table-driven tests build a small source with
 * Load, then fill or drop its colour table, convert it into a second bitmap and read the rows back
 * through GetLineArray. That order matters: CreateEx, inside Load, sets up the table that the next
 * step changes. The later tests cover copies at the same depth, a bitmap converted onto itself,
 * refused depth pairs and missing input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/image_error.h"
#include "picture.h"

namespace {

// A palette bitmap that has lost its colour table, as a bitmap made by other
// code may arrive.
class CTablelessBmp : public CXGL_AnyBmp {
public:
    // Clears just the pointer, so the depth and the rows stay as Load left them. Call it after
    // Load, because creating a palette bitmap sets the pointer again.
    void DropTable() { m_pColorTable = nullptr; }
};

// 3 x 2 sources, top row first, in their stored form.
struct Source {
    uint16_t bpp;
    // Holds pixel bytes without row padding. At 24 bits that is 9 bytes for 3 pixels, while a
    // padded row takes 12; Load copies the vector's own size and so does not touch the padding.
    std::vector<uint8_t> top;
    std::vector<uint8_t> bottom;
};

void Load(CXGL_Bmp& bmp, const Source& src) {
    // The two resolutions differ so that a conversion which swaps X and Y fails the test.
    bmp.CreateEx(3, 2, src.bpp, false, 0, 72, 96);
    std::memcpy(bmp.GetLineArray()[0], src.top.data(), src.top.size());
    std::memcpy(bmp.GetLineArray()[1], src.bottom.data(), src.bottom.size());
}

// Sixteen distinct entries; fourth bytes that are neither 0 nor 255.
void LoadTable(CXGL_Bmp& bmp) {
    const uint32_t count = XH_DibColorCount(bmp.GetBitsPerPixel());
    for (uint32_t i = 0; i < count; ++i) {
        // The casts wrap at 256, so on an 8-bit bitmap entry 255 becomes {9, 99, 199, 0}.
        bmp.GetColorTable()[i] = {static_cast<uint8_t>(10 + i), static_cast<uint8_t>(100 + i),
                                  static_cast<uint8_t>(200 + i), static_cast<uint8_t>(i + 1)};
    }
}

// Must use the same formula as LoadTable, since expected pixels are written as the entry their
// index should pick.
XHSTRU_RGBQUAD Entry(uint8_t i) {
    return {static_cast<uint8_t>(10 + i), static_cast<uint8_t>(100 + i),
            static_cast<uint8_t>(200 + i), static_cast<uint8_t>(i + 1)};
}

// The leftmost pixel is the highest bit; the low five bits lie beyond the width of 3.
const Source kMono = {1, {0b10100000}, {0b01000000}};          // 1 0 1 / 0 1 0
const Source kNibbles = {4, {0x1F, 0x20}, {0xE0, 0x30}};       // 1 15 2 / 14 0 3
const Source kIndices = {8, {0, 7, 255}, {128, 1, 254}};       //
// Little-endian words with 5 bits per channel: 00 7C is 0x7C00, red 31. Widening shifts left by 3,
// so 31 becomes 248 and 1 becomes 8 in the expected values.
const Source kWords = {16,                                     // red, green, blue /
                       {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00},   // (1,1,1), white, black
                       {0x21, 0x04, 0xFF, 0x7F, 0x00, 0x00}};  //
const Source kTriples = {24,                                   //
                         {1, 2, 3, 4, 5, 6, 7, 8, 9},          //
                         {250, 0, 10, 0, 0, 0, 255, 255, 255}};

// Pass false for withFourth where a case fixes the colour but not the fourth byte.
bool Equal(const XHSTRU_RGBQUAD& a, const XHSTRU_RGBQUAD& b, bool withFourth) {
    return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed &&
           (!withFourth || a.rgbReserved == b.rgbReserved);
}

}  // namespace

TEST(BitmapConvert, To32Bits) {
    const XHSTRU_RGBQUAD white = {255, 255, 255, 255};
    const XHSTRU_RGBQUAD black = {0, 0, 0, 255};
    struct Case {
        const Source* source;
        bool table;
        XHSTRU_RGBQUAD expected[6];
        bool fourthMatters;
    } cases[] = {
        {&kMono, true, {Entry(1), Entry(0), Entry(1), Entry(0), Entry(1), Entry(0)}, true},
        // Without a table a set bit is black and a clear bit white.
        {&kMono, false, {black, white, black, white, black, white}, false},
        {&kNibbles, true, {Entry(1), Entry(15), Entry(2), Entry(14), Entry(0), Entry(3)}, true},
        {&kIndices, true, {Entry(0), Entry(7), Entry(255), Entry(128), Entry(1), Entry(254)}, true},
        {&kWords,
         false,
         {{0, 0, 248, 0}, {0, 248, 0, 0}, {248, 0, 0, 0}, {8, 8, 8, 0}, {248, 248, 248, 0}, black},
         false},
        {&kTriples,
         false,
         {{1, 2, 3, 255},
          {4, 5, 6, 255},
          {7, 8, 9, 255},
          {250, 0, 10, 255},
          {0, 0, 0, 255},
          {255, 255, 255, 255}},
         true},
    };
    for (const Case& c : cases) {
        CTablelessBmp source;
        Load(source, *c.source);
        // Deeper sources have no colour table to fill, so they must skip this step.
        if (c.source->bpp <= 8) {
            if (c.table) {
                LoadTable(source);
            } else {
                source.DropTable();
            }
        }
        CXGL_DIBSection target;
        target.ConvertFrom(&source, 32);
        // Fatal on purpose: the loop below reads four bytes per pixel and would run past the rows
        // of a shallower or smaller target.
        ASSERT_EQ(target.GetBitsPerPixel(), 32) << c.source->bpp;
        ASSERT_EQ(target.GetWidth(), 3);
        ASSERT_EQ(target.GetHeight(), 2);
        // Palette entries bring their own fourth bytes into the pixels, 2 for Entry(1), yet the
        // result must not count as having alpha.
        EXPECT_FALSE(target.HasAlpha());
        EXPECT_EQ(target.GetResolutionX(), 72u);
        EXPECT_EQ(target.GetResolutionY(), 96u);
        for (int i = 0; i < 6; ++i) {
            // Splits i into row and column: i = 4 is row 1, column 1.
            const auto* px = reinterpret_cast<const XHSTRU_RGBQUAD*>(target.GetLineArray()[i / 3]);
            EXPECT_TRUE(Equal(px[i % 3], c.expected[i], c.fourthMatters))
                << c.source->bpp << " bits, table " << c.table << ", pixel " << i;
        }
    }
}

// Pixel values must carry over unchanged as indices, with the colours moved to the new table. A
// 1-bit table gets its fourth bytes set to 255, while a 4-bit table keeps them. With no source
// table, 1 bit gives white then black, and 4 bits a grey ramp in steps of 17.
TEST(BitmapConvert, To8BitsFromOneAndFourBits) {
    const XHSTRU_RGBQUAD white = {255, 255, 255, 255};
    const XHSTRU_RGBQUAD black = {0, 0, 0, 255};
    struct Case {
        const Source* source;
        bool table;
        uint8_t indices[6];
        // The length picks the check: two entries are compared with 0 and 1, four with 0, 1, 14
        // and 15.
        std::vector<XHSTRU_RGBQUAD> entries;  // the first entries of the new table
    } cases[] = {
        {&kMono, true, {1, 0, 1, 0, 1, 0}, {{10, 100, 200, 255}, {11, 101, 201, 255}}},
        {&kMono, false, {1, 0, 1, 0, 1, 0}, {white, black}},
        {&kNibbles, true, {1, 15, 2, 14, 0, 3}, {Entry(0), Entry(1), Entry(14), Entry(15)}},
        {&kNibbles, false, {1, 15, 2, 14, 0, 3}, {{0, 0, 0, 255}, {17, 17, 17, 255}}},
    };
    for (const Case& c : cases) {
        CTablelessBmp source;
        Load(source, *c.source);
        if (c.table) {
            LoadTable(source);
        } else {
            source.DropTable();
        }
        CXGL_DIBSection target;
        target.ConvertFrom(&source, 8);
        ASSERT_EQ(target.GetBitsPerPixel(), 8);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(target.GetLineArray()[i / 3][i % 3], c.indices[i])
                << c.source->bpp << " bits, table " << c.table << ", pixel " << i;
        }
        const XHSTRU_RGBQUAD* table = target.GetColorTable();
        if (c.entries.size() == 4) {  // entries 0, 1, 14 and 15 of the nibble table
            EXPECT_TRUE(Equal(table[0], c.entries[0], true));
            EXPECT_TRUE(Equal(table[1], c.entries[1], true));
            EXPECT_TRUE(Equal(table[14], c.entries[2], true));
            EXPECT_TRUE(Equal(table[15], c.entries[3], true));
        } else {
            for (size_t i = 0; i < c.entries.size(); ++i) {
                EXPECT_TRUE(Equal(table[i], c.entries[i], true))
                    << c.source->bpp << " bits, table " << c.table << ", entry " << i;
            }
        }
    }
}

TEST(BitmapConvert, SameDepthCopiesAndAssignToItselfDoesNothing) {
    CXGL_DIBSection source;
    source.CreateEx(5, 3, 32, true, 0, 96, 96);
    PaintPicture(source);
    CXGL_DIBSection copy;
    // A target depth of 0 keeps the depth of the source.
    copy.ConvertFrom(&source, 0);
    EXPECT_TRUE(copy.HasAlpha());
    EXPECT_EQ(copy.GetResolutionX(), 96u);
    // Rows of 5 x 4 = 20 bytes need no padding, so the whole block can be compared at once.
    EXPECT_EQ(std::memcmp(copy.GetPixels(), source.GetPixels(), 3 * 20), 0);

    // An unchanged address shows that the storage was not freed and made again, which would lose
    // the pixels when source and target are the same object.
    uint8_t* pixels = copy.GetPixels();
    copy.Assign(&copy);
    EXPECT_EQ(copy.GetPixels(), pixels);
    copy.ConvertFrom(&copy, 32);
    EXPECT_EQ(copy.GetPixels(), pixels);
}

TEST(BitmapConvert, InPlaceConversionKeepsThePicture) {
    CXGL_DIBSection bmp;
    Load(bmp, kTriples);
    // Here the depth changes while source and target are one object, so the old rows must be read
    // before the new storage replaces them.
    bmp.ConvertFrom(&bmp, 32);
    ASSERT_EQ(bmp.GetBitsPerPixel(), 32);
    const auto* px = reinterpret_cast<const XHSTRU_RGBQUAD*>(bmp.GetLineArray()[1]);
    EXPECT_TRUE(Equal(px[0], {250, 0, 10, 255}, true));
    EXPECT_EQ(bmp.GetResolutionY(), 96u);
}

TEST(BitmapConvert, UnsupportedPairsThrowInsteadOfLeavingABlankImage) {
    struct Case {
        uint16_t from;
        uint16_t to;
    } cases[] = {{24, 8}, {16, 8}, {8, 1}, {32, 24}, {8, 4}};
    for (const Case& c : cases) {
        CXGL_DIBSection source;
        source.Create(3, 2, c.from, false, 0);
        CXGL_DIBSection target;
        try {
            target.ConvertFrom(&source, c.to);
            // Records a failure without leaving the loop, so the remaining pairs still run.
            ADD_FAILURE() << c.from << " to " << c.to << " did not throw";
        } catch (const CXGL_TextException& e) {
            EXPECT_EQ(e.GetCode(), XH_IMGERR_CONVERSION);
            // Searching backwards from position 0 can match just at the start, which makes this a
            // prefix test.
            EXPECT_EQ(e.GetText().rfind(u"Decording Image Error: \n\nConverting ", 0), 0u);
        }
    }
}

TEST(BitmapConvert, EmptySourceGivesEmptyTarget) {
    CXGL_DIBSection empty;
    CXGL_DIBSection target;
    // Starts with a real image, so that being empty afterwards proves the old one was dropped.
    target.Create(2, 2, 8, false, 0);
    target.ConvertFrom(&empty, 32);
    EXPECT_TRUE(target.IsEmpty());
    target.ConvertFrom(nullptr, 32);
    EXPECT_TRUE(target.IsEmpty());
}
