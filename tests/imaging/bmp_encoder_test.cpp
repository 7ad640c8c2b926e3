/*
 * Checks the BMP files the encoder writes, from exact bytes for tiny images up to decoding a
 * picture at six depths. Encode writes a bitmap into a temporary directory and returns the file's
 * bytes, which the tests compare with literals, with header fields read by offset, or with the
 * bitmap's own rows. File rows are padded and stored bottom first, whatever the layout of the
 * bitmap in memory. The last tests cover missing input and the agreement between file and memory
 * output.
 */
#include "imaging/bmp_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "picture.h"
#include "support/temp_dir.h"

namespace {

std::string Encode(CXGL_Bmp& bmp, const TempDir& dir, const std::string& name = "out.bmp") {
    CXGL_BmpEncoder encoder;
    encoder.EncodeToFile(dir.u16(name), &bmp);
    return dir.read(name);
}

}  // namespace

TEST(BmpEncoder, ThreeByTwo32BitsBecomes24BitFile) {
    CXGL_DIBSection bmp;
    bmp.Create(3, 2, 32, false, 0);
    // Top row: red, green, blue; bottom row: white, black, grey (alpha bytes set
    // so that dropping them shows).
    const uint32_t top[] = {0x11FF0000, 0x2200FF00, 0x330000FF};
    const uint32_t bottom[] = {0x44FFFFFF, 0x55000000, 0x66808080};
    for (int x = 0; x < 3; ++x) {
        PutPixel(bmp, x, 0, top[x]);
        PutPixel(bmp, x, 1, bottom[x]);
    }
    TempDir dir;
    // Each row is 9 bytes of colour and 3 of zero padding, so the file is 14 + 40 + 2 x 12 = 78
    // bytes and the pixels start at 54.
    const std::string expected =
        Bytes({'B', 'M', 78,  0, 0,   0, 0,   0,   0,   0, 54, 0, 0, 0,         // file header
               40,  0,   0,   0, 3,   0, 0,   0,   2,   0, 0,  0, 1, 0, 24, 0,  // info header
               0,   0,   0,   0, 24,  0, 0,   0,   0,   0, 0,  0, 0, 0, 0,  0,  //
               0,   0,   0,   0, 0,   0, 0,   0,                                //
               255, 255, 255, 0, 0,   0, 128, 128, 128, 0, 0,  0,               // bottom row first
               0,   0,   255, 0, 255, 0, 255, 0,   0,   0, 0,  0});             // then the top row
    ASSERT_EQ(expected.size(), 78u);
    EXPECT_EQ(Encode(bmp, dir), expected);
}

TEST(BmpEncoder, TwoByTwo8BitsCarriesTheWholeTable) {
    CXGL_WinBmp bmp;
    bmp.Create(2, 2, 8, false, 0);
    PaintPicture(bmp);
    TempDir dir;
    const std::string file = Encode(bmp, dir);
    // 14 + 40 + 1024 + 2 x 4 = 1086, which is 3E 04 as the little-endian size in the header. The
    // pixels start at 1078, or 36 04.
    ASSERT_EQ(file.size(), 1086u);
    EXPECT_EQ(file.substr(0, 30), Bytes({'B', 'M', 0x3E, 4, 0, 0, 0, 0, 0, 0, 0x36, 4, 0, 0, 40,
                                         0,   0,   0,    2, 0, 0, 0, 2, 0, 0, 0,    1, 0, 8, 0}));
    EXPECT_EQ(Get32(file, 30), 0u);  // compression
    EXPECT_EQ(Get32(file, 34), 8u);  // image size
    // The remaining info header fields are the two resolutions and the two colour counts. No
    // resolution was set, so those are 0 as well.
    for (size_t at = 38; at < 54; at += 4) {
        EXPECT_EQ(Get32(file, at), 0u) << at;
    }
    EXPECT_EQ(std::memcmp(file.data() + 54, bmp.GetColorTable(), 1024), 0);
    EXPECT_EQ(file.substr(1078, 4), std::string(reinterpret_cast<char*>(bmp.GetLineArray()[1]), 4));
    EXPECT_EQ(file.substr(1082, 4), std::string(reinterpret_cast<char*>(bmp.GetLineArray()[0]), 4));
}

