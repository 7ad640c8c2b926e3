#include "imaging/gif_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/text.h"
#include "file_bytes.h"
#include "gif_reader.h"
#include "imaging/quantizer.h"
#include "picture.h"
#include "support/temp_dir.h"

namespace {

// A palette bitmap holding `indices` (top row first) with a colour table in
// which red, green and blue all differ per entry.
void Fill(CXGL_Bmp& bmp, int32_t width, int32_t height, uint16_t bpp,
          const std::vector<uint8_t>& indices) {
    bmp.Create(width, height, bpp, false, 0);
    ASSERT_FALSE(bmp.IsEmpty());
    XHSTRU_RGBQUAD* table = bmp.GetColorTable();
    for (uint32_t i = 0; i < XH_DibColorCount(bpp); ++i) {
        table[i] = {static_cast<uint8_t>(i ^ 0x55), static_cast<uint8_t>(255 - i),
                    static_cast<uint8_t>(i), 0};
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            PutPixel(bmp, x, y, indices[static_cast<size_t>(y) * width + x]);
        }
    }
}

std::string EncodeFile(CXGL_Bmp& bmp, const TempDir& dir, CXGL_GifEncoder& encoder) {
    try {
        encoder.EncodeToFile(dir.u16("out.gif"), &bmp);
    } catch (const CXGL_TextException& e) {
        ADD_FAILURE() << "code " << e.GetCode() << ": " << XH_U8(e.GetText());
        return "";
    }
    return dir.read("out.gif");
}

std::string EncodeFile(CXGL_Bmp& bmp, const TempDir& dir) {
    CXGL_GifEncoder encoder;
    return EncodeFile(bmp, dir, encoder);
}

uint32_t TableColor(const CXGL_Bmp& bmp, size_t index) {
    const XHSTRU_RGBQUAD& q = bmp.GetColorTable()[index];
    return uint32_t{q.rgbRed} << 16 | uint32_t{q.rgbGreen} << 8 | q.rgbBlue;
}

// Offset of the image data (the minimum code size byte) in a file written
// with a global colour table of 2^bpp entries.
size_t ImageDataOffset(uint16_t bpp) {
    return 13 + 3 * (size_t{1} << bpp) + 8 + 10;
}

// The codes of a stream of fixed-width codes, read from the sub-blocks that
// start at `at`.
std::vector<uint32_t> ReadCodes(const std::string& file, size_t at, int width) {
    std::string data;
    while (at < file.size() && file[at] != 0) {
        const auto length = static_cast<uint8_t>(file[at]);
        data.append(file, at + 1, length);
        at += 1 + length;
    }
    std::vector<uint32_t> codes;
    uint64_t accumulator = 0;
    int bits = 0;
    for (char c : data) {
        accumulator |= uint64_t{static_cast<uint8_t>(c)} << bits;
        bits += 8;
        while (bits >= width) {
            codes.push_back(static_cast<uint32_t>(accumulator & ((1u << width) - 1)));
            accumulator >>= width;
            bits -= width;
        }
    }
    return codes;
}

// ------------------------------------------------------------ pixel makers

std::vector<uint8_t> Random(size_t count, uint16_t bpp, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(count);
    for (uint8_t& v : out) {
        v = static_cast<uint8_t>(rng() & ((1u << bpp) - 1));
    }
    return out;
}

std::vector<uint8_t> Constant(size_t count, uint8_t value) {
    return std::vector<uint8_t>(count, value);
}

std::vector<uint8_t> Alternating(size_t count, uint8_t a, uint8_t b) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        out[i] = (i & 1) ? b : a;
    }
    return out;
}

