#include "imaging/jpg_encoder.h"

#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codec_check.h"
#include "support/temp_dir.h"

namespace {

struct XHSTRU_JPEG_SETTINGS {
    int iQuality = 75;
    bool bOptimize = false;
    int iSmoothing = 0;
    uint16_t wDensityX = 0;
    uint16_t wDensityY = 0;
};

// The file libjpeg makes when it is called directly, the documented way, on
// plain red, green, blue rows with the settings the encoder promises.
std::string ReferenceJpeg(const std::vector<uint8_t>& rgb, int32_t width, int32_t height,
                          const XHSTRU_JPEG_SETTINGS& settings = {}) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.density_unit = 1;
    cinfo.X_density = settings.wDensityX;
    cinfo.Y_density = settings.wDensityY;
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&cinfo, settings.iQuality, TRUE);
    cinfo.optimize_coding = settings.bOptimize ? TRUE : FALSE;
    cinfo.smoothing_factor = settings.iSmoothing;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[cinfo.next_scanline * width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string file(reinterpret_cast<char*>(out), size);
    std::free(out);
    return file;
}

std::string Encode(CXGL_JpgEncoder& encoder, CXGL_Bmp& bmp, const TempDir& dir,
                   const std::string& name = "out.jpg") {
    encoder.EncodeToFile(dir.u16(name), &bmp);
    return dir.read(name);
}

uint16_t Get16Be(const std::string& file, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(file[at]) << 8 |
                                 static_cast<uint8_t>(file[at + 1]));
}

}  // namespace

// The encoder hands every depth to the library so that the compressed file is
// exactly the one libjpeg makes from the colours the bitmap shows: any swap
// of red and blue, flip, or wrong palette or 16-bit expansion changes it.
TEST(JpgEncoder, EveryDepthGivesTheLibrarysOwnFileForItsColours) {
    TempDir dir;
    for (uint16_t bpp : {1, 4, 8, 16, 24, 32}) {
        for (bool unpadded : {false, true}) {
            SCOPED_TRACE(std::to_string(bpp) + (unpadded ? " bits, unpadded rows" : " bits"));
            CXGL_DIBSection dib;
            CXGL_AnyBmp any;
            CXGL_Bmp& bmp = unpadded ? static_cast<CXGL_Bmp&>(any) : dib;
            bmp.Create(7, 5, bpp, false, 0);
            PaintPicture(bmp);
            CXGL_JpgEncoder encoder;
            EXPECT_EQ(Encode(encoder, bmp, dir), ReferenceJpeg(ExpectedRgb(bmp), 7, 5));
        }
    }
}

// Four flat quadrants of different colours, read back by ImageMagick: the
// corners keep their colours within the loss of the compression.
TEST(JpgEncoder, CornersKeepTheirColoursThroughAnIndependentDecoder) {
    constexpr int32_t kWidth = 37;
    constexpr int32_t kHeight = 29;
    // Red, green, blue, yellow, each with 5-bit exact channels.
    const uint32_t colors[4] = {0xE01008, 0x10C040, 0x2038E8, 0xF0D020};
    TempDir dir;
    for (uint16_t bpp : {8, 16, 32}) {
        SCOPED_TRACE(std::to_string(bpp) + " bits");
        CXGL_DIBSection bmp;
        bmp.Create(kWidth, kHeight, bpp, false, 0);
        if (bpp == 8) {
            for (int i = 0; i < 4; ++i) {
                bmp.GetColorTable()[i] = {static_cast<uint8_t>(colors[i]),
                                          static_cast<uint8_t>(colors[i] >> 8),
                                          static_cast<uint8_t>(colors[i] >> 16), 0};
            }
        }
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const int quadrant = (y >= 16 ? 2 : 0) + (x >= 16 ? 1 : 0);
                const uint32_t c = colors[quadrant];
                uint32_t value = c;
                if (bpp == 8) {
                    value = static_cast<uint32_t>(quadrant);
                } else if (bpp == 16) {
                    value = ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31);
                }
                PutPixel(bmp, x, y, value);
            }
        }
        CXGL_JpgEncoder encoder;
        const std::string name = "quadrants" + std::to_string(bpp) + ".jpg";
        Encode(encoder, bmp, dir, name);
        const std::vector<uint8_t> rgb = DecodeRgb(dir.file(name));
        ASSERT_EQ(rgb.size(), size_t{kWidth} * kHeight * 3);
        const int32_t corners[4][2] = {
            {1, 1}, {kWidth - 2, 1}, {1, kHeight - 2}, {kWidth - 2, kHeight - 2}};
        for (int i = 0; i < 4; ++i) {
            const uint8_t* got = &rgb[(corners[i][1] * kWidth + corners[i][0]) * 3];
            for (int channel = 0; channel < 3; ++channel) {
                const int want = static_cast<int>((colors[i] >> (16 - 8 * channel)) & 0xFF);
                EXPECT_NEAR(got[channel], want, 6) << "corner " << i << " channel " << channel;
            }
        }
    }
}

