#include "imaging/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <map>
#include <string>
#include <vector>

#include "app/trace.h"
#include "codec_check.h"
#include "file_bytes.h"
#include "png_check.h"
#include "support/temp_dir.h"

// Each depth the encoder takes, read back by libpng's reader pixel for pixel,
// with the header chunks that describe it.
TEST(PngEncoder, EveryDepthReadsBackExactlyWithItsChunks) {
    struct Case {
        uint16_t bpp;
        bool alpha;
        int depth, colorType;
        std::string sBIT;
    };
    const Case cases[] = {
        {32, false, 8, 2, Bytes({8, 8, 8})}, {32, true, 8, 6, Bytes({8, 8, 8, 8})},
        {24, false, 8, 2, Bytes({8, 8, 8})}, {8, false, 8, 3, Bytes({8, 8, 8})},
        {1, false, 1, 0, Bytes({1})},
    };
    TempDir dir;
    for (const Case& c : cases) {
        for (bool unpadded : {false, true}) {
            SCOPED_TRACE(std::to_string(c.bpp) + (c.alpha ? " bits with alpha" : " bits") +
                         (unpadded ? ", unpadded rows" : ""));
            CXGL_DIBSection dib;
            CXGL_AnyBmp any;
            CXGL_Bmp& bmp = unpadded ? static_cast<CXGL_Bmp&>(any) : dib;
            bmp.Create(7, 5, c.bpp, c.alpha, 0);
            PaintPicture(bmp);
            if (c.alpha) {
                for (int32_t y = 0; y < 5; ++y) {
                    for (int32_t x = 0; x < 7; ++x) {
                        bmp.GetLineArray()[y][4 * x + 3] = static_cast<uint8_t>(x * 40 + y);
                    }
                }
            }
            CXGL_PngEncoder encoder;
            encoder.EncodeToFile(dir.u16("out.png"), &bmp);
            const std::string file = dir.read("out.png");

            std::map<std::string, std::string> chunks = Chunks(file);
            ASSERT_EQ(chunks["IHDR"].size(), 13u);
            EXPECT_EQ(Get32Be(chunks["IHDR"], 0), 7u);
            EXPECT_EQ(Get32Be(chunks["IHDR"], 4), 5u);
            EXPECT_EQ(chunks["IHDR"][8], c.depth);
            EXPECT_EQ(chunks["IHDR"][9], c.colorType);
            EXPECT_EQ(chunks["IHDR"][12], 0) << "interlace";
            EXPECT_EQ(chunks["sBIT"], c.sBIT);
            EXPECT_EQ(chunks["pHYs"], Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0}));
            EXPECT_EQ(chunks.count("PLTE"), c.bpp == 8 ? 1u : 0u);
            EXPECT_EQ(chunks.count("IEND"), 1u);

            const std::vector<uint8_t> rgba = DecodeRgba(file);
            ASSERT_EQ(rgba.size(), 7u * 5 * 4);
            for (int32_t y = 0; y < 5; ++y) {
                for (int32_t x = 0; x < 7; ++x) {
                    const uint8_t* got = &rgba[(y * 7 + x) * 4];
                    uint32_t want = PixelColor(bmp, x, y);
                    if (c.bpp == 1) {  // grey: a set bit is white
                        const uint8_t* row = bmp.GetLineArray()[y];
                        want = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFFFFFF : 0;
                    }
                    const uint8_t alpha = c.alpha ? bmp.GetLineArray()[y][4 * x + 3] : 255;
                    EXPECT_EQ((uint32_t{got[0]} << 16 | got[1] << 8 | got[2]), want)
                        << "pixel " << x << "," << y;
                    EXPECT_EQ(got[3], alpha) << "pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST(PngEncoder, PhysicalSizeFromTheResolution) {
    TempDir dir;
    CXGL_DIBSection bmp;
    bmp.CreateEx(3, 3, 32, false, 0, 96, 72);
    CXGL_PngEncoder encoder;
    encoder.EncodeToFile(dir.u16("res.png"), &bmp);
    // 96 and 72 dots per inch in pixels per metre, cut, unit metre.
    EXPECT_EQ(Chunks(dir.read("res.png"))["pHYs"], Bytes({0, 0, 0x0E, 0xC3, 0, 0, 0x0B, 0x12, 1}));
}

// A libpng error comes back as code 6 with the library's message; the
// library's warning before it is traced.
TEST(PngEncoder, LibraryErrorIsCodeSixWithItsMessage) {
    TempDir dir;
    CXGL_DIBSection wide;
    wide.Create(PNG_USER_WIDTH_MAX + 1, 1, 1, false, 0);
    CXGL_PngEncoder encoder;
    std::string trace;
    XH_SetTraceCapture(&trace);
    try {
        encoder.EncodeToFile(dir.u16("wide.png"), &wide);
        ADD_FAILURE() << "no exception";
    } catch (const CXGL_TextException& e) {
        EXPECT_EQ(e.GetCode(), 6);
        EXPECT_EQ(e.GetText(), u"Decording Image Error: \n\nInvalid IHDR data\n");
    }
    XH_SetTraceCapture(nullptr);
    EXPECT_NE(trace.find("Png Enc warning: Image width exceeds user limit in IHDR \n"),
              std::string::npos)
        << trace;
    EXPECT_EQ(dir.read("wide.png"), "");

    // The next image of the same encoder is whole.
    CXGL_DIBSection bmp;
    bmp.Create(4, 2, 32, false, 0);
    encoder.EncodeToFile(dir.u16("next.png"), &bmp);
    EXPECT_EQ(DecodeRgba(dir.read("next.png")).size(), 4u * 2 * 4);
}
