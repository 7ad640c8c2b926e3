/*
 * Checks the storage of the bitmap classes and the helpers that copy or pack bitmap handles. The
 * first tests pin down row padding, row order, block sizes and default tables after Create. The
 * next ones follow pixels from a handle into a bitmap, either copied by CreateFromHBitmap or taken
 * over by Adopt and given back by Detach. The DibHelpers tests then cut rectangles out of handles
 * and pack one into a header, table and rows. Comparisons mostly go row by row, because the
 * classes differ in padding and in which row is stored first.
 */
#include "imaging/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/trace.h"
#include "imaging/dib_helpers.h"
#include "picture.h"

namespace {

// Gives a handle whose bytes depend on row and column: byte 2 of row 1 is 31 + 14 + 1 = 46. The
// padding is filled too, as the loop runs over the full row length.
XH_BitmapPtr MakeHandle(int32_t width, int32_t height, uint16_t bpp) {
    XH_BitmapPtr handle(XH_CreateDIBSection(width, height, bpp));
    // Every byte of every row differs, so any misplaced row or byte shows.
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = XH_BitmapRow(handle.get(), y);
        for (uint32_t i = 0; i < handle->bytesPerLine; ++i) {
            row[i] = static_cast<uint8_t>(y * 31 + i * 7 + 1);
        }
    }
    // Filled at whatever depth, so a deep handle also carries colours that a bitmap made from it
    // must not take as a table. Entry 1 is 0x01FFFEFA and entry 255 is 0x7F000000.
    for (int i = 0; i < 256; ++i) {
        handle->colors[i] = 0x01000000u * (i & 0x7F) + 0x10203u * static_cast<uint32_t>(255 - i);
    }
    return handle;
}

// Goes through the line arrays, so the stored row order does not matter. It compares the handle's
// full row length, padding included, so the bitmap must pad its rows the same way.
bool SameRows(const CXGL_Bmp& bmp, XH_HBITMAP handle) {
    for (int32_t y = 0; y < handle->height; ++y) {
        if (std::memcmp(bmp.GetLineArray()[y], XH_BitmapRow(handle, y), handle->bytesPerLine)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// DIB rows round up to a multiple of 4 bytes, the others just to a whole byte. For 33 pixels at 1
// bit that is 5 bytes, padded to 8; for 3 pixels at 24 bits it is 9, padded to 12.
TEST(Bitmap, BytesPerLinePadsDibRowsOnly) {
    struct Case {
        int32_t width;
        uint16_t bpp;
        uint32_t dib;
        uint32_t any;
    } cases[] = {
        {1, 1, 4, 1}, {33, 1, 8, 5}, {3, 4, 4, 2},   {9, 4, 8, 5},
        {5, 8, 8, 5}, {3, 16, 8, 6}, {3, 24, 12, 9}, {3, 32, 12, 12},
    };
    for (const Case& c : cases) {
        CXGL_WinBmp win;
        CXGL_DIBSection dib;
        CXGL_AnyBmp any;
        win.Create(c.width, 2, c.bpp, false, 0);
        dib.Create(c.width, 2, c.bpp, false, 0);
        any.Create(c.width, 2, c.bpp, false, 0);
        EXPECT_EQ(win.GetBytesPerLine(), c.dib) << c.width << "x" << c.bpp;
        EXPECT_EQ(dib.GetBytesPerLine(), c.dib) << c.width << "x" << c.bpp;
        EXPECT_EQ(any.GetBytesPerLine(), c.any) << c.width << "x" << c.bpp;
    }
}

TEST(Bitmap, LineArrayStartsAtTheLastStoredRow) {
    CXGL_WinBmp win;
    win.Create(5, 4, 8, false, 0);
    ASSERT_FALSE(win.IsEmpty());
    // Header, table and pixels sit in one block here: 40 bytes, then 256 entries of 4 bytes, then
    // the rows.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(win.GetColorTable()),
              reinterpret_cast<const uint8_t*>(win.GetInfoHeader()) + 40);
    EXPECT_EQ(win.GetPixels(), reinterpret_cast<uint8_t*>(win.GetColorTable()) + 1024);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(win.GetLineArray()[i], win.GetPixels() + (3 - i) * 8);
    }

    CXGL_DIBSection dib;
    dib.Create(5, 4, 24, false, 0);
    EXPECT_EQ(dib.GetLineArray()[0], dib.GetPixels() + 3 * 16);
    EXPECT_EQ(dib.GetLineArray()[3], dib.GetPixels());

    CXGL_AnyBmp any;
    any.Create(5, 4, 24, false, 0);
    // This class stores the top row first, with rows of 5 x 3 = 15 bytes and no padding.
    EXPECT_EQ(any.GetLineArray()[0], any.GetPixels());
    EXPECT_EQ(any.GetLineArray()[3], any.GetPixels() + 3 * 15);
}

TEST(Bitmap, HeaderAndMemSize) {
    CXGL_WinBmp pal;
    pal.Create(2, 2, 8, false, 0);
    // The sum is header, table, two padded rows of 4 bytes and a fixed 64 bytes on top.
    EXPECT_EQ(pal.GetMemSize(), 40u + 1024 + 2 * 4 + 64);
    const XHSTRU_BITMAPINFOHEADER* h = pal.GetInfoHeader();
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biWidth, 2);
    EXPECT_EQ(h->biHeight, 2);
    EXPECT_EQ(h->biPlanes, 1);
    EXPECT_EQ(h->biBitCount, 8);

    CXGL_WinBmp masked;
    // With bit fields, three 4-byte masks follow the header where a palette depth has its table,
    // which adds the 12 bytes below.
    masked.Create(3, 2, 32, false, XH_BI_BITFIELDS);
    EXPECT_EQ(masked.GetMemSize(), 40u + 12 + 2 * 12 + 64);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(masked.GetMasks()),
              reinterpret_cast<const uint8_t*>(masked.GetInfoHeader()) + 40);
    EXPECT_EQ(masked.GetColorTable(), nullptr);

    CXGL_DIBSection dib;
    dib.Create(3, 2, 24, false, 0);
    EXPECT_EQ(dib.GetMemSize(), 40u + 2 * 12 + 64);
    EXPECT_EQ(dib.GetInfoHeader()->biSizeImage, 24u);

    CXGL_AnyBmp any;
    any.Create(3, 2, 4, false, 0);
    // The second term is the 16-entry table of a 4-bit bitmap; the rows are 2 bytes each, since 3
    // nibbles round up to 2 bytes.
    EXPECT_EQ(any.GetMemSize(), 60u + 64 + 2 * 2 + 60);
}

