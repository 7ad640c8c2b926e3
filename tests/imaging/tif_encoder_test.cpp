/*
 * Encodes bitmaps to TIFF files in a temporary folder and reads them back with libtiff's reader.
 * ReadTiff gathers a file's tags, its rows and its RGB picture into one struct, and the tests
 * compare these with the source bitmap: ExpectedRgb gives the colours, GetLineArray the rows as
 * stored. A bitmap has to be painted and given its colour table before it is encoded, because the
 * expected values are taken from that same bitmap afterwards.
 */
#include "imaging/tif_encoder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "codec_check.h"
#include "support/temp_dir.h"

namespace {

// What libtiff's reader finds in a file.
struct XHSTRU_TIFF_READ {
    bool bOpened = false;
    uint32_t uiWidth = 0, uiHeight = 0;
    uint16_t wBits = 0, wSamples = 0, wCompression = 0, wPlanar = 0, wPhotometric = 0;
    uint16_t wUnit = 0;
    // Start at -1 so that a missing tag, which leaves the field untouched, differs from the
    // resolution of 0 the test expects.
    float fResolutionX = -1, fResolutionY = -1;
    std::vector<uint16_t> colorMap;  // red, green, blue, 256 each
    std::vector<uint8_t> rgb;        // top row first
    std::vector<std::vector<uint8_t>> scanlines;
};

// Results of the tag reads are not checked: a tag the file lacks keeps the default from the
// struct, and the caller's comparison then fails. If the file cannot be opened, everything stays
// at its defaults with bOpened false.
XHSTRU_TIFF_READ ReadTiff(const std::string& path) {
    XHSTRU_TIFF_READ read;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        return read;
    }
    read.bOpened = true;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &read.uiWidth);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &read.uiHeight);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &read.wBits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &read.wSamples);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &read.wCompression);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &read.wPlanar);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &read.wPhotometric);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &read.wUnit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &read.fResolutionX);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &read.fResolutionY);
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // The three pointers lead into memory owned by libtiff, so the tables are copied before
    // TIFFClose. A table has two to the power of the bit depth entries per colour; copying 256 is
    // therefore right only at 8 bits, and colorMap stays empty otherwise.
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) && read.wBits == 8) {
        read.colorMap.assign(red, red + 256);
        read.colorMap.insert(read.colorMap.end(), green, green + 256);
        read.colorMap.insert(read.colorMap.end(), blue, blue + 256);
    }
    // Holds one decoded row without padding: for 13 pixels that is 2 bytes at 1 bit, 13 at 8 bits
    // and 39 for three 8-bit samples.
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < read.uiHeight; ++y) {
        // Rows are read in ascending order, as compressed strips must be decoded from their start.
        // A failed row ends the loop, so the number of scanlines shows how far reading got.
        if (TIFFReadScanline(tif, line.data(), y, 0) != 1) {
            break;
        }
        read.scanlines.push_back(line);
    }
    // Widening the width first makes the multiplication run in size_t instead of 32 bits.
    std::vector<uint32_t> raster(size_t{read.uiWidth} * read.uiHeight);
    // libtiff's plain RGBA call starts at the bottom row; asking for top-left gives the top row
    // first. If the conversion fails, rgb stays empty and cannot match a real picture.
    if (TIFFReadRGBAImageOriented(tif, read.uiWidth, read.uiHeight, raster.data(),
                                  ORIENTATION_TOPLEFT, 0)) {
        for (uint32_t pixel : raster) {
            read.rgb.push_back(static_cast<uint8_t>(TIFFGetR(pixel)));
            read.rgb.push_back(static_cast<uint8_t>(TIFFGetG(pixel)));
            read.rgb.push_back(static_cast<uint8_t>(TIFFGetB(pixel)));
        }
    }
    TIFFClose(tif);
    return read;
}

// Overwrites the table from entry 0 and leaves later entries alone. The bitmap must already exist
// with a table of at least as many entries as are passed.
void SetTable(CXGL_Bmp& bmp, std::initializer_list<XHSTRU_RGBQUAD> entries) {
    int i = 0;
    for (const XHSTRU_RGBQUAD& entry : entries) {
        bmp.GetColorTable()[i++] = entry;
    }
}

}  // namespace

