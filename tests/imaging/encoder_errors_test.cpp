// How the JPEG, PNG and TIFF encoders fail: when the sink refuses their
// output (a capacity that is too small, a disk that is full), and when they
// are handed a depth they have no form for.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec_check.h"
#include "imaging/jpg_encoder.h"
#include "imaging/png_encoder.h"
#include "imaging/tif_encoder.h"
#include "support/temp_dir.h"

namespace {

struct EncoderCase {
    const char* name;
    std::function<std::unique_ptr<CXGL_PicEncoder>()> make;
};

const EncoderCase kEncoders[] = {
    {"JPEG",
     [] {
         auto encoder = std::make_unique<CXGL_JpgEncoder>();
         encoder->SetQuality(100);  // noise at full quality: large output
         return encoder;
     }},
    {"PNG", [] { return std::make_unique<CXGL_PngEncoder>(); }},
    {"TIFF", [] { return std::make_unique<CXGL_TifEncoder>(); }},
};

// Noise no encoder compresses much: about 900 KiB of output, more than the
// file sink buffers before its first write to the disk.
void MakeNoise(CXGL_DIBSection& bmp) {
    bmp.Create(640, 480, 32, false, 0);
    PaintNoise(bmp, 3);
}

}  // namespace

// A sink too small for the image: code 11 with the sink's text, and the file
// keeps what was written before. JPEG and PNG stop at the write that does not
// fit, so the file is a prefix of the whole encoding; TIFF's output is cut
// at the capacity.
TEST(EncoderErrors, OverflowIsCodeElevenAndKeepsTheBytesWritten) {
    CXGL_DIBSection bmp;
    MakeNoise(bmp);
    TempDir dir;
    constexpr uint64_t kCapacity = 100000;
    for (const EncoderCase& c : kEncoders) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> whole = c.make()->EncodeToMemory(u"whole", &bmp);
        ASSERT_GT(whole.size(), kCapacity);

        auto encoder = c.make();
        {
            CXGL_FileSink sink;
            ASSERT_EQ(sink.Open(dir.u16("cut"), kCapacity), 0);
            try {
                encoder->Encode(&bmp, &sink);
                ADD_FAILURE() << "no exception";
            } catch (const CXGL_TextException& e) {
                EXPECT_EQ(e.GetCode(), 11);
                EXPECT_EQ(e.GetText(), u"Buffer overflow while encoding.\n");
            }
            sink.Close();  // names what was written, to compare it
        }
        const std::string file = dir.read("cut");
        if (std::string(c.name) == "TIFF") {
            EXPECT_EQ(file.size(), kCapacity);
        } else {
            EXPECT_GT(file.size(), 0u);
            EXPECT_LE(file.size(), kCapacity);
        }
        // Up to the patched TIFF header, the bytes are those of the whole file.
        const size_t from = std::string(c.name) == "TIFF" ? 8 : 0;
        EXPECT_EQ(file.substr(from),
                  std::string(whole.begin() + from, whole.begin() + file.size()));

        // The same encoder then writes a whole image.
        encoder->EncodeToFile(dir.u16("after"), &bmp);
        EXPECT_EQ(dir.read("after"), std::string(whole.begin(), whole.end()));
    }
}

// A full disk: the sink's code -1 comes back through the library.
TEST(EncoderErrors, DiskFullIsTheSinksError) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    CXGL_DIBSection bmp;
    MakeNoise(bmp);
    for (const EncoderCase& c : kEncoders) {
        SCOPED_TRACE(c.name);
        try {
            c.make()->EncodeToFile(u"/dev/full", &bmp);
            ADD_FAILURE() << "no exception";
        } catch (const CXGL_TextException& e) {
            EXPECT_EQ(e.GetCode(), -1);
            EXPECT_NE(e.GetText().find(u"Writing file /dev/full failed."), std::u16string::npos);
        }
    }
}

// Depths the saver converts before: refused with code 12 and nothing
// written, rather than a file without its pixels.
TEST(EncoderErrors, DepthsWithoutAFormAreRefused) {
    struct Case {
        const char* name;
        std::unique_ptr<CXGL_PicEncoder> encoder;
        uint16_t bpp;
    };
    Case cases[] = {
        {"PNG", std::make_unique<CXGL_PngEncoder>(), 4},
        {"PNG", std::make_unique<CXGL_PngEncoder>(), 16},
        {"TIFF", std::make_unique<CXGL_TifEncoder>(), 4},
        {"TIFF", std::make_unique<CXGL_TifEncoder>(), 16},
        {"TIFF", std::make_unique<CXGL_TifEncoder>(), 24},
    };
    TempDir dir;
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bpp) + " bits");
        CXGL_DIBSection bmp;
        bmp.Create(3, 3, c.bpp, false, 0);
        try {
            c.encoder->EncodeToFile(dir.u16("odd"), &bmp);
            ADD_FAILURE() << "no exception";
        } catch (const CXGL_TextException& e) {
            EXPECT_EQ(e.GetCode(), XH_IMGERR_CONVERSION);
        }
        EXPECT_EQ(dir.read("odd"), "");
    }
}
