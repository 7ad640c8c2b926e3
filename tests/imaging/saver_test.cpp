#include "imaging/saver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "picture.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

void SetFile(XHSTRU_SAVE_REQUEST& request, const std::u16string& file) {
    request.tcpSaveFile = file;
    request.uiFormat = XH_ImageFormatOfFile(file);
}

// A 32-bit capture of 7 x 5 pixels whose corners differ, in a request that
// saves it to `file` in the format its extension names.
void MakeRequest(XHSTRU_SAVE_REQUEST& request, const std::u16string& file) {
    XH_HBITMAP capture = XH_CreateDIBSection(7, 5, 32);
    ASSERT_NE(capture, nullptr);
    for (int32_t y = 0; y < 5; ++y) {
        uint8_t* row = XH_BitmapRow(capture, y);
        for (int32_t x = 0; x < 7; ++x) {
            row[4 * x + 0] = static_cast<uint8_t>(x * 36);       // blue
            row[4 * x + 1] = static_cast<uint8_t>(y * 60);       // green
            row[4 * x + 2] = static_cast<uint8_t>(200 - x * y);  // red
            row[4 * x + 3] = 255;
        }
    }
    request.pCapture.reset(capture);
    request.lFullWidth = 7;
    request.lFullHeight = 5;
    SetFile(request, file);
}

std::vector<uint8_t> CaptureRgb(XH_HBITMAP capture) {
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < capture->height; ++y) {
        const uint8_t* row = XH_BitmapRow(capture, y);
        for (int32_t x = 0; x < capture->width; ++x) {
            rgb.insert(rgb.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x]});
        }
    }
    return rgb;
}

}  // namespace

TEST(Saver, ExtensionSelectsTheEncoder) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string magic;  // the file's first bytes
        bool exact;         // decodes to exactly the capture's pixels
    } cases[] = {
        {"a.png", "\x89PNG", true},
        {"a.PNG", "\x89PNG", true},
        {"a.bmp", "BM", true},
        {"a.tif", "II*", true},
        {"a.Tif", "II*", true},
        {"a.TIFF", "II*", true},
        {"a.jpg", "\xFF\xD8\xFF", false},
        {"a.jpeg", "\xFF\xD8\xFF", false},
        {"a.gif", "GIF89a", false},
        {"a.wmf", std::string("\x01\x00\x09\x00", 4), false},
        {"a.emf", std::string("\x01\x00\x00\x00", 4), false},
    };
    for (const Case& c : cases) {
        XHSTRU_SAVE_REQUEST request;
        MakeRequest(request, dir.u16(c.name));
        XH_HBITMAP capture = request.pCapture.get();
        ASSERT_EQ(XHAPI_SaveImage(&request), XH_SAVE_OK) << c.name;
        std::string bytes = dir.read(c.name);
        EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic) << c.name;
        // The capture is lent to the encoder and given back unchanged.
        EXPECT_EQ(request.pCapture.get(), capture) << c.name;
        EXPECT_EQ(request.uiImageWidth, 7u);
        EXPECT_EQ(request.uiImageHeight, 5u);
        if (c.exact) {
            EXPECT_EQ(DecodeRgb(dir.file(c.name)), CaptureRgb(capture)) << c.name;
        } else if (std::string(c.name) != "a.emf") {  // ImageMagick reads no EMF
            EXPECT_EQ(DecodeRgb(dir.file(c.name)).size(), 7u * 5 * 3) << c.name;
        }
        std::filesystem::remove(dir.file(c.name));
    }
}

TEST(Saver, DepthsTheFormatsReceive) {
    TempDir dir;
    XHSTRU_SAVE_REQUEST request;
    MakeRequest(request, dir.u16("a.gif"));
    ASSERT_EQ(XHAPI_SaveImage(&request), XH_SAVE_OK);
    EXPECT_EQ(static_cast<uint8_t>(dir.read("a.gif")[10]), 0xE7) << "an 8-bit GIF";
    SetFile(request, dir.u16("a.bmp"));
    ASSERT_EQ(XHAPI_SaveImage(&request), XH_SAVE_OK);
    EXPECT_EQ(dir.read("a.bmp")[28], 24) << "a 24-bit BMP";
    SetFile(request, dir.u16("a.png"));
    ASSERT_EQ(XHAPI_SaveImage(&request), XH_SAVE_OK);
    std::string png = dir.read("a.png");
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 2) << "RGB";
}

