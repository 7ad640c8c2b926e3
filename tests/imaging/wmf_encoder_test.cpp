#include "imaging/wmf_encoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.h"
#include "picture.h"
#include "support/temp_dir.h"

using namespace std::string_view_literals;

namespace {

std::string Encode(CXGL_Bmp* bmp, const TempDir& dir, const std::string& name, uint32_t mode,
                   std::u16string_view description = {}) {
    CXGL_WmfEncoder encoder;
    encoder.SetOptions(mode, description);
    encoder.EncodeToFile(dir.u16(name), bmp);
    return dir.read(name);
}

// The picture as a viewer shows it: RGB, with anything transparent put on
// green, so that a reader taking a pixel for transparent shows as a mismatch.
std::vector<uint8_t> DecodeOpaque(const std::string& path) {
    return DecodeRgb(path, "-background '#00FF00' -alpha remove");
}

std::vector<uint8_t> Base64(std::string_view text) {
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const auto at =
            std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
                .find(c);
        if (at == std::string_view::npos) {
            continue;
        }
        bits = bits << 6 | static_cast<uint32_t>(at);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return out;
}

// Converts the EMF to SVG with emf2svg-conv and returns the attributes of the
// one <image> and the picture inside it, decoded to RGB.
struct EmfView {
    std::string image;  // the <image .../> element
    std::vector<uint8_t> rgb;
};

EmfView ReadEmf(const TempDir& dir, const std::string& name) {
    EmfView view;
    const std::string svg = dir.file(name + ".svg");
    const std::string command = std::string(PAGELOOM_EMF2SVG) + " -i '" + dir.file(name) +
                                "' -o '" + svg + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return view;
    }
    const std::string text = dir.read(name + ".svg");
    const size_t start = text.find("<image");
    if (start == std::string::npos) {
        return view;
    }
    view.image = text.substr(start, text.find("/>", start) - start);
    const std::string marker = "base64,";
    const size_t data = view.image.find(marker);
    if (data == std::string::npos) {
        return view;
    }
    const std::vector<uint8_t> png =
        Base64(view.image.substr(data + marker.size(), view.image.find('"', data) - data));
    dir.write(name + ".png", std::string(png.begin(), png.end()));
    view.rgb = DecodeOpaque(dir.file(name + ".png"));
    return view;
}

void ExpectPicture(const std::vector<uint8_t>& rgb, const CXGL_Bmp& bmp) {
    const int32_t width = bmp.GetWidth();
    const int32_t height = bmp.GetHeight();
    ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * height * 3);
    int wrong = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* got = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            const uint32_t decoded = got[0] << 16 | got[1] << 8 | got[2];
            if (decoded != PixelColor(bmp, x, y) && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << decoded
                              << " instead of " << PixelColor(bmp, x, y);
            }
        }
    }
}

// The record types (EMF) or functions (WMF) in file order, checking that the
// record sizes add up to the file.
std::vector<uint32_t> EmfRecords(const std::string& file) {
    std::vector<uint32_t> types;
    for (size_t at = 0; at < file.size();) {
        types.push_back(Get32(file, at));
        const uint32_t size = Get32(file, at + 4);
        EXPECT_EQ(size % 4, 0u);
        if (size == 0) {
            break;
        }
        at += size;
        EXPECT_LE(at, file.size());
    }
    return types;
}

std::vector<uint32_t> WmfRecords(const std::string& file) {
    std::vector<uint32_t> functions;
    for (size_t at = 18; at < file.size();) {
        functions.push_back(Get16(file, at + 4));
        const uint32_t words = Get32(file, at);
        if (words == 0) {
            break;
        }
        at += 2 * static_cast<size_t>(words);
        EXPECT_LE(at, file.size());
    }
    return functions;
}

}  // namespace

TEST(WmfEncoder, ReadersShowThePictureAtEveryDepth) {
    // Odd sizes whose pixels pass the writer's buffer, so that both ways of
    // writing rows (as they lie, and repacked) are used.
    struct Case {
        uint16_t bpp;
        bool unpadded;  // rows top-down and unpadded, one at a time
    } cases[] = {{32, false}, {24, false}, {24, true}, {8, false}, {4, false}, {1, false}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + (c.unpadded ? " bits, unpadded rows" : " bits"));
        CXGL_DIBSection dib;
        CXGL_AnyBmp any;
        CXGL_Bmp& bmp = c.unpadded ? static_cast<CXGL_Bmp&>(any) : dib;
        bmp.Create(301, 203, c.bpp, false, 0);
        PaintPicture(bmp);
        const std::string name = "p" + std::to_string(c.bpp) + (c.unpadded ? "u" : "");

        const std::string wmf = Encode(&bmp, dir, name + ".wmf", XH_METAFILE_WMF);
        // A plain metafile: META_HEADER first, no placeable header.
        EXPECT_EQ(Get32(wmf, 0), 0x00090001u);
        ExpectPicture(DecodeOpaque(dir.file(name + ".wmf")), bmp);

        Encode(&bmp, dir, name + ".emf", XH_METAFILE_EMF);
        const EmfView view = ReadEmf(dir, name + ".emf");
        EXPECT_NE(view.image.find("width=\"301"), std::string::npos) << view.image.substr(0, 80);
        EXPECT_NE(view.image.find("height=\"203"), std::string::npos);
        ExpectPicture(view.rgb, bmp);
    }
}

