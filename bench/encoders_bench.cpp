// Image library: the JPEG, PNG and TIFF encoders on a page-sized capture.
//
// Each encoder writes the page into a file through EncodeToFile, and beside
// it the same library is called directly, the plain documented way, on the
// same pixels with the same settings, writing the same kind of file. The
// ratio of the two times is the cost of our layer (sink, callbacks, row
// handling).
//
// The page is the benchmarks' page (bench_support.h): 1920 x 10000 pixels,
// or the real capture named by PAGELOOM_BENCH_PAGE.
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
#include "bench/bench_support.h"
#include "imaging/bitmap.h"
#include "imaging/jpg_encoder.h"
#include "imaging/png_encoder.h"
#include "imaging/tif_encoder.h"

namespace {

CXGL_DIBSection& Page() {
    return XH_BenchPage();
}

std::string OutputPath() {
    return XH_BenchOutputPath("out");
}

int64_t PageBytes() {
    return int64_t{Page().GetWidth()} * Page().GetHeight() * 4;
}

// Runs `encode` as the benchmark and once more for the memory counter;
// reports the output file's size.
template <typename Encode>
void Run(benchmark::State& state, Encode encode) {
    Page();  // made before the clock runs
    for (auto _ : state) {
        encode();
    }
    state.counters["peak_MiB"] = XH_PeakGrowthMiB(encode);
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
    XH_WritePngWithLibpng(OutputPath(), Page());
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
