#include "imaging/finishing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture_pixels.h"
#include "imaging/timestamp.h"

namespace {

void SetPixel(XH_HBITMAP bitmap, int32_t x, int32_t y, uint32_t rgb) {
    std::memcpy(XH_BitmapRow(bitmap, y) + 4 * x, &rgb, 4);
}

// A page of four horizontal bands (top to bottom: red, green, blue, black),
// each split into a lighter left and a darker right half, so that which part
// of the page lands where shows.
uint32_t BandColor(int32_t x, int32_t y, int32_t width, int32_t height) {
    static const uint32_t bands[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
    const uint32_t color = bands[static_cast<int64_t>(y) * 4 / height];
    return x * 2 < width ? color | 0x404040 : color;
}

XH_HBITMAP BandPage(int32_t width, int32_t height) {
    XH_HBITMAP page = XH_CreateDIBSection(width, height, 32);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            SetPixel(page, x, y, BandColor(x, y, width, height) | 0xFF000000);
        }
    }
    return page;
}

// The capture step's hand-over: the capture and its size.
void SetCapture(XHSTRU_SAVE_REQUEST& request, XH_HBITMAP capture) {
    request.pCapture.reset(capture);
    request.lFullWidth = capture->width;
    request.lFullHeight = capture->height;
}

}  // namespace

TEST(Finishing, WorkedExamplesScaleTheRightPartOntoTheCanvas) {
    struct Case {
        int32_t pageWidth, pageHeight;
        uint32_t resizeWidth, resizeHeight;
        int32_t byWidth;
        uint32_t canvasWidth, canvasHeight;
        uint32_t extentWidth, extentHeight;  // top-left part of the page drawn
        uint32_t x, y, drawnWidth, drawnHeight;
    } cases[] = {
        {1024, 4096, 512, 0, 0, 512, 2048, 1024, 4096, 0, 0, 512, 2048},
        {1024, 4096, 0, 512, 0, 128, 512, 1024, 4096, 0, 0, 128, 512},
        {1024, 4096, 512, 512, 1, 512, 512, 1024, 1024, 0, 0, 512, 512},
        {1024, 4096, 512, 512, 0, 512, 512, 1024, 4096, 192, 0, 128, 512},
        {500, 400, 1000, 0, 0, 1000, 800, 500, 400, 0, 0, 1000, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageWidth) + "x" + std::to_string(c.pageHeight) + " to " +
                     std::to_string(c.resizeWidth) + "x" + std::to_string(c.resizeHeight) +
                     (c.byWidth ? " by width" : ""));
        XHSTRU_SAVE_REQUEST request;
        SetCapture(request, BandPage(c.pageWidth, c.pageHeight));
        request.uiResizeWidth = c.resizeWidth;
        request.uiResizeHeight = c.resizeHeight;
        request.bIsRatioWidth = c.byWidth;

        XH_BitmapPtr result = XHAPI_GetSavedBitmap(&request);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->width, static_cast<int32_t>(c.canvasWidth));
        EXPECT_EQ(result->height, static_cast<int32_t>(c.canvasHeight));
        EXPECT_EQ(result->bitCount, 32);
        EXPECT_EQ(request.uiImageWidth, c.canvasWidth);
        EXPECT_EQ(request.uiImageHeight, c.canvasHeight);

        // A grid of points: white outside the drawn rectangle; inside, the
        // page's colour at the corresponding point, except near a band edge
        // where the average of both sides is right.
        const double kx = static_cast<double>(c.extentWidth) / c.drawnWidth;
        const double ky = static_cast<double>(c.extentHeight) / c.drawnHeight;
        for (int32_t gy = 0; gy < 40; ++gy) {
            for (int32_t gx = 0; gx < 40; ++gx) {
                const int32_t x = static_cast<int32_t>((gx + 0.5) * c.canvasWidth / 40);
                const int32_t y = static_cast<int32_t>((gy + 0.5) * c.canvasHeight / 40);
                const uint32_t got = Pixel(result.get(), x, y);
                if (x < static_cast<int32_t>(c.x) ||
                    x >= static_cast<int32_t>(c.x + c.drawnWidth) ||
                    y < static_cast<int32_t>(c.y) ||
                    y >= static_cast<int32_t>(c.y + c.drawnHeight)) {
                    EXPECT_EQ(got, 0xFFFFFFu) << x << "," << y;
                    continue;
                }
                const double sx = (x - c.x + 0.5) * kx;
                const double sy = (y - c.y + 0.5) * ky;
                const auto px = static_cast<int32_t>(sx);
                const auto py = static_cast<int32_t>(sy);
                // Skip points whose footprint reaches across a band edge.
                const double reachX = kx + 1;
                const double reachY = ky + 1;
                if (BandColor(static_cast<int32_t>(std::max(0.0, sx - reachX)), py, c.pageWidth,
                              c.pageHeight) != BandColor(px, py, c.pageWidth, c.pageHeight) ||
                    BandColor(static_cast<int32_t>(std::min(sx + reachX, c.pageWidth - 1.0)), py,
                              c.pageWidth,
                              c.pageHeight) != BandColor(px, py, c.pageWidth, c.pageHeight) ||
                    BandColor(px, static_cast<int32_t>(std::max(0.0, sy - reachY)), c.pageWidth,
                              c.pageHeight) != BandColor(px, py, c.pageWidth, c.pageHeight) ||
                    BandColor(px, static_cast<int32_t>(std::min(sy + reachY, c.pageHeight - 1.0)),
                              c.pageWidth,
                              c.pageHeight) != BandColor(px, py, c.pageWidth, c.pageHeight)) {
                    continue;
                }
                EXPECT_EQ(got, BandColor(px, py, c.pageWidth, c.pageHeight))
                    << "canvas " << x << "," << y << " from page " << px << "," << py;
            }
        }
    }
}