TEST(WmfEncoder, EnhancedMetafileHeaderAndRecords) {
    CXGL_DIBSection bmp;
    bmp.Create(1024, 768, 32, false, 0);
    PaintPicture(bmp);
    TempDir dir;
    CXGL_WmfEncoder encoder;
    encoder.SetOptions(XH_METAFILE_EMF, u"Pageloom\0page\0"sv);
    // A screen of 1920 x 1080 pixels reported as 508 x 286 mm.
    encoder.SetScreenMetrics({508, 286, 1920, 1080});
    encoder.EncodeToFile(dir.u16("page.emf"), &bmp);
    const std::string file = dir.read("page.emf");

    const uint32_t headerSize = Get32(file, 4);
    EXPECT_EQ(Get32(file, 0), 1u);
    EXPECT_EQ(headerSize, 108u + 32);  // 15 characters, padded to 32 bytes
    const uint32_t bounds[] = {0, 0, 1023, 767};
    const uint32_t frame[] = {0, 0, 27093, 20337};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Get32(file, 8 + 4 * i), bounds[i]) << i;
        EXPECT_EQ(Get32(file, 24 + 4 * i), frame[i]) << i;
    }
    EXPECT_EQ(Get32(file, 40), 0x464D4520u);
    EXPECT_EQ(Get32(file, 44), 0x10000u);
    EXPECT_EQ(Get32(file, 48), file.size());
    EXPECT_EQ(Get32(file, 52), 6u);    // records
    EXPECT_EQ(Get16(file, 56), 2u);    // handles: the palette + 1
    EXPECT_EQ(Get32(file, 60), 15u);   // description characters
    EXPECT_EQ(Get32(file, 64), 108u);  // description offset
    EXPECT_EQ(file.substr(108, 30),
              std::string("P\0a\0g\0e\0l\0o\0o\0m\0\0\0p\0a\0g\0e\0\0\0\0\0"sv));
    EXPECT_EQ(Get32(file, 68), 256u);  // no colour table: the halftone palette
    EXPECT_EQ(Get32(file, 72), 1920u);
    EXPECT_EQ(Get32(file, 76), 1080u);
    EXPECT_EQ(Get32(file, 80), 508u);
    EXPECT_EQ(Get32(file, 84), 286u);

    EXPECT_EQ(EmfRecords(file), (std::vector<uint32_t>{1, 49, 48, 52, 81, 14}));
    // EMR_STRETCHDIBITS right after the palette records: destination (0, 0),
    // source and destination the whole bitmap, SRCCOPY, a 24-bit DIB.
    const size_t stretch = headerSize + (16 + 1024) + 12 + 8;
    ASSERT_EQ(Get32(file, stretch), 81u);
    EXPECT_EQ(Get32(file, stretch + 24), 0u);               // xDest
    EXPECT_EQ(Get32(file, stretch + 28), 0u);               // yDest
    EXPECT_EQ(Get32(file, stretch + 40), 1024u);            // cxSrc
    EXPECT_EQ(Get32(file, stretch + 44), 768u);             // cySrc
    EXPECT_EQ(Get32(file, stretch + 68), 0x00CC0020u);      // SRCCOPY
    EXPECT_EQ(Get32(file, stretch + 72), 1024u);            // cxDest
    EXPECT_EQ(Get32(file, stretch + 76), 768u);             // cyDest
    EXPECT_EQ(Get16(file, stretch + 80 + 14), 24u);         // biBitCount
    EXPECT_EQ(Get32(file, stretch + 60), 1024u * 3 * 768);  // cbBitsSrc
    // EMR_EOF repeats the palette and ends with its own size.
    const size_t eof = file.size() - (20 + 1024);
    EXPECT_EQ(Get32(file, eof), 14u);
    EXPECT_EQ(Get32(file, eof + 8), 256u);
    EXPECT_EQ(Get32(file, file.size() - 4), 20u + 1024);

    // The same bytes in memory; the frame at 96 dots per inch without a
    // screen of its own.
    EXPECT_EQ(encoder.EncodeToMemory(u"page.emf", &bmp),
              std::vector<uint8_t>(file.begin(), file.end()));
    const XHSTRU_RECT frame96 = CXGL_WmfEncoder::GetFrame(XH_DEFAULT_SCREEN_METRICS, 1024, 768);
    EXPECT_EQ(frame96.right, 27093);
    EXPECT_EQ(frame96.bottom, 20320);
}