// The depths the saver hands over, read back by libtiff's reader: every tag
// the encoder sets, each row as one scanline, and the colours pixel for pixel.
TEST(TifEncoder, EveryDepthReadsBackExactlyWithItsTags) {
    struct Case {
        uint16_t bpp;
        uint16_t bits, samples, photometric;
    };
    const Case cases[] = {
        {32, 8, 3, PHOTOMETRIC_RGB},
        {8, 8, 1, PHOTOMETRIC_PALETTE},
        {1, 1, 1, PHOTOMETRIC_MINISBLACK},  // the grey table: entry 0 is black
    };
    TempDir dir;
    for (const Case& c : cases) {
        for (bool unpadded : {false, true}) {
            SCOPED_TRACE(std::to_string(c.bpp) + (unpadded ? " bits, unpadded rows" : " bits"));
            CXGL_DIBSection dib;
            CXGL_AnyBmp any;
            CXGL_Bmp& bmp = unpadded ? static_cast<CXGL_Bmp&>(any) : dib;
            // A width of 13 makes the 1-bit rows end inside a byte, and each row differs in length
            // from a multiple of four bytes.
            bmp.Create(13, 7, c.bpp, false, 0);
            PaintPicture(bmp);
            if (c.bpp == 1) {
                bmp.SetGrayPalette();
            }
            // Entry 255 has a different value in each channel, so swapped colours cannot pass
            // unnoticed. Its red 1, green 128 and blue 255 become 257, 32896 and 65535 in the
            // file's 16-bit colour map.
            if (c.bpp == 8) {
                SetTable(bmp, {{0, 0, 0, 0}});
                bmp.GetColorTable()[255] = {255, 128, 1, 0};  // blue, green, red
            }
            CXGL_TifEncoder encoder;
            EXPECT_EQ(encoder.GetCompression(), 32773);
            encoder.EncodeToFile(dir.u16("out.tif"), &bmp);

            const XHSTRU_TIFF_READ read = ReadTiff(dir.file("out.tif"));
            ASSERT_TRUE(read.bOpened);
            EXPECT_EQ(read.uiWidth, 13u);
            EXPECT_EQ(read.uiHeight, 7u);
            EXPECT_EQ(read.wBits, c.bits);
            EXPECT_EQ(read.wSamples, c.samples);
            EXPECT_EQ(read.wCompression, COMPRESSION_PACKBITS);
            EXPECT_EQ(read.wPlanar, PLANARCONFIG_CONTIG);
            EXPECT_EQ(read.wPhotometric, c.photometric);
            EXPECT_EQ(read.fResolutionX, 0.0f);
            EXPECT_EQ(read.fResolutionY, 0.0f);
            EXPECT_EQ(read.wUnit, RESUNIT_INCH);
            EXPECT_EQ(read.rgb, ExpectedRgb(bmp));
            // Stops here on a short read, since the rows are indexed below.
            ASSERT_EQ(read.scanlines.size(), 7u);
            // At 32 bits the file holds three samples per pixel, not the four stored bytes, so
            // only the RGB comparison applies. The byte count rounds up: (13 * 1 + 7) / 8 is 2 and
            // (13 * 8 + 7) / 8 is 13.
            if (c.bpp <= 8) {
                // Palette rows are written as stored.
                const size_t bytes = (13 * c.bpp + 7) / 8;
                for (int32_t y = 0; y < 7; ++y) {
                    const uint8_t* row = bmp.GetLineArray()[y];
                    EXPECT_EQ(read.scanlines[y], std::vector<uint8_t>(row, row + bytes)) << y;
                }
            }
            if (c.bpp == 8) {
                ASSERT_EQ(read.colorMap.size(), 768u);
                EXPECT_EQ(read.colorMap[0], 0);
                EXPECT_EQ(read.colorMap[255], 257);
                EXPECT_EQ(read.colorMap[256 + 255], 128 * 257);
                EXPECT_EQ(read.colorMap[512 + 255], 65535);
                // Multiplying by 257 repeats the byte in both halves of the 16-bit value, which
                // maps 0 to 0 and 255 to exactly 65535.
                for (int i = 0; i < 256; ++i) {
                    const XHSTRU_RGBQUAD& q = bmp.GetColorTable()[i];
                    EXPECT_EQ(read.colorMap[i], q.rgbRed * 257);
                    EXPECT_EQ(read.colorMap[256 + i], q.rgbGreen * 257);
                    EXPECT_EQ(read.colorMap[512 + i], q.rgbBlue * 257);
                }
            }
        }
    }
}

// A 1-bit image says black is zero only when entry 0 is darker than entry 1
// in each of red, green and blue.
TEST(TifEncoder, OneBitPhotometricFollowsTheTable) {
    struct Case {
        const char* name;
        XHSTRU_RGBQUAD entry0, entry1;
        uint16_t photometric;
    };
    // The third case has equal green values of 200, which is not darker, so the image counts as
    // white is zero. The last differs by just one per channel, which is enough.
    const Case cases[] = {
        {"black, white", {0, 0, 0, 0}, {255, 255, 255, 0}, PHOTOMETRIC_MINISBLACK},
        {"white, black", {255, 255, 255, 0}, {0, 0, 0, 0}, PHOTOMETRIC_MINISWHITE},
        {"darker but for green", {10, 200, 10, 0}, {200, 200, 200, 0}, PHOTOMETRIC_MINISWHITE},
        {"darker by one", {7, 8, 9, 0}, {8, 9, 10, 0}, PHOTOMETRIC_MINISBLACK},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXGL_DIBSection bmp;
        bmp.Create(9, 3, 1, false, 0);
        PaintPicture(bmp);
        // Set after painting, so that the colours of the case are the ones in place when the
        // encoder looks at the table.
        SetTable(bmp, {c.entry0, c.entry1});
        CXGL_TifEncoder encoder;
        encoder.EncodeToFile(dir.u16("bits.tif"), &bmp);
        const XHSTRU_TIFF_READ read = ReadTiff(dir.file("bits.tif"));
        EXPECT_EQ(read.wPhotometric, c.photometric);
        // Rows as stored, whichever way they are read.
        ASSERT_EQ(read.scanlines.size(), 3u);
        // The first byte covers eight of the nine pixels in the middle row; inverted bits would
        // show here even though the tag is right.
        EXPECT_EQ(read.scanlines[1][0], bmp.GetLineArray()[1][0]);
    }
}

// A page-sized image reads back whole: libtiff cuts it into many strips,
// all of which reach the sink.
TEST(TifEncoder, LargeImageReadsBackWhole) {
    CXGL_DIBSection bmp;
    // Three samples per pixel make 3003 bytes a row and 609609 bytes in all. Noise has few
    // repeated bytes, so PackBits can hardly shrink it.
    bmp.Create(1001, 203, 32, false, 0);
    PaintNoise(bmp, 7);
    TempDir dir;
    CXGL_TifEncoder encoder;
    encoder.EncodeToFile(dir.u16("large.tif"), &bmp);
    const XHSTRU_TIFF_READ read = ReadTiff(dir.file("large.tif"));
    ASSERT_TRUE(read.bOpened);
    // Comparing the entire picture also catches a strip that is lost or out of place.
    EXPECT_EQ(read.rgb, ExpectedRgb(bmp));
}