TEST(Finishing, NoSideFixedGivesAnExactCopy) {
    XHSTRU_SAVE_REQUEST request;
    XH_HBITMAP capture = XH_CreateDIBSection(37, 23, 32);
    for (int32_t y = 0; y < 23; ++y) {
        for (int32_t x = 0; x < 37; ++x) {
            SetPixel(capture, x, y,
                     static_cast<uint32_t>(x * 0x010307 + y * 0x0B0501 + 0x11000000));
        }
    }
    SetCapture(request, capture);
    const std::string before(reinterpret_cast<char*>(capture->bits), 23 * capture->bytesPerLine);
    EXPECT_FALSE(XH_FinishingChangesImage(request));

    XH_BitmapPtr copy = XHAPI_GetSavedBitmap(&request);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), capture);
    EXPECT_EQ(copy->width, 37);
    EXPECT_EQ(copy->height, 23);
    EXPECT_EQ(copy->bitCount, 32);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy->bits), 23 * copy->bytesPerLine), before);
    EXPECT_EQ(request.uiImageWidth, 37u);
    EXPECT_EQ(request.uiImageHeight, 23u);

    // A part to keep gives that part; the capture never changes.
    request.rcClip = {5, 3, 15, 10};
    EXPECT_TRUE(XH_FinishingChangesImage(request));
    XH_BitmapPtr part = XHAPI_GetSavedBitmap(&request);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width, 10);
    EXPECT_EQ(part->height, 7);
    EXPECT_EQ(Pixel(part.get(), 0, 0), Pixel(capture, 5, 3));
    EXPECT_EQ(Pixel(part.get(), 9, 6), Pixel(capture, 14, 9));
    EXPECT_EQ(request.uiImageWidth, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(capture->bits), 23 * capture->bytesPerLine),
              before);

    // What makes finishing change the image.
    request.rcClip = {};
    request.lTimestamp = 7;  // not a layout: nothing drawn
    EXPECT_FALSE(XH_FinishingChangesImage(request));
    request.lTimestamp = 3;
    EXPECT_TRUE(XH_FinishingChangesImage(request));
    request.lTimestamp = 0;
    request.uiResizeHeight = 23;
    EXPECT_TRUE(XH_FinishingChangesImage(request));
}

