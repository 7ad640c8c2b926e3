#include "imaging/png_deflate.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec_check.h"
#include "imaging/png_encoder.h"
#include "png_check.h"
#include "support/temp_dir.h"

namespace {

void Put32(std::string* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(static_cast<char>(value >> shift));
    }
}

// A whole PNG file around the image data the parallel writer makes: the
// signature and an IHDR chunk written here, then its IDAT and IEND chunks.
std::string PngFile(const XHSTRU_PNG_ROWS& rows, const XHSTRU_PNG_DEFLATE_OPTIONS& options) {
    std::string file("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr = "IHDR";
    Put32(&ihdr, rows.uiWidth);
    Put32(&ihdr, rows.uiHeight);
    ihdr += std::string{8, static_cast<char>(rows.bAlpha ? 6 : 2), 0, 0, 0};
    Put32(&file, 13);
    file += ihdr;
    Put32(&file, static_cast<uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), ihdr.size())));
    XH_PngWriteImageData(rows, options, [&](const uint8_t* bytes, size_t count) {
        file.append(reinterpret_cast<const char*>(bytes), count);
    });
    return file;
}

// The RGBA pixels a bitmap should read back as.
std::vector<uint8_t> WantRgba(const CXGL_Bmp& bmp, bool alpha) {
    std::vector<uint8_t> want;
    for (int32_t y = 0; y < bmp.GetHeight(); ++y) {
        for (int32_t x = 0; x < bmp.GetWidth(); ++x) {
            const uint32_t c = PixelColor(bmp, x, y);
            want.insert(want.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c),
                                     alpha ? bmp.GetLineArray()[y][4 * x + 3] : uint8_t{255}});
        }
    }
    return want;
}

// A page-like picture: flat panels, text-like strokes, a gradient, a band of
// noise and a distinct colour in each corner, with some alpha.
void PaintPage(CXGL_Bmp& bmp) {
    const int32_t w = bmp.GetWidth();
    const int32_t h = bmp.GetHeight();
    uint32_t noise = 7;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t c = 0xF4F4F0;
            if (y % 23 < 9 && x % 11 < 7 && (x / 37 + y / 23) % 5 != 0) {
                c = 0x202830;
            } else if (y > h / 2 && y < h / 2 + 40) {
                noise = noise * 1664525u + 1013904223u;
                c = noise >> 8;
            } else if (x > w * 3 / 4) {
                c = static_cast<uint32_t>((x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40);
            }
            if (x < 3 && y < 3)
                c = 0xFF0000;
            if (x >= w - 3 && y < 3)
                c = 0x00FF00;
            if (x < 3 && y >= h - 3)
                c = 0x0000FF;
            if (x >= w - 3 && y >= h - 3)
                c = 0xFFFF00;
            const uint32_t alpha = static_cast<uint32_t>((x + 3 * y) & 0xFF);
            PutPixel(bmp, x, y, bmp.GetBitsPerPixel() == 32 ? (alpha << 24 | c) : c);
        }
    }
}

// The filtered rows of a file's image data: its IDAT chunks joined and
// inflated.
std::vector<uint8_t> FilteredRows(const std::string& file, size_t bytes) {
    std::string stream;
    for (const auto& [type, data] : ChunkList(file)) {
        if (type == "IDAT") {
            stream += data;
        }
    }
    std::vector<uint8_t> rows(bytes);
    uLongf size = rows.size();
    EXPECT_EQ(uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(stream.data()),
                         stream.size()),
              Z_OK);
    EXPECT_EQ(size, bytes);
    return rows;
}

// The filter with the smallest sum of the filtered bytes taken as signed
// values, the earlier on a tie, for row `cur` under row `up` (zeros above
// the first row); worked out byte by byte.
uint8_t LeastCostFilter(const uint8_t* cur, const uint8_t* up, size_t bytes, size_t bpp) {
    uint64_t sums[5] = {};
    for (size_t i = 0; i < bytes; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0;
        const int b = up[i];
        const int c = i >= bpp ? up[i - bpp] : 0;
        const int p = a + b - c;
        const int predictor =
            (std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c))
                ? a
                : (std::abs(p - b) <= std::abs(p - c) ? b : c);
        const int forms[5] = {cur[i], cur[i] - a, cur[i] - b, cur[i] - (a + b) / 2,
                              cur[i] - predictor};
        for (int k = 0; k < 5; ++k) {
            sums[k] += static_cast<uint64_t>(std::abs(static_cast<int8_t>(forms[k])));
        }
    }
    uint8_t best = 0;
    for (uint8_t k = 1; k < 5; ++k) {
        if (sums[k] < sums[best]) {
            best = k;
        }
    }
    return best;
}

}  // namespace

