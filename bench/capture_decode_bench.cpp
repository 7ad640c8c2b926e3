// Decoding the browser's screenshot into the capture bitmap, before and
// after the browser's own kind of PNG (8-bit RGB, not interlaced) took a
// road of its own:
//  - libpng row by row with its transforms to blue, green, red, 255, as the
//    capture was decoded before: the reference;
//  - the capture decoder (one libdeflate call into the bitmap's memory, the
//    rows unfiltered and widened in place).
// Both make a fresh bitmap each time, as a run does. "cpu_s" is the CPU time
// of one decode.
//
// The PNG is the synthetic page at 1024 x 30000 written as the browser
// writes a capture asked for with optimizeForSpeed (RGB, the Up filter on
// every row, zlib level 1, 4 KiB image data chunks), or the file named by
// PAGELOOM_BENCH_BROWSER_PNG (the browser's own bytes, for example written
// by bench/peers/bare_client.mjs --fast).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/browser/browser_result.h"
#include "engine/browser/capture_image.h"

namespace {

struct BrowserPng {
    std::string bytes;
    int32_t width = 0;
    int32_t height = 0;
};

std::string EncodeLikeTheBrowser(CXGL_DIBSection& page) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string out;
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(page.GetWidth()),
                 static_cast<png_uint_32>(page.GetHeight()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 1);
    png_set_compression_buffer_size(png, 4096);
    png_write_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int32_t y = 0; y < page.GetHeight(); ++y) {
        png_write_row(png, page.GetLineArray()[y]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

const BrowserPng& ThePng() {
    static const BrowserPng* png = [] {
        auto* result = new BrowserPng;
        CXGL_DIBSection page;
        XH_BenchLoadPage("PAGELOOM_BENCH_BROWSER_PNG", 1024, 30000, page);
        if (const char* path = std::getenv("PAGELOOM_BENCH_BROWSER_PNG"); path && *path) {
            std::ifstream in(path, std::ios::binary);
            result->bytes.assign(std::istreambuf_iterator<char>(in), {});
        } else {
            result->bytes = EncodeLikeTheBrowser(page);
        }
        result->width = page.GetWidth();
        result->height = page.GetHeight();
        return result;
    }();
    return *png;
}

struct Source {
    const std::string* bytes;
    size_t offset;
};

// libpng as the capture decoder called it before.
XH_HBITMAP DecodeWithLibpng(const BrowserPng& in) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Source source{&in.bytes, 0};
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t length) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        std::memcpy(out, s->bytes->data() + s->offset, length);
        s->offset += length;
    });
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    XH_HBITMAP bitmap = XH_CreateDIBSection(in.width, in.height, 32);
    for (int32_t y = 0; y < in.height; ++y) {
        png_read_row(png, XH_BitmapRow(bitmap, y), nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return bitmap;
}

template <typename Decode>
void Measure(benchmark::State& state, Decode decode) {
    const BrowserPng& in = ThePng();
    double cpu = 0;
    for (auto _ : state) {
        const double before = XH_BenchCpuSeconds();
        XH_BitmapPtr bitmap(decode(in));
        cpu += XH_BenchCpuSeconds() - before;
        if (!bitmap) {
            state.SkipWithError("not decoded");
            return;
        }
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["png_bytes"] = static_cast<double>(in.bytes.size());
    state.SetLabel(std::to_string(in.width) + " x " + std::to_string(in.height));
}

void BM_CaptureDecodeBefore_Libpng(benchmark::State& state) {
    Measure(state, DecodeWithLibpng);
}
BENCHMARK(BM_CaptureDecodeBefore_Libpng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureDecodeAfter_Decoder(benchmark::State& state) {
    Measure(state, [](const BrowserPng& in) {
        XH_HBITMAP bitmap = nullptr;
        const int result = XH_DecodePngToBitmap(reinterpret_cast<const uint8_t*>(in.bytes.data()),
                                                in.bytes.size(), in.width, in.height, &bitmap);
        return result == XH_BROWSER_OK ? bitmap : nullptr;
    });
}
BENCHMARK(BM_CaptureDecodeAfter_Decoder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