TEST(Finishing, NothingToFinishGivesNull) {
    XHSTRU_SAVE_REQUEST request;
    request.uiImageWidth = 11;
    request.uiImageHeight = 12;
    EXPECT_FALSE(XHAPI_GetSavedBitmap(&request));
    EXPECT_FALSE(XHAPI_GetSavedBitmap(nullptr));

    // A canvas with no width: a page 1 pixel wide fitted to 10 pixels' height.
    SetCapture(request, XH_CreateDIBSection(1, 3000, 32));
    request.uiResizeHeight = 10;
    EXPECT_FALSE(XHAPI_GetSavedBitmap(&request));
    EXPECT_EQ(request.uiImageWidth, 11u);
    EXPECT_EQ(request.uiImageHeight, 12u);
}

TEST(Finishing, ScalerAveragesAreas) {
    // A one-pixel black and white checkerboard halved is grey everywhere.
    XHSTRU_SAVE_REQUEST request;
    XH_HBITMAP board = XH_CreateDIBSection(64, 48, 32);
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            SetPixel(board, x, y, (x + y) % 2 ? 0xFFFFFF : 0);
        }
    }
    SetCapture(request, board);
    request.uiResizeWidth = 32;
    XH_BitmapPtr half = XHAPI_GetSavedBitmap(&request);
    ASSERT_TRUE(half);
    ASSERT_EQ(half->height, 24);
    for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            const uint32_t p = Pixel(half.get(), x, y);
            for (int shift : {0, 8, 16}) {
                const uint32_t level = (p >> shift) & 0xFF;
                EXPECT_GE(level, 124u) << x << "," << y;
                EXPECT_LE(level, 131u) << x << "," << y;
            }
        }
    }
}

TEST(Finishing, CapturesOfOtherDepthsAreScaledInTheirColours) {
    // Left half one colour, right half another, in each depth's own terms.
    struct Case {
        uint16_t bpp;
        uint32_t left, right;  // pixel values as stored
        uint32_t leftRgb, rightRgb;
    } cases[] = {
        {1, 0, 1, 0x102030, 0xA0B0C0},
        {4, 3, 12, 0x102030, 0xA0B0C0},
        {8, 200, 7, 0x102030, 0xA0B0C0},
        {16, 0x7C00, 0x001F, 0xF80000, 0x0000F8},
        {24, 0x123456, 0xFEDCBA, 0x123456, 0xFEDCBA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        XH_HBITMAP page = XH_CreateDIBSection(40, 20, c.bpp);
        if (c.bpp <= 8) {
            page->colors[c.left] = c.leftRgb;
            page->colors[c.right] = c.rightRgb;
        }
        for (int32_t y = 0; y < 20; ++y) {
            uint8_t* row = XH_BitmapRow(page, y);
            for (int32_t x = 0; x < 40; ++x) {
                const uint32_t v = x < 20 ? c.left : c.right;
                switch (c.bpp) {
                    case 1:
                        row[x >> 3] |= static_cast<uint8_t>(v << (7 - (x & 7)));
                        break;
                    case 4:
                        row[x >> 1] |= static_cast<uint8_t>(v << ((x & 1) ? 0 : 4));
                        break;
                    default:
                        std::memcpy(row + x * (c.bpp / 8), &v, c.bpp / 8);
                        break;
                }
            }
        }
        XHSTRU_SAVE_REQUEST request;
        SetCapture(request, page);
        request.uiResizeWidth = 20;
        XH_BitmapPtr half = XHAPI_GetSavedBitmap(&request);
        ASSERT_TRUE(half);
        EXPECT_EQ(half->bitCount, 32);
        EXPECT_EQ(Pixel(half.get(), 2, 5), c.leftRgb);
        EXPECT_EQ(Pixel(half.get(), 17, 5), c.rightRgb);
    }
}

TEST(Finishing, TallCanvasesAreDrawnWhole) {
    // Enlarged to 40000 rows: past the tile size and past the 16-bit
    // coordinates the scaling library works in. Each page row has its own
    // colour, so a misplaced or missing part shows.
    XHSTRU_SAVE_REQUEST request;
    XH_HBITMAP page = XH_CreateDIBSection(8, 20000, 32);
    auto rowColor = [](int32_t y) { return static_cast<uint32_t>((y / 40) % 200) * 0x010101; };
    for (int32_t y = 0; y < 20000; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            SetPixel(page, x, y, rowColor(y));
        }
    }
    SetCapture(request, page);
    request.uiResizeWidth = 16;
    XH_BitmapPtr tall = XHAPI_GetSavedBitmap(&request);
    ASSERT_TRUE(tall);
    ASSERT_EQ(tall->height, 40000);
    int wrong = 0;
    for (int32_t y = 0; y < 40000; ++y) {
        const int32_t py = y / 2;
        if (py % 40 == 0 || py % 40 == 39) {
            continue;  // next to a change of colour
        }
        for (int32_t x : {0, 7, 15}) {
            if (Pixel(tall.get(), x, y) != rowColor(py) && ++wrong < 5) {
                ADD_FAILURE() << "row " << y << " column " << x;
            }
        }
    }
}