// Every depth and every cut into blocks gives one stream that libpng reads
// back pixel for pixel: blocks of one row, blocks that do not divide the
// height, one block, more threads than blocks.
TEST(PngDeflate, AnyCutIntoBlocksReadsBackExactly) {
    struct Case {
        uint16_t bpp;
        bool alpha;
        uint32_t blockRows;
        unsigned threads;
    };
    const Case cases[] = {
        {32, false, 1, 3}, {32, true, 7, 4},     {24, false, 5, 2},
        {32, false, 0, 0}, {24, false, 1000, 8}, {32, true, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + (c.alpha ? " bits with alpha" : " bits") +
                     ", block rows " + std::to_string(c.blockRows) + ", threads " +
                     std::to_string(c.threads));
        CXGL_AnyBmp bmp;
        bmp.Create(61, 37, c.bpp, c.alpha, 0);
        PaintPage(bmp);
        const XHSTRU_PNG_ROWS rows{bmp.GetLineArray(), 61, 37, c.bpp, c.alpha};
        const std::string file = PngFile(rows, {c.threads, c.blockRows});
        EXPECT_EQ(DecodeRgba(file), WantRgba(bmp, c.alpha));
        EXPECT_EQ(file.substr(file.size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    }
}

// A failing write stops the image with the writer's exception, with every
// thread joined (the sanitizer build finds one left behind).
TEST(PngDeflate, FailingWriteEndsTheImage) {
    CXGL_AnyBmp bmp;
    bmp.Create(300, 400, 32, false, 0);
    PaintNoise(bmp);
    const XHSTRU_PNG_ROWS rows{bmp.GetLineArray(), 300, 400, 32, false};
    size_t written = 0;
    EXPECT_THROW(XH_PngWriteImageData(rows, {4, 3},
                                      [&](const uint8_t*, size_t count) {
                                          written += count;
                                          if (written > 20000) {
                                              throw std::runtime_error("disk full");
                                          }
                                      }),
                 std::runtime_error);
}

// Through the encoder, a page large enough for the parallel writer keeps the
// chunks of the single-threaded one and reads back exactly; the cuts into
// blocks cost under 1 % of size against the whole image in one block (the
// 32 KiB carried across each cut is what keeps it so).
TEST(PngDeflate, LargePageThroughTheEncoder) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        CXGL_DIBSection bmp;
        bmp.Create(997, 1501, 32, alpha, 0);
        PaintPage(bmp);
        ASSERT_TRUE(XH_PngWorthParallel(997, 1501, 32));
        TempDir dir;
        CXGL_PngEncoder encoder;
        encoder.EncodeToFile(dir.u16("page.png"), &bmp);
        const std::string file = dir.read("page.png");

        EXPECT_EQ(ChunkTypes(file), "IHDRsBITpHYsIDATIEND");
        const std::vector<uint8_t> want = WantRgba(bmp, alpha);
        EXPECT_EQ(DecodeRgba(file), want);

        const XHSTRU_PNG_ROWS rows{bmp.GetLineArray(), 997, 1501, 32, alpha};
        const std::string blocks = PngFile(rows, {0, 0});
        const std::string whole = PngFile(rows, {1, 1501});
        EXPECT_EQ(DecodeRgba(blocks), want);
        EXPECT_EQ(DecodeRgba(whole), want);
        EXPECT_LT(static_cast<double>(blocks.size()), whole.size() * 1.01)
            << "one block: " << whole.size();
    }
}

// Each row gets the filter with the least cost, as worked out byte by byte:
// the wide steps the processor offers (32 or 16 bytes) sum the same costs.
// Rows of a page, noise, rows equal to the one above, and widths that leave
// every kind of tail after the wide steps.
TEST(PngDeflate, EveryRowTakesItsLeastCostFilter) {
    for (const int32_t width : {5, 11, 16, 61, 342}) {
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (alpha ? " wide with alpha" : " wide"));
            CXGL_AnyBmp bmp;
            bmp.Create(width, 90, 32, alpha, 0);
            PaintPage(bmp);
            for (int32_t y = 60; y < 70; ++y) {  // rows equal to the one above
                std::copy_n(bmp.GetLineArray()[59], 4 * width, bmp.GetLineArray()[y]);
            }
            const XHSTRU_PNG_ROWS rows{bmp.GetLineArray(), static_cast<uint32_t>(width), 90, 32,
                                       alpha};
            const size_t bpp = alpha ? 4 : 3;
            const size_t rowBytes = bpp * width;
            const std::vector<uint8_t> filtered =
                FilteredRows(PngFile(rows, {2, 7}), 90 * (rowBytes + 1));
            const std::vector<uint8_t> rgba = WantRgba(bmp, alpha);
            std::vector<uint8_t> up(rowBytes, 0);
            std::vector<uint8_t> cur(rowBytes);
            for (size_t y = 0; y < 90; ++y) {
                for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
                    std::copy_n(&rgba[4 * (y * width + x)], bpp, &cur[bpp * x]);
                }
                EXPECT_EQ(filtered[y * (rowBytes + 1)],
                          LeastCostFilter(cur.data(), up.data(), rowBytes, bpp))
                    << "row " << y;
                up.swap(cur);
            }
        }
    }
}
