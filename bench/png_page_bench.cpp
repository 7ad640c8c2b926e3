// Saving a tall page as PNG, before and after the image data was
// compressed on several cores: a 1024 x 30000 capture (the tallest page the
// engine captures) written to a file
//  - by libpng alone at its default settings, as the PNG encoder wrote it
//    before (one core): the reference;
//  - by the PNG encoder (libpng for the chunks ahead of the image data, the
//    image data filtered and compressed in blocks on up to 8 cores);
//  - by the parallel writer alone, on its default threads and on one.
// "bytes" is the file's size, "size_vs_libpng" its ratio to the reference's,
// "cpu_s" the CPU seconds of all the process's threads per save.
//
// The page is the synthetic page painted at 1024 x 30000, or the PNG file
// named by PAGELOOM_BENCH_TALL_PAGE (a real capture, for example of a long
// manual page saved by pageloom-batch).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/text.h"
#include "bench/bench_support.h"
#include "imaging/png_deflate.h"
#include "imaging/png_encoder.h"

namespace {

CXGL_DIBSection& TallPage() {
    static CXGL_DIBSection* page = [] {
        auto* bmp = new CXGL_DIBSection;
        XH_BenchLoadPage("PAGELOOM_BENCH_TALL_PAGE", 1024, 30000, *bmp);
        return bmp;
    }();
    return *page;
}

int64_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

int64_t g_libpngBytes = 0;

// Runs save once per iteration and sets the counters from the file it left.
template <typename Save>
void Measure(benchmark::State& state, const std::string& path, Save save) {
    TallPage();
    double cpu = 0;
    for (auto _ : state) {
        const double before = XH_BenchCpuSeconds();
        save();
        cpu += XH_BenchCpuSeconds() - before;
    }
    const int64_t bytes = FileSize(path);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    if (g_libpngBytes > 0) {
        state.counters["size_vs_libpng"] = static_cast<double>(bytes) / g_libpngBytes;
    }
    state.SetLabel(std::to_string(TallPage().GetWidth()) + " x " +
                   std::to_string(TallPage().GetHeight()));
}

void BM_TallPngBefore_LibpngOneCore(benchmark::State& state) {
    const std::string path = XH_BenchOutputPath("png");
    Measure(state, path, [&] { XH_WritePngWithLibpng(path, TallPage()); });
    g_libpngBytes = FileSize(path);
    state.counters["size_vs_libpng"] = 1.0;
}
BENCHMARK(BM_TallPngBefore_LibpngOneCore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TallPngAfter_Encoder(benchmark::State& state) {
    const std::string path = XH_BenchOutputPath("png");
    const std::u16string name = XH_Utf8ToUtf16(path);
    Measure(state, path, [&] {
        CXGL_PngEncoder encoder;
        encoder.EncodeToFile(name, &TallPage());
    });
}
BENCHMARK(BM_TallPngAfter_Encoder)->Unit(benchmark::kMillisecond)->UseRealTime();

// The image data alone (no chunks ahead of it) on a number of threads.
void BM_TallPngImageData(benchmark::State& state) {
    const std::string path = XH_BenchOutputPath("idat");
    const XHSTRU_PNG_ROWS rows{TallPage().GetLineArray(),
                               static_cast<uint32_t>(TallPage().GetWidth()),
                               static_cast<uint32_t>(TallPage().GetHeight()), 32, false};
    XHSTRU_PNG_DEFLATE_OPTIONS options;
    options.uiThreads = static_cast<unsigned>(state.range(0));
    Measure(state, path, [&] {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        XH_PngWriteImageData(rows, options, [&](const uint8_t* bytes, size_t count) {
            out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
        });
    });
}
BENCHMARK(BM_TallPngImageData)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
