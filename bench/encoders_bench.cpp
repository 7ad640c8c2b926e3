// Image library: the JPEG, PNG and TIFF encoders on a page-sized capture.
//
// Each encoder writes the page into a file through EncodeToFile, and beside
// it the same library is called directly, the plain documented way, on the
// same pixels with the same settings, writing the same kind of file. The
// ratio of the two times is the cost of our layer (sink, callbacks, row
// handling).
//
// The page is 1920 x 10000 pixels of 32 bits with text-like strokes, flat
// areas and photograph-like regions. PAGELOOM_BENCH_PAGE may name a PNG file
// (for example a real capture) to use instead.
#include <benchmark/benchmark.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/text.h"
#include "imaging/bitmap.h"
#include "imaging/jpg_encoder.h"
#include "imaging/png_encoder.h"
#include "imaging/tif_encoder.h"

namespace {

constexpr int32_t kPageWidth = 1920;
constexpr int32_t kPageHeight = 10000;

std::string OutputPath() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("pageloom-bench-enc-" + std::to_string(::getpid())))
                                        .string();
    return path;
}

struct RemoveOutput {
    ~RemoveOutput() { std::remove(OutputPath().c_str()); }
} g_removeOutput;

long ReadStatusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
        }
    }
    return 0;
}

// Peak resident memory added by one call of `op`, in MiB.
template <typename Op>
double PeakGrowthMiB(Op op) {
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const long before = ReadStatusKiB("VmRSS:");
    op();
    return static_cast<double>(ReadStatusKiB("VmHWM:") - before) / 1024.0;
}

uint32_t g_noise = 12345;
uint8_t Noise() {
    g_noise = g_noise * 1664525u + 1013904223u;
    return static_cast<uint8_t>(g_noise >> 24);
}

void Fill(CXGL_Bmp& bmp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) {
    for (int32_t y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bmp.GetLineArray()[y]);
        for (int32_t x = x0; x < x1; ++x) {
            row[x] = 0xFF000000u | rgb;
        }
    }
}

// Lines of "words": glyph cells of 9 x 14 pixels with stems, bars and bowls
// in dark ink, antialiased edges in grey.
void PaintText(CXGL_Bmp& bmp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t ink) {
    for (int32_t line = y0; line + 22 <= y1; line += 22) {
        int32_t x = x0;
        while (x + 9 <= x1) {
            const int letters = 2 + Noise() % 8;
            for (int i = 0; i < letters && x + 9 <= x1; ++i, x += 9) {
                const uint8_t shape = Noise();
                for (int32_t gy = 0; gy < 14; ++gy) {
                    auto* row = reinterpret_cast<uint32_t*>(bmp.GetLineArray()[line + gy]);
                    for (int32_t gx = 0; gx < 8; ++gx) {
                        const bool stem = (shape & 1) && (gx == 1 || gx == 2);
                        const bool right = (shape & 2) && gx == 6 && gy > 4;
                        const bool bar = (shape & 4) && (gy == 6 || gy == 13) && gx > 1;
                        const bool top = (shape & 8) && gy == 4 && gx > 2 && gx < 6;
                        const bool edge = (shape & 1) && gx == 3;
                        if (stem || right || bar || top) {
                            row[x + gx] = 0xFF000000u | ink;
                        } else if (edge) {
                            row[x + gx] = 0xFF9A9A9Au;
                        }
                    }
                }
            }
            x += 9;  // the space between words
        }
    }
}

// A photograph-like region: smooth shading, texture and sensor noise.
void PaintPhoto(CXGL_Bmp& bmp, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = bmp.GetLineArray()[y0 + y];
        for (int32_t x = 0; x < w; ++x) {
            const double shade = 0.5 + 0.5 * std::sin(x * 0.013 + y * 0.007);
            const double texture = std::sin(x * 0.21) * std::cos(y * 0.17) * 18.0;
            uint8_t* p = row + 4 * (x0 + x);
            const int n = Noise() % 9 - 4;
            p[0] = static_cast<uint8_t>(std::clamp(60 + shade * 120 + texture + n, 0.0, 255.0));
            p[1] = static_cast<uint8_t>(std::clamp(90 + shade * 100 - texture + n, 0.0, 255.0));
            p[2] = static_cast<uint8_t>(std::clamp(140 + shade * 90 + n, 0.0, 255.0));
            p[3] = 0xFF;
        }
    }
}

void PaintPage(CXGL_Bmp& bmp) {
    bmp.Create(kPageWidth, kPageHeight, 32, false, 0);
    Fill(bmp, 0, 0, kPageWidth, kPageHeight, 0xFFFFFF);
    Fill(bmp, 0, 0, kPageWidth, 110, 0x1D3557);                 // header band
    Fill(bmp, 0, 110, kPageWidth, 150, 0xE9ECEF);               // navigation bar
    Fill(bmp, 0, 150, 300, kPageHeight, 0xF4F4F6);              // sidebar
    PaintText(bmp, 20, 170, 280, kPageHeight - 200, 0x2A5DB0);  // links
    for (int32_t block = 0; block < 4; ++block) {
        const int32_t top = 200 + block * 2450;
        PaintPhoto(bmp, 360, top, 1100, 620);
        PaintText(bmp, 360, top + 660, 1560, top + 2400, 0x222222);
        Fill(bmp, 1600, top, 1880, top + 600, 0xFFF3CD);  // a flat box beside
    }
    Fill(bmp, 0, kPageHeight - 160, kPageWidth, kPageHeight, 0x343A40);  // footer
}