TEST(Finishing, TallSourcesAreReadWhole) {
    // 40000 rows shrunk to 400: each target row averages 100 source rows, and
    // all of them lie past the 16-bit coordinates of the scaling library.
    XHSTRU_SAVE_REQUEST request;
    SetCapture(request, BandPage(100, 40000));
    request.uiResizeHeight = 400;
    XH_BitmapPtr thin = XHAPI_GetSavedBitmap(&request);
    ASSERT_TRUE(thin);
    ASSERT_EQ(thin->width, 1);
    ASSERT_EQ(thin->height, 400);
    // Each band of the page (10000 rows) becomes 100 rows; away from the band
    // edges a row holds the band's colour, averaged over both halves.
    for (int32_t y = 0; y < 400; ++y) {
        if (y % 100 < 2 || y % 100 > 97) {
            continue;
        }
        const uint32_t band = BandColor(80, y * 100, 100, 40000);
        const uint32_t expected = band | 0x202020;  // half the lighter left half
        const uint32_t got = Pixel(thin.get(), 0, y);
        for (int shift : {0, 8, 16}) {
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF),
                        static_cast<int>((expected >> shift) & 0xFF), 3)
                << "row " << y;
        }
    }
}

TEST(Finishing, TimestampOnlyForTheThreeLayouts) {
    XH_SetLocalTimeSource(FixedTime);
    XHSTRU_SAVE_REQUEST request;
    SetCapture(request, BandPage(120, 40));
    XH_BitmapPtr plain = XHAPI_GetSavedBitmap(&request);
    for (int32_t layout : {0, 7, -1}) {
        request.lTimestamp = layout;
        XH_BitmapPtr result = XHAPI_GetSavedBitmap(&request);
        ASSERT_TRUE(result);
        EXPECT_EQ(std::memcmp(result->bits, plain->bits, plain->height * plain->bytesPerLine), 0)
            << layout;
    }
    request.lTimestamp = 1;
    XH_BitmapPtr stamped = XHAPI_GetSavedBitmap(&request);
    EXPECT_NE(std::memcmp(stamped->bits, plain->bits, plain->height * plain->bytesPerLine), 0);
    XH_SetLocalTimeSource(nullptr);
}