TEST(Bitmap, PaletteDepthsStartGrey) {
    for (uint16_t bpp : {1, 4, 8}) {
        CXGL_DIBSection dib;
        dib.Create(2, 2, bpp, false, 0);
        const uint32_t count = 1u << bpp;
        // Gives steps of 255, 17 and 1 for the three depths. Each divides evenly, so the last
        // entry is exactly 255.
        const uint32_t step = 255 / (count - 1);
        for (uint32_t i = 0; i < count; ++i) {
            const XHSTRU_RGBQUAD& q = dib.GetColorTable()[i];
            EXPECT_TRUE(q.rgbBlue == step * i && q.rgbGreen == step * i && q.rgbRed == step * i &&
                        q.rgbReserved == 255)
                << bpp << " bits, entry " << i;
        }
    }
    CXGL_DIBSection deep;
    deep.Create(2, 2, 16, false, 0);
    EXPECT_EQ(deep.GetColorTable(), nullptr);
}

TEST(Bitmap, BadShapesLeaveTheBitmapEmpty) {
    for (auto [w, h, bpp] : {std::tuple{0, 2, 8}, {2, -1, 8}, {2, 2, 7}, {2, 2, 0}}) {
        CXGL_DIBSection dib;
        // A valid image first, so that the failed Create has something to clear. Width, height and
        // depth must not keep their old values.
        dib.Create(2, 2, 8, false, 0);
        dib.Create(w, h, static_cast<uint16_t>(bpp), false, 0);
        EXPECT_TRUE(dib.IsEmpty());
        EXPECT_EQ(dib.GetWidth(), 0);
        EXPECT_EQ(dib.GetBitsPerPixel(), 0);
        CXGL_AnyBmp any;
        any.Create(w, h, static_cast<uint16_t>(bpp), false, 0);
        EXPECT_TRUE(any.IsEmpty());
    }
}