// Noise, short, medium and long runs of a few values, so that runs of the
// pixel the code table was last built for come back often.
std::vector<uint8_t> RunsAndNoise(size_t count, uint16_t bpp, uint32_t seed) {
    std::mt19937 rng(seed);
    const uint32_t mask = (1u << bpp) - 1;
    const uint8_t favourites[3] = {static_cast<uint8_t>(rng() & mask),
                                   static_cast<uint8_t>(rng() & mask),
                                   static_cast<uint8_t>(rng() & mask)};
    std::vector<uint8_t> out;
    out.reserve(count);
    while (out.size() < count) {
        const uint32_t kind = rng() % 8;
        size_t length = 0;
        if (kind < 2) {
            for (length = 1 + rng() % 40; length > 0 && out.size() < count; --length) {
                out.push_back(static_cast<uint8_t>(rng() & mask));
            }
            continue;
        }
        if (kind < 5) {
            length = 2 + rng() % 9;
        } else if (kind < 7) {
            length = 11 + rng() % 300;
        } else {
            length = 300 + rng() % 9000;
        }
        const uint8_t value = favourites[rng() % 3];
        out.insert(out.end(), std::min(length, count - out.size()), value);
    }
    return out;
}

// Runs of 1, 2, 3, ... of one pixel, each followed by one other pixel.
std::vector<uint8_t> Staircase(size_t count, uint8_t a, uint8_t b) {
    std::vector<uint8_t> out;
    for (size_t step = 1; out.size() < count; ++step) {
        out.insert(out.end(), std::min(step, count - out.size()), a);
        if (out.size() < count) {
            out.push_back(b);
        }
    }
    return out;
}

// Runs of the given values and lengths, one after the other.
std::vector<uint8_t> Runs(std::initializer_list<std::pair<uint8_t, size_t>> runs) {
    std::vector<uint8_t> out;
    for (const auto& [value, length] : runs) {
        out.insert(out.end(), length, value);
    }
    return out;
}

}  // namespace

TEST(GifEncoder, OnePixelFileByteForByte) {
    CXGL_DIBSection bmp;
    Fill(bmp, 1, 1, 8, {5});
    TempDir dir;
    const std::string file = EncodeFile(bmp, dir);
    ASSERT_EQ(file.size(), 807u);
    EXPECT_EQ(file.substr(0, 13), Bytes({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0xE7, 0, 0}));
    for (int i = 0; i < 256; ++i) {
        const XHSTRU_RGBQUAD& entry = bmp.GetColorTable()[i];
        EXPECT_EQ(file.substr(13 + 3 * i, 3), Bytes({entry.rgbRed, entry.rgbGreen, entry.rgbBlue}))
            << "entry " << i;
    }
    EXPECT_EQ(file.substr(781),
              Bytes({0x21, 0xF9, 4,    0,    0,    0,    0xFF, 0,  // graphic control extension
                     0x2C, 0,    0,    0,    0,    1,    0,    1, 0, 0,  // image descriptor
                     8,    4,    0x00, 0x0B, 0x04, 0x04, 0x00,           // codes 256, 5, 257
                     0x3B}));
}

TEST(GifEncoder, TenEqualPixelsAreRunsOfOneTwoThreeAndFour) {
    CXGL_WinBmp bmp;
    Fill(bmp, 10, 1, 8, Constant(10, 7));
    TempDir dir;
    const std::string file = EncodeFile(bmp, dir);
    // Codes 256, 7, 258, 259, 260, 257.
    EXPECT_EQ(file.substr(ImageDataOffset(8)),
              Bytes({8, 7, 0x00, 0x0F, 0x08, 0x1C, 0x48, 0x30, 0x20, 0, 0x3B}));
}

TEST(GifEncoder, ScreenDescriptorTableAndCodeSizePerDepth) {
    struct Case {
        uint16_t bpp;
        int packed;
        int codeSize;
    } cases[] = {{1, 0x80, 2}, {4, 0xE3, 4}, {8, 0xE7, 8}};
    for (const Case& c : cases) {
        CXGL_DIBSection bmp;
        Fill(bmp, 3, 2, c.bpp, {1, 0, 1, 1, 1, 0});
        TempDir dir;
        const std::string file = EncodeFile(bmp, dir);
        ASSERT_GT(file.size(), ImageDataOffset(c.bpp)) << c.bpp;
        EXPECT_EQ(file.substr(6, 7), Bytes({3, 0, 2, 0, c.packed, 0, 0})) << c.bpp;
        const size_t colors = size_t{1} << c.bpp;
        EXPECT_EQ(file.substr(13 + 3 * (colors - 1), 3),
                  Bytes({static_cast<int>(colors - 1), static_cast<int>(256 - colors),
                         static_cast<int>((colors - 1) ^ 0x55)}))
            << c.bpp;
        EXPECT_EQ(file.substr(13 + 3 * colors, 18),
                  Bytes({0x21, 0xF9, 4, 0, 0, 0, 0xFF, 0, 0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0}))
            << c.bpp;
        EXPECT_EQ(static_cast<int>(file[ImageDataOffset(c.bpp)]), c.codeSize) << c.bpp;
        EXPECT_EQ(file.back(), 0x3B) << c.bpp;
    }
}