TEST(BmpEncoder, OneBitWidthOneAndResolution) {
    CXGL_DIBSection bmp;
    bmp.CreateEx(1, 3, 1, false, 0, 96, 96);
    // Sets the top pixel, which must come out as 0x80 in the last of the three rows of the file.
    PutPixel(bmp, 0, 0, 1);
    TempDir dir;
    const std::string file = Encode(bmp, dir);
    ASSERT_EQ(file.size(), 62u + 3 * 4);
    EXPECT_EQ(Get32(file, 2), 74u);
    EXPECT_EQ(Get32(file, 10), 62u);
    EXPECT_EQ(Get32(file, 34), 12u);
    // The header wants pixels per metre: 96 / 0.0254 = 3779.5, rounded to 3780. Cutting off the
    // fraction would give 3779.
    EXPECT_EQ(Get32(file, 38), 3780u);
    EXPECT_EQ(Get32(file, 42), 3780u);
    EXPECT_EQ(file.substr(54, 8), Bytes({0, 0, 0, 255, 255, 255, 255, 255}));
    EXPECT_EQ(file.substr(62), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0}));

    bmp.SetResolution(300, 72);
    const std::string other = Encode(bmp, dir);
    EXPECT_EQ(Get32(other, 38), 11811u);
    // 72 / 0.0254 = 2834.6, rounded up, which also shows that X and Y are kept apart.
    EXPECT_EQ(Get32(other, 42), 2835u);
}

TEST(BmpEncoder, EveryDepthReadsBackExactly) {
    TempDir dir;
    for (uint16_t bpp : {1, 4, 8, 16, 24, 32}) {
        for (bool unpadded : {false, true}) {
            SCOPED_TRACE(std::to_string(bpp) + (unpadded ? " bits, unpadded rows" : " bits"));
            CXGL_DIBSection dib;
            CXGL_AnyBmp any;
            // Binds to one of the two objects without copying, so the same steps run on padded and
            // unpadded rows. At 24 bits an unpadded row has 21 bytes, which the encoder must
            // extend to 24 in the file.
            CXGL_Bmp& bmp = unpadded ? static_cast<CXGL_Bmp&>(any) : dib;
            bmp.Create(7, 5, bpp, false, 0);
            PaintPicture(bmp);
            const std::string name = "depth" + std::to_string(bpp) + ".bmp";
            Encode(bmp, dir, name);

            const std::vector<uint8_t> rgb = DecodeRgb(dir.file(name));
            ASSERT_EQ(rgb.size(), 7u * 5 * 3);
            for (int32_t y = 0; y < 5; ++y) {
                for (int32_t x = 0; x < 7; ++x) {
                    const uint8_t* got = &rgb[(y * 7 + x) * 3];
                    uint32_t color = PixelColor(bmp, x, y);
                    uint32_t decoded = got[0] << 16 | got[1] << 8 | got[2];
                    if (bpp == 16) {  // compare the 5 bits each channel has
                        // PixelColor gives 5-bit channels at this depth, so the decoder's widened
                        // 8-bit values are cut back to their top five bits before comparing.
                        decoded = (got[0] >> 3) << 16 | (got[1] >> 3) << 8 | (got[2] >> 3);
                    }
                    EXPECT_EQ(decoded, color) << "pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST(BmpEncoder, NothingForAMissingOrEmptyBitmap) {
    TempDir dir;
    CXGL_DIBSection empty;
    EXPECT_EQ(Encode(empty, dir), "");
    CXGL_BmpEncoder encoder;
    encoder.EncodeToFile(dir.u16("null.bmp"), nullptr);
    EXPECT_EQ(dir.read("null.bmp"), "");
}

TEST(BmpEncoder, MemoryAndFileGiveTheSameBytes) {
    CXGL_DIBSection bmp;
    bmp.Create(5, 3, 32, false, 0);
    PaintPicture(bmp);
    TempDir dir;
    const std::string file = Encode(bmp, dir);
    CXGL_BmpEncoder encoder;
    const std::vector<uint8_t> memory = encoder.EncodeToMemory(u"memory.bmp", &bmp);
    EXPECT_EQ(std::string(memory.begin(), memory.end()), file);
    // The 32-bit source is written at 24 bits here too: 5 x 3 = 15 bytes, padded to 16 per row.
    EXPECT_EQ(file.size(), 54u + 3 * 16);
}