TEST(Bitmap, CreateLocksOnceAndFreeUnlocks) {
    std::string trace;
    // The capture points at a local string, so it must be switched off before the test returns.
    // The inner block makes the bitmap's destructor run while it is still on, so an extra unlock
    // there would be recorded.
    XH_SetTraceCapture(&trace);
    {
        CXGL_DIBSection dib;
        dib.CreateEx(2, 2, 32, false, 0, 96, 120);
        EXPECT_EQ(dib.GetLockCount(), 1);
        EXPECT_EQ(dib.GetResolutionX(), 96u);
        EXPECT_EQ(dib.GetResolutionY(), 120u);
        dib.Free();
        EXPECT_EQ(dib.GetLockCount(), 0);
        EXPECT_EQ(dib.GetResolutionX(), 0u);
        // A second Free must not unlock again, or the count would drop to -1.
        dib.Free();
        EXPECT_EQ(dib.GetLockCount(), 0);
    }
    XH_SetTraceCapture(nullptr);
    EXPECT_NE(trace.find("------>Lock(1), read=1, write=1 <------\r\n"
                         "[XGL] initLocals() m_wBPP = 32\r\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("------>Unlock(0) <------\r\n"), std::string::npos);
    EXPECT_EQ(trace.find("Unlock(-1)"), std::string::npos);
}

// Copies from bottom-up to top-down storage and back again, so rows have to be matched by line and
// not by address.
TEST(Bitmap, CopySameDepthCopiesRowsTableAndResolution) {
    CXGL_DIBSection source;
    source.CreateEx(7, 3, 4, false, 0, 72, 144);
    PaintPicture(source);
    CXGL_AnyBmp copy;  // unpadded rows: only the pixel bytes may be copied
    copy.CopySameDepth(&source);
    ASSERT_EQ(copy.GetWidth(), 7);
    ASSERT_EQ(copy.GetBitsPerPixel(), 4);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
            EXPECT_EQ(PixelColor(copy, x, y), PixelColor(source, x, y)) << x << "," << y;
        }
    }
    // Sixteen entries of 4 bytes.
    EXPECT_EQ(std::memcmp(copy.GetColorTable(), source.GetColorTable(), 64), 0);
    EXPECT_EQ(copy.GetResolutionX(), 72u);
    EXPECT_EQ(copy.GetResolutionY(), 144u);

    CXGL_DIBSection back;
    back.CopySameDepth(&copy);
    // Seven nibbles take 4 bytes, so these rows have no padding bytes and can be compared as one
    // block of 12.
    EXPECT_EQ(std::memcmp(back.GetPixels(), source.GetPixels(), 3 * 4), 0);
}

TEST(Bitmap, CreateFromHBitmapCopiesA32BitCapture) {
    XH_BitmapPtr handle = MakeHandle(3, 2, 32);
    // Set so that the zeros expected below mean something: this way of loading does not carry the
    // resolution over, whereas Adopt does.
    handle->resolutionX = handle->resolutionY = 96;
    CXGL_WinBmpEx bmp;
    ASSERT_TRUE(bmp.CreateFromHBitmap(handle.get()));
    EXPECT_EQ(bmp.GetWidth(), 3);
    EXPECT_EQ(bmp.GetHeight(), 2);
    EXPECT_EQ(bmp.GetBitsPerPixel(), 32);
    EXPECT_EQ(bmp.GetColorTable(), nullptr);
    EXPECT_FALSE(bmp.HasAlpha());
    EXPECT_EQ(bmp.GetResolutionX(), 0u);
    EXPECT_EQ(bmp.GetResolutionY(), 0u);
    EXPECT_TRUE(SameRows(bmp, handle.get()));
    EXPECT_NE(bmp.GetPixels(), handle->bits);  // a copy, not the handle's memory

    CXGL_WinBmp plain;  // heap storage loads the same way
    XH_BitmapPtr pal = MakeHandle(5, 3, 8);
    ASSERT_TRUE(plain.CreateFromHBitmap(pal.get()));
    EXPECT_TRUE(SameRows(plain, pal.get()));
    EXPECT_EQ(std::memcmp(plain.GetColorTable(), pal->colors, 1024), 0);
}

TEST(Bitmap, CreateFromHBitmapRejectsBadHandles) {
    // Has a valid shape and row length but is given no pixels, so the shape alone must not be
    // enough.
    XH_BitmapObject noPixels;
    noPixels.width = noPixels.height = 2;
    noPixels.bitCount = 32;
    noPixels.bytesPerLine = 8;
    XH_BitmapPtr wrongStride = MakeHandle(3, 2, 32);
    // Three 32-bit pixels need 12 bytes, so a row length of 4 contradicts the width.
    wrongStride->bytesPerLine = 4;

    CXGL_WinBmpEx bmp;
    // Unlike a failed Create, a refused handle must leave the existing image in place.
    bmp.Create(4, 4, 8, false, 0);
    for (XH_HBITMAP bad : {static_cast<XH_HBITMAP>(nullptr), &noPixels, wrongStride.get()}) {
        EXPECT_FALSE(bmp.CreateFromHBitmap(bad));
        EXPECT_EQ(bmp.GetWidth(), 4);  // left as it was
    }
}