TEST(GifEncoder, NoEqualNeighboursGiveNineBitCodesAndAClearEvery254) {
    // 762 pixels = three groups of 254; neighbours differ also across rows.
    const int32_t width = 127;
    const int32_t height = 6;
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            pixels.push_back(static_cast<uint8_t>(x * 3 + y * 5));
        }
    }
    CXGL_DIBSection bmp;
    Fill(bmp, width, height, 8, pixels);
    TempDir dir;
    const std::string file = EncodeFile(bmp, dir);

    std::vector<uint32_t> expected = {256};
    for (size_t i = 0; i < pixels.size(); ++i) {
        expected.push_back(pixels[i]);
        if ((i + 1) % 254 == 0) {
            expected.push_back(256);
        }
    }
    expected.push_back(257);
    std::vector<uint32_t> codes = ReadCodes(file, ImageDataOffset(8) + 1, 9);
    // The last byte may hold padding bits that read as one more code.
    ASSERT_GE(codes.size(), expected.size());
    codes.resize(expected.size());
    EXPECT_EQ(codes, expected);

    const XHSTRU_DECODED_GIF gif = ReadGif(dir.file("out.gif"));
    ASSERT_TRUE(gif.bOk) << gif.tcaError;
    EXPECT_EQ(gif.baIndices, pixels);
}