TEST(WmfEncoder, PaletteIsTheBitmapsColourTable) {
    CXGL_DIBSection bmp;
    bmp.Create(3, 2, 1, false, 0);
    PaintPicture(bmp);
    const XHSTRU_RGBQUAD* table = bmp.GetColorTable();
    const std::string entries = {
        static_cast<char>(table[0].rgbRed),  static_cast<char>(table[0].rgbGreen),
        static_cast<char>(table[0].rgbBlue), 0,
        static_cast<char>(table[1].rgbRed),  static_cast<char>(table[1].rgbGreen),
        static_cast<char>(table[1].rgbBlue), 0};
    TempDir dir;
    const std::string emf = Encode(&bmp, dir, "p.emf", XH_METAFILE_EMF);
    EXPECT_EQ(Get32(emf, 68), 2u);  // nPalEntries
    EXPECT_EQ(Get32(emf, 108), 49u);
    EXPECT_EQ(Get32(emf, 116), 1u);           // object index
    EXPECT_EQ(Get32(emf, 120), 0x00020300u);  // version, two entries
    EXPECT_EQ(emf.substr(124, 8), entries);

    const std::string wmf = Encode(&bmp, dir, "p.wmf", XH_METAFILE_WMF);
    EXPECT_EQ(WmfRecords(wmf),
              (std::vector<uint32_t>{0x020B, 0x020C, 0x00F7, 0x0234, 0x0035, 0x0F43, 0x0000}));
    EXPECT_EQ(Get32(wmf, 6) * 2, wmf.size());  // size in words
    EXPECT_EQ(Get16(wmf, 10), 1u);             // objects: the palette
    EXPECT_EQ(Get16(wmf, 34), 2u);             // window extent: height 2
    EXPECT_EQ(Get16(wmf, 36), 3u);             // width 3
    EXPECT_EQ(Get32(wmf, 38), 5u + 4);         // META_CREATEPALETTE of 2 entries
    EXPECT_EQ(Get32(wmf, 44), 0x00020300u);
    EXPECT_EQ(wmf.substr(48, 8), entries);
}

TEST(WmfEncoder, FailuresCreateNoFile) {
    TempDir dir;
    CXGL_DIBSection small;
    small.Create(4, 4, 32, false, 0);
    // One side past what 16-bit coordinates can address.
    CXGL_DIBSection wide;
    wide.Create(32768, 1, 1, false, 0);
    struct Case {
        CXGL_Bmp* bmp;
        uint32_t mode;
        std::string name;
    } cases[] = {{&small, XH_METAFILE_WMF, "missing/page.wmf"},
                 {&small, XH_METAFILE_EMF, "missing/page.emf"},
                 {&wide, XH_METAFILE_WMF, "wide.wmf"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXGL_WmfEncoder encoder;
        encoder.SetOptions(c.mode, {});
        try {
            encoder.EncodeToFile(dir.u16(c.name), c.bmp);
            ADD_FAILURE() << "no exception";
        } catch (const CXGL_TextException& e) {
            EXPECT_EQ(e.GetCode(), 4);
            const std::u16string expected =
                u"Decording Image Error: \n\nOpening file " + dir.u16(c.name) + u" failed.";
            EXPECT_EQ(e.GetText().substr(0, expected.size()), expected);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.name)));
    }
    // The widest side a Windows metafile holds is written.
    CXGL_DIBSection widest;
    widest.Create(32767, 1, 1, false, 0);
    EXPECT_FALSE(Encode(&widest, dir, "widest.wmf", XH_METAFILE_WMF).empty());
}

TEST(WmfEncoder, EmptyBitmapGivesAMetafileWithoutDrawing) {
    TempDir dir;
    CXGL_DIBSection empty;
    const std::string emf = Encode(&empty, dir, "empty.emf", XH_METAFILE_EMF);
    EXPECT_EQ(EmfRecords(emf), (std::vector<uint32_t>{1, 14}));
    EXPECT_EQ(Get32(emf, 48), emf.size());
    const std::string wmf = Encode(nullptr, dir, "empty.wmf", XH_METAFILE_WMF);
    EXPECT_EQ(WmfRecords(wmf), (std::vector<uint32_t>{0x0000}));
    EXPECT_EQ(Get32(wmf, 6) * 2, wmf.size());
}