TEST(Bitmap, AdoptTakesThePixelsWithoutCopying) {
    XH_BitmapPtr handle = MakeHandle(5, 3, 8);
    handle->resolutionX = 150;
    handle->resolutionY = 300;
    // Kept because the handle is moved from below. It stays valid while the bitmap, and later the
    // detached pointer, owns the object.
    XH_HBITMAP raw = handle.get();
    const uint8_t* bits = raw->bits;

    CXGL_WinBmpEx bmp;
    ASSERT_TRUE(bmp.Adopt(std::move(handle)));
    EXPECT_EQ(bmp.GetPixels(), bits);
    EXPECT_EQ(bmp.GetLineArray()[2], bits);
    EXPECT_EQ(bmp.GetBitsPerPixel(), 8);
    EXPECT_EQ(bmp.GetResolutionX(), 150u);
    EXPECT_EQ(bmp.GetResolutionY(), 300u);
    EXPECT_EQ(std::memcmp(bmp.GetColorTable(), raw->colors, 1024), 0);
    EXPECT_EQ(bmp.GetInfoHeader()->biSizeImage, 3u * 8);

    // The handle comes back with the bitmap's current table and resolution.
    bmp.GetColorTable()[9] = {1, 2, 3, 4};
    bmp.SetResolution(72, 72);
    XH_BitmapPtr back = bmp.Detach();
    ASSERT_EQ(back.get(), raw);
    EXPECT_EQ(back->bits, bits);
    // The entry was set as blue 1, green 2, red 3, fourth 4; read as a little-endian word that is
    // 0x04030201. Detach has to write the table back, as the bitmap's edits do not reach the
    // handle otherwise.
    EXPECT_EQ(back->colors[9], 0x04030201u);
    EXPECT_EQ(back->resolutionX, 72u);
    EXPECT_TRUE(bmp.IsEmpty());
    // Ownership has already left, so a second Detach has nothing to give.
    EXPECT_EQ(bmp.Detach(), nullptr);

    EXPECT_FALSE(bmp.Adopt(nullptr));
    XH_BitmapPtr broken(XH_CreateDIBSection(2, 2, 32));
    // A depth of 12 is not supported, so Adopt must refuse a handle that does have pixels.
    broken->bitCount = 12;
    EXPECT_FALSE(bmp.Adopt(std::move(broken)));  // released, not leaked
    EXPECT_TRUE(bmp.IsEmpty());
}

TEST(DibHelpers, CopyHBitmapWholeOrPart) {
    XH_BitmapPtr source = MakeHandle(6, 4, 32);
    source->resolutionX = 96;

    // No rectangle, or an empty one, means the whole bitmap.
    const XHSTRU_RECT noHeight = {5, 5, 5, 9};
    // Right is smaller than left, which counts as empty too.
    const XHSTRU_RECT inverted = {3, 1, 1, 3};
    for (const XHSTRU_RECT* rect :
         {static_cast<const XHSTRU_RECT*>(nullptr), &noHeight, &inverted}) {
        XH_BitmapPtr copy = XH_CopyHBitmap(source.get(), rect);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->bits, source->bits);
        EXPECT_EQ(copy->width, 6);
        EXPECT_EQ(copy->height, 4);
        EXPECT_EQ(copy->resolutionX, 96u);
        EXPECT_EQ(std::memcmp(copy->bits, source->bits, 4 * 24), 0);
    }

    // Right and bottom are exclusive: 4 - 1 = 3 columns and 4 - 2 = 2 rows.
    const XHSTRU_RECT part = {1, 2, 4, 4};  // columns 1-3 of rows 2-3
    XH_BitmapPtr copy = XH_CopyHBitmap(source.get(), &part);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->width, 3);
    ASSERT_EQ(copy->height, 2);
    // Row y of the copy comes from source row y + 2. The offset of 4 bytes skips column 0, and 12
    // bytes cover three pixels.
    for (int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(
            std::memcmp(XH_BitmapRow(copy.get(), y), XH_BitmapRow(source.get(), y + 2) + 4, 12), 0);
    }

    // A rectangle reaching past the source: what lies outside stays zero.
    const XHSTRU_RECT over = {-1, 3, 2, 5};
    copy = XH_CopyHBitmap(source.get(), &over);
    ASSERT_NE(copy, nullptr);
    const uint8_t zero[4] = {};
    EXPECT_EQ(std::memcmp(XH_BitmapRow(copy.get(), 0), zero, 4), 0);
    // Column 0 of the copy lies left of the source, so source columns 0 and 1 land one pixel, or 4
    // bytes, further right.
    EXPECT_EQ(std::memcmp(XH_BitmapRow(copy.get(), 0) + 4, XH_BitmapRow(source.get(), 3), 8), 0);
    // This row would be source row 4, below the last one.
    EXPECT_EQ(std::memcmp(XH_BitmapRow(copy.get(), 1), zero, 4), 0);
}