// Every file the encoder writes must decode, with giflib, to exactly the
// indices and colours it was given.
TEST(GifEncoder, DecodesToThePixelsItWasGiven) {
    struct Case {
        const char* name;
        uint16_t bpp;
        int32_t width;
        int32_t height;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"one pixel, 8 bits", 8, 1, 1, {200}},
        {"one pixel, 4 bits", 4, 1, 1, {9}},
        {"one pixel, 1 bit", 1, 1, 1, {1}},
        {"random, 8 bits", 8, 97, 61, Random(97 * 61, 8, 1)},
        {"random, 4 bits", 4, 97, 61, Random(97 * 61, 4, 2)},
        {"random, 1 bit", 1, 97, 61, Random(97 * 61, 1, 3)},
        // Noise in 1 and 4 bits takes several times the bytes of the rows.
        {"random 512 x 512, 4 bits", 4, 512, 512, Random(512 * 512, 4, 4)},
        {"random 512 x 512, 1 bit", 1, 512, 512, Random(512 * 512, 1, 5)},
        {"one long run, 8 bits", 8, 200, 150, Constant(200 * 150, 33)},
        {"one long run, 4 bits", 4, 1000, 10, Constant(1000 * 10, 15)},
        {"one long run, 1 bit", 1, 3001, 7, Constant(3001 * 7, 1)},
        // Runs long enough for the codes to grow to 12 bits.
        {"run to 12-bit codes, 4 bits", 4, 1500, 1500, Constant(1500 * 1500, 6)},
        {"run to 12-bit codes, 1 bit", 1, 1500, 1500, Constant(1500 * 1500, 0)},
        // More pixels than a clear and a full table of growing runs cover.
        {"run of 7.5 million", 8, 3000, 2500, Runs({{1, 1}, {2, 1}, {3, 3000 * 2500 - 2}})},
        // The runs of 2 built after the first clear would take more codes than
        // the table has left.
        {"table runs past the table's end", 8, 10003, 1, Runs({{4, 2}, {5, 1}, {4, 10000}})},
        {"alternating, 8 bits", 8, 333, 77, Alternating(333 * 77, 0, 255)},
        {"alternating, 4 bits", 4, 333, 77, Alternating(333 * 77, 3, 12)},
        {"alternating, 1 bit", 1, 333, 77, Alternating(333 * 77, 0, 1)},
        {"staircase, 8 bits", 8, 1000, 300, Staircase(1000 * 300, 17, 18)},
        {"staircase, 1 bit", 1, 999, 101, Staircase(999 * 101, 1, 0)},
        {"runs and noise, 8 bits", 8, 641, 401, RunsAndNoise(641 * 401, 8, 6)},
        {"runs and noise, 4 bits", 4, 641, 401, RunsAndNoise(641 * 401, 4, 7)},
        {"runs and noise, 1 bit", 1, 641, 401, RunsAndNoise(641 * 401, 1, 8)},
        {"runs and noise, odd size", 8, 13, 7, RunsAndNoise(13 * 7, 8, 9)},
        {"30000 x 1, 8 bits", 8, 30000, 1, RunsAndNoise(30000, 8, 10)},
        {"30000 x 1, 1 bit", 1, 30000, 1, Random(30000, 1, 11)},
        {"1 x 3000, 4 bits", 4, 1, 3000, RunsAndNoise(3000, 4, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXGL_DIBSection bmp;
        Fill(bmp, c.width, c.height, c.bpp, c.pixels);
        TempDir dir;
        EncodeFile(bmp, dir);
        const XHSTRU_DECODED_GIF gif = ReadGif(dir.file("out.gif"));
        ASSERT_TRUE(gif.bOk) << gif.tcaError;
        EXPECT_EQ(gif.iImageCount, 1);
        EXPECT_EQ(gif.iScreenWidth, c.width);
        EXPECT_EQ(gif.iScreenHeight, c.height);
        EXPECT_EQ(gif.iWidth, c.width);
        EXPECT_EQ(gif.iHeight, c.height);
        EXPECT_FALSE(gif.bInterlaced);
        ASSERT_EQ(gif.uiaColors.size(), XH_DibColorCount(c.bpp));
        for (size_t i = 0; i < gif.uiaColors.size(); ++i) {
            EXPECT_EQ(gif.uiaColors[i], TableColor(bmp, i)) << "entry " << i;
        }
        ASSERT_EQ(gif.baIndices.size(), c.pixels.size());
        EXPECT_TRUE(gif.baIndices == c.pixels);
    }
}

TEST(GifEncoder, SettingsReachTheFile) {
    CXGL_DIBSection bmp;
    Fill(bmp, 2, 2, 4, {1, 2, 3, 4});
    CXGL_GifEncoder encoder;
    encoder.SetTransparentIndex(3);
    encoder.SetDisposal(2);
    encoder.SetDelay(0x1234);
    encoder.SetPosition(7, 9);
    encoder.SetComment("made by a test");
    TempDir dir;
    const std::string file = EncodeFile(bmp, dir, encoder);
    EXPECT_EQ(file.substr(13 + 48, 18), Bytes({0x21, 0xF9, 4, 0x09, 0x34, 0x12, 3, 0,  //
                                               0x2C, 7, 0, 9, 0, 2, 0, 2, 0, 0}));
    EXPECT_EQ(file.substr(file.size() - 20),
              Bytes({0, 0x21, 0xFE, 14}) + "made by a test" + Bytes({0, 0x3B}));

    const XHSTRU_DECODED_GIF gif = ReadGif(dir.file("out.gif"));
    ASSERT_TRUE(gif.bOk) << gif.tcaError;
    ASSERT_TRUE(gif.bHasControl);
    EXPECT_EQ(gif.zControl.TransparentColor, 3);
    EXPECT_EQ(gif.zControl.DisposalMode, 2);
    EXPECT_EQ(gif.zControl.DelayTime, 0x1234);
    EXPECT_EQ(gif.iLeft, 7);
    EXPECT_EQ(gif.iTop, 9);
    EXPECT_EQ(gif.tcaComment, "made by a test");
    EXPECT_EQ(gif.baIndices, (std::vector<uint8_t>{1, 2, 3, 4}));

    // A comment longer than one sub-block is cut to 255 bytes.
    encoder.SetComment(std::string(300, 'c'));
    EncodeFile(bmp, dir, encoder);
    EXPECT_EQ(ReadGif(dir.file("out.gif")).tcaComment, std::string(255, 'c'));
}

TEST(GifEncoder, WritesNothingForImagesThatAreNotPaletteImages) {
    CXGL_DIBSection bmp;
    bmp.Create(4, 4, 32, false, 0);
    CXGL_DIBSection empty;
    CXGL_GifEncoder encoder;
    CXGL_DataSink sink;
    ASSERT_EQ(sink.OpenMemory(u"memory.gif", 4096), 0);
    encoder.DoEncode(&bmp, &sink);
    encoder.DoEncode(&empty, &sink);
    encoder.DoEncode(nullptr, &sink);
    EXPECT_EQ(sink.GetLength(), 0u);
    encoder.DoEncode(&bmp, nullptr);

    TempDir dir;
    EXPECT_EQ(EncodeFile(bmp, dir), "");
}

TEST(GifEncoder, SidesBeyondSixteenBitsAreRefused) {
    CXGL_WinBmp bmp;
    bmp.Create(65536, 1, 8, false, 0);
    CXGL_GifEncoder encoder;
    CXGL_DataSink sink;
    ASSERT_EQ(sink.OpenMemory(u"memory.gif", encoder.GetOutputCapacity(u"memory.gif", &bmp)), 0);
    try {
        encoder.DoEncode(&bmp, &sink);
        ADD_FAILURE() << "no exception";
    } catch (const CXGL_TextException& e) {
        EXPECT_EQ(e.GetCode(), XH_IMGERR_TOO_LARGE);
    }
    EXPECT_EQ(sink.GetLength(), 0u);
}

// A 32-bit picture made 8-bit by the quantizer and written as GIF shows the
// palette colours the quantizer chose, in giflib and in ImageMagick alike.
TEST(GifEncoder, QuantizedTrueColourPictureDecodesToItsPaletteColours) {
    CXGL_DIBSection source;
    source.CreateEx(37, 23, 32, false, 0, 96, 96);
    PaintPicture(source);
    CXGL_DIBSection indexed;
    indexed.ConvertFrom(&source, 8);
    ASSERT_EQ(indexed.GetBitsPerPixel(), 8);
    TempDir dir;
    EncodeFile(indexed, dir);

    const XHSTRU_DECODED_GIF gif = ReadGif(dir.file("out.gif"));
    ASSERT_TRUE(gif.bOk) << gif.tcaError;
    const std::vector<uint8_t> rgb = DecodeRgb(dir.file("out.gif"));
    ASSERT_EQ(rgb.size(), size_t{37} * 23 * 3);
    CXGL_FilterQuantize quantizer(XH_PALETTE_FIXED, 0);
    const XHSTRU_RGBQUAD* palette = CXGL_FilterQuantize::GetFixedPalette();
    for (int32_t y = 0; y < 23; ++y) {
        for (int32_t x = 0; x < 37; ++x) {
            const uint32_t color = PixelColor(source, x, y);
            const uint8_t index = quantizer.FindNearest({static_cast<uint8_t>(color),
                                                         static_cast<uint8_t>(color >> 8),
                                                         static_cast<uint8_t>(color >> 16), 0});
            const size_t at = static_cast<size_t>(y) * 37 + x;
            ASSERT_EQ(gif.baIndices[at], index) << x << "," << y;
            const XHSTRU_RGBQUAD& entry = palette[index];
            EXPECT_EQ(gif.uiaColors[index],
                      uint32_t{entry.rgbRed} << 16 | uint32_t{entry.rgbGreen} << 8 | entry.rgbBlue);
            EXPECT_EQ(Bytes({rgb[3 * at], rgb[3 * at + 1], rgb[3 * at + 2]}),
                      Bytes({entry.rgbRed, entry.rgbGreen, entry.rgbBlue}))
                << x << "," << y;
        }
    }
}