TEST(JpgEncoder, SettingsReachTheLibrary) {
    struct Case {
        const char* name;
        uint32_t quality;
        bool optimize;
        uint32_t smoothing;
        XHSTRU_JPEG_SETTINGS reference;
    };
    const Case cases[] = {
        {"quality 0 keeps the default 75", 0, false, 0, {75}},
        {"quality 30", 30, false, 0, {30}},
        {"quality 100", 100, false, 0, {100}},
        {"optimized tables", 0, true, 0, {75, true}},
        {"smoothing", 0, false, 40, {75, false, 40}},
    };
    CXGL_DIBSection bmp;
    bmp.Create(23, 17, 32, false, 0);
    PaintPicture(bmp);
    const std::vector<uint8_t> rgb = ExpectedRgb(bmp);
    TempDir dir;
    const std::string atDefault = ReferenceJpeg(rgb, 23, 17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXGL_JpgEncoder encoder;
        encoder.SetQuality(c.quality);
        encoder.SetOptimize(c.optimize);
        encoder.SetSmoothing(c.smoothing);
        const std::string file = Encode(encoder, bmp, dir);
        EXPECT_EQ(file, ReferenceJpeg(rgb, 23, 17, c.reference));
        EXPECT_EQ(file == atDefault, c.quality == 0 && !c.optimize && c.smoothing == 0);
    }
}

// The JFIF header: unit 1 (dots per inch) with the bitmap's resolution, or
// with both override values once either is set.
TEST(JpgEncoder, JfifDensity) {
    struct Case {
        uint32_t resolutionX, resolutionY, overrideX, overrideY;
        uint16_t wantX, wantY;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},      // the captures of the program
        {96, 72, 0, 0, 96, 72},  // the bitmap's own resolution
        {96, 72, 300, 200, 300, 200},
        {96, 72, 0, 150, 0, 150},  // one override replaces both
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.resolutionX) + "x" + std::to_string(c.resolutionY) +
                     " override " + std::to_string(c.overrideX) + "x" +
                     std::to_string(c.overrideY));
        CXGL_DIBSection bmp;
        bmp.CreateEx(5, 3, 32, false, 0, c.resolutionX, c.resolutionY);
        PaintPicture(bmp);
        CXGL_JpgEncoder encoder;
        encoder.SetDensity(c.overrideX, c.overrideY);
        const std::string file = Encode(encoder, bmp, dir);
        ASSERT_GE(file.size(), 18u);
        EXPECT_EQ(Get16Be(file, 0), 0xFFD8);
        EXPECT_EQ(Get16Be(file, 2), 0xFFE0);
        EXPECT_EQ(file.substr(6, 5), std::string("JFIF\0", 5));
        EXPECT_EQ(file[13], 1) << "density unit";
        EXPECT_EQ(Get16Be(file, 14), c.wantX);
        EXPECT_EQ(Get16Be(file, 16), c.wantY);
    }
}

// A library error comes back as code 6 with libjpeg's message, no output
// file is left, and the same encoder writes the next image correctly.
TEST(JpgEncoder, LibraryErrorIsCodeSixAndTheEncoderRecovers) {
    TempDir dir;
    CXGL_JpgEncoder encoder;
    CXGL_DIBSection wide;
    wide.Create(65501, 1, 32, false, 0);
    try {
        encoder.EncodeToFile(dir.u16("wide.jpg"), &wide);
        FAIL() << "no exception";
    } catch (const CXGL_TextException& e) {
        EXPECT_EQ(e.GetCode(), 6);
        EXPECT_EQ(e.GetText(),
                  u"Decording Image Error: \n\n"
                  u"Maximum supported image dimension is 65500 pixels\n\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("wide.jpg")));

    CXGL_DIBSection bmp;
    bmp.Create(9, 4, 32, false, 0);
    PaintPicture(bmp);
    EXPECT_EQ(Encode(encoder, bmp, dir), ReferenceJpeg(ExpectedRgb(bmp), 9, 4));
}