TEST(DibHelpers, CopyHBitmapMovesSubBytePixels) {
    XH_BitmapPtr source(XH_CreateDIBSection(9, 2, 4));
    CXGL_DIBSection view;  // reads the copy's nibbles through a bitmap
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            uint8_t& byte = XH_BitmapRow(source.get(), y)[x / 2];
            // Even columns go to the high nibble. The values are ORed in, which relies on a new
            // section starting out zeroed.
            byte |= static_cast<uint8_t>(((x + 5 * y) % 16) << ((x & 1) ? 0 : 4));
        }
    }
    // Column 3 is the low nibble of byte 1, so a copied byte joins halves of two source bytes.
    // Copying whole bytes would shift the picture by one pixel.
    const XHSTRU_RECT odd = {3, 0, 8, 2};  // starts inside a byte
    ASSERT_TRUE(view.Adopt(XH_CopyHBitmap(source.get(), &odd)));
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            const uint8_t byte = view.GetLineArray()[y][x / 2];
            // The first pixel of row 1 should be (0 + 3 + 5) % 16 = 8.
            EXPECT_EQ((x & 1) ? (byte & 0xF) : (byte >> 4), (x + 3 + 5 * y) % 16) << x << "," << y;
        }
    }

    XH_BitmapPtr mono(XH_CreateDIBSection(12, 1, 1));
    XH_BitmapRow(mono.get(), 0)[0] = 0b10110011;
    XH_BitmapRow(mono.get(), 0)[1] = 0b01010000;
    const XHSTRU_RECT bits = {3, 0, 11, 1};
    XH_BitmapPtr copy = XH_CopyHBitmap(mono.get(), &bits);
    ASSERT_NE(copy, nullptr);
    // Bits 3 to 10 of the source: the last five of the first byte, 10011, then the first three of
    // the second, 010.
    EXPECT_EQ(XH_BitmapRow(copy.get(), 0)[0], 0b10011010);
}

TEST(DibHelpers, CopyHBitmapRefusesBadHandles) {
    XH_BitmapObject empty;
    EXPECT_EQ(XH_CopyHBitmap(nullptr, nullptr), nullptr);
    EXPECT_EQ(XH_CopyHBitmap(&empty, nullptr), nullptr);
    XH_BitmapPtr source = MakeHandle(4, 4, 8);
    const XHSTRU_RECT huge = {-2000000000, 0, 2000000000, 1};  // wider than 32 bits
    // The width would be 4,000,000,000, above the signed 32-bit limit of 2,147,483,647, so right
    // minus left cannot be worked out in int32_t.
    EXPECT_EQ(XH_CopyHBitmap(source.get(), &huge), nullptr);
}

TEST(DibHelpers, DibFromBitmapPacksHeaderTableAndRows) {
    XH_BitmapPtr source = MakeHandle(2, 2, 8);
    // A depth of 0 takes the one of the source, here 8.
    XHSTRU_PACKED_DIB dib = XH_DibFromBitmap(source.get(), 0, 0);
    ASSERT_TRUE(dib);
    ASSERT_EQ(dib.uiSize, 40u + 1024 + 8);
    const XHSTRU_BITMAPINFOHEADER* h = dib.Header();
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biWidth, 2);
    EXPECT_EQ(h->biHeight, 2);
    EXPECT_EQ(h->biPlanes, 1);
    EXPECT_EQ(h->biBitCount, 8);
    EXPECT_EQ(h->biSizeImage, 8u);
    EXPECT_EQ(std::memcmp(dib.pData.get() + 40, source->colors, 1024), 0);
    // The rows follow at 40 + 1024 = 1064, in the order the handle stores them, bottom row first.
    EXPECT_EQ(std::memcmp(dib.pData.get() + 1064, source->bits, 8), 0);

    EXPECT_FALSE(XH_DibFromBitmap(nullptr, 0, 0));
    // Packing does not convert: a depth other than the source's is refused, and so are bit fields
    // at 8 bits.
    EXPECT_FALSE(XH_DibFromBitmap(source.get(), 0, 32));
    EXPECT_FALSE(XH_DibFromBitmap(source.get(), XH_BI_BITFIELDS, 8));
}