TEST(Saver, ResultCodes) {
    TempDir dir;
    {
        XHSTRU_SAVE_REQUEST request;
        SetFile(request, dir.u16("none.png"));
        EXPECT_EQ(XHAPI_SaveImage(&request), XH_SAVE_NO_CAPTURE);
        EXPECT_FALSE(std::filesystem::exists(dir.file("none.png")));
    }
    for (const char* name : {"page", "page.webp", "out.d/page"}) {
        XHSTRU_SAVE_REQUEST request;
        MakeRequest(request, dir.u16(name));
        EXPECT_EQ(XHAPI_SaveImage(&request), XH_SAVE_UNKNOWN_FORMAT) << name;
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
        EXPECT_NE(request.pCapture.get(), nullptr);
    }
    {
        XHSTRU_SAVE_REQUEST request;
        MakeRequest(request, dir.u16("missing/a.png"));
        XH_HBITMAP capture = request.pCapture.get();
        EXPECT_EQ(XHAPI_SaveImage(&request), XH_SAVE_ENCODER_ERROR);
        EXPECT_EQ(request.pCapture.get(), capture) << "the capture survives a failed save";
    }
    {
        XHSTRU_SAVE_REQUEST request;
        MakeRequest(request, dir.u16("empty.png"));
        request.lFullWidth = 0;  // no page to finish
        request.uiResizeWidth = 3;
        EXPECT_EQ(XHAPI_SaveImage(&request), XH_SAVE_NO_BITMAP);
    }
}

TEST(Saver, ResizedImageHasTheCanvasSize) {
    TempDir dir;
    XHSTRU_SAVE_REQUEST request;
    MakeRequest(request, dir.u16("small.png"));
    request.uiResizeWidth = 14;  // enlarged to twice the width, keeping proportions
    ASSERT_EQ(XHAPI_SaveImage(&request), XH_SAVE_OK);
    EXPECT_EQ(request.uiImageWidth, 14u);
    EXPECT_EQ(request.uiImageHeight, 10u);
    EXPECT_EQ(DecodeRgb(dir.file("small.png")).size(), 14u * 10 * 3);
    EXPECT_EQ(request.lFullWidth, 7) << "the page size stays";
}

// The format is the request's: a file written under a name of its own (a
// temporary one, say) still gets the format asked for.
TEST(Saver, FormatComesFromTheRequest) {
    TempDir dir;
    XHSTRU_SAVE_REQUEST request;
    MakeRequest(request, dir.u16("a.part"));
    request.uiFormat = XH_FORMAT_BMP;
    ASSERT_EQ(XHAPI_SaveImage(&request), XH_SAVE_OK);
    EXPECT_EQ(dir.read("a.part").substr(0, 2), "BM");
}

namespace {

std::vector<std::string> TemporaryFiles(const TempDir& dir) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind(".pageloom-", 0) == 0) {
            left.push_back(entry.path().filename().string());
        }
    }
    return left;
}

}  // namespace

// The disk fills up while an image is written: in no format does a part of
// it appear under the file's name, a file that had the name before is left
// as it was, no temporary file stays behind, and the request says why.
TEST(Saver, FailedWriteLeavesNoPartOfAnImage) {
    TempDir dir;
    for (const char* ext : {"bmp", "emf", "gif", "jpg", "png", "tif", "wmf"}) {
        SCOPED_TRACE(ext);
        XHSTRU_SAVE_REQUEST request;
        const std::string fresh = std::string("fresh.") + ext;
        const std::string older = std::string("older.") + ext;
        dir.write(older, "an older image");
        for (const std::string& name : {fresh, older}) {
            MakeRequest(request, dir.u16(name));
            // Noise, which no format packs into the few bytes allowed.
            XH_HBITMAP noise = XH_CreateDIBSection(300, 200, 32);
            ASSERT_NE(noise, nullptr);
            uint32_t seed = 12345;
            for (int32_t y = 0; y < 200; ++y) {
                uint8_t* row = XH_BitmapRow(noise, y);
                for (int32_t x = 0; x < 300 * 4; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    row[x] = static_cast<uint8_t>(seed >> 24);
                }
            }
            request.pCapture.reset(noise);
            request.lFullWidth = 300;
            request.lFullHeight = 200;
            {
                ScopedFileSizeLimit limit(4096);
                EXPECT_EQ(XHAPI_SaveImage(&request), XH_SAVE_ENCODER_ERROR);
            }
            EXPECT_NE(XH_U8(request.tcpError).find("File too large"), std::string::npos)
                << XH_U8(request.tcpError);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file(fresh)));
        EXPECT_EQ(dir.read(older), "an older image");
        EXPECT_TRUE(TemporaryFiles(dir).empty());

        // Without the limit the same request writes the whole image.
        ASSERT_EQ(XHAPI_SaveImage(&request), XH_SAVE_OK);
        EXPECT_TRUE(request.tcpError.empty());
        EXPECT_GT(std::filesystem::file_size(dir.file(older)), 4096u);
        EXPECT_TRUE(TemporaryFiles(dir).empty());
    }
}