// The page named by PAGELOOM_BENCH_PAGE, read with libpng straight into the
// rows; false when there is none or it cannot be read.
bool LoadPage(CXGL_Bmp& bmp) {
    const char* path = std::getenv("PAGELOOM_BENCH_PAGE");
    if (!path || !*path) {
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    bmp.Create(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), 32, false, 0);
    if (bmp.IsEmpty()) {
        png_image_free(&image);
        return false;
    }
    // Rows bottom-up in memory: libpng is given the lowest address, which
    // holds the bottom row, and a negative stride.
    const auto stride = -static_cast<png_int_32>(bmp.GetBytesPerLine());
    return png_image_finish_read(&image, nullptr, bmp.GetLineArray()[bmp.GetHeight() - 1], stride,
                                 nullptr) != 0;
}

CXGL_DIBSection& Page() {
    static CXGL_DIBSection* page = [] {
        auto* bmp = new CXGL_DIBSection;
        if (!LoadPage(*bmp)) {
            PaintPage(*bmp);
        }
        return bmp;
    }();
    return *page;
}

int64_t PageBytes() {
    return int64_t{Page().GetWidth()} * Page().GetHeight() * 4;
}

// Runs `encode` as the benchmark and once more for the memory counter;
// reports the output file's size.
template <typename Encode>
void Run(benchmark::State& state, Encode encode) {
    for (auto _ : state) {
        encode();
    }
    state.counters["peak_MiB"] = PeakGrowthMiB(encode);
    state.counters["file_KiB"] =
        static_cast<double>(std::filesystem::file_size(OutputPath())) / 1024.0;
    state.SetBytesProcessed(state.iterations() * PageBytes());
}

// ------------------------------------------------------------------- PNG

void BM_PngEncoder(benchmark::State& state) {
    const std::u16string name = XH_Utf8ToUtf16(OutputPath());
    Run(state, [&] {
        CXGL_PngEncoder encoder;
        encoder.EncodeToFile(name, &Page());
    });
}
BENCHMARK(BM_PngEncoder)->Unit(benchmark::kMillisecond);

void PngDirect() {
    CXGL_Bmp& page = Page();
    FILE* file = std::fopen(OutputPath().c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(page.GetWidth()),
                 static_cast<png_uint_32>(page.GetHeight()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_8 significant{8, 8, 8, 8, 0};
    png_set_sBIT(png, info, &significant);
    png_set_pHYs(png, info, 0, 0, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_write_image(png, const_cast<png_bytepp>(page.GetLineArray()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void BM_PngDirect(benchmark::State& state) {
    Run(state, PngDirect);
}
BENCHMARK(BM_PngDirect)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ JPEG

void BM_JpegEncoder(benchmark::State& state) {
    const std::u16string name = XH_Utf8ToUtf16(OutputPath());
    Run(state, [&] {
        CXGL_JpgEncoder encoder;
        encoder.EncodeToFile(name, &Page());
    });
}
BENCHMARK(BM_JpegEncoder)->Unit(benchmark::kMillisecond);

void JpegDirect() {
    CXGL_Bmp& page = Page();
    FILE* file = std::fopen(OutputPath().c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(page.GetWidth());
    cinfo.image_height = static_cast<JDIMENSION>(page.GetHeight());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    cinfo.density_unit = 1;
    cinfo.X_density = 0;
    cinfo.Y_density = 0;
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);
    uint8_t* const* lines = page.GetLineArray();
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = lines[cinfo.next_scanline];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

void BM_JpegDirect(benchmark::State& state) {
    Run(state, JpegDirect);
}
BENCHMARK(BM_JpegDirect)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ TIFF

void BM_TiffEncoder(benchmark::State& state) {
    const std::u16string name = XH_Utf8ToUtf16(OutputPath());
    Run(state, [&] {
        CXGL_TifEncoder encoder;
        encoder.EncodeToFile(name, &Page());
    });
}
BENCHMARK(BM_TiffEncoder)->Unit(benchmark::kMillisecond);

void TiffDirect() {
    CXGL_Bmp& page = Page();
    const int32_t width = page.GetWidth();
    TIFF* tif = TIFFOpen(OutputPath().c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.GetHeight()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 0.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 0.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<uint8_t> row(3 * static_cast<size_t>(width));
    uint8_t* const* lines = page.GetLineArray();
    for (int32_t y = 0; y < page.GetHeight(); ++y) {
        const uint8_t* src = lines[y];
        for (int32_t x = 0; x < width; ++x) {
            row[3 * x] = src[4 * x + 2];
            row[3 * x + 1] = src[4 * x + 1];
            row[3 * x + 2] = src[4 * x];
        }
        TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tif);
}

void BM_TiffDirect(benchmark::State& state) {
    Run(state, TiffDirect);
}
BENCHMARK(BM_TiffDirect)->Unit(benchmark::kMillisecond);

}  // namespace
