// Image library: the cost of writing and loading a full page capture.
//
// Each figure comes with its reference in the same run:
//  - BMP encoding to a file against a plain write() of the same bytes, and
//    against encoding into one memory block of the whole capacity;
//  - depth conversion against memcpy of the target's bytes;
//  - loading a capture by copy against adopting its pixels.
// "peak_MiB" is how much more heap the process holds at its peak during one
// run of the operation than before it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/text.h"
#include "bench/bench_support.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_encoder.h"

namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 30000;

std::string OutputPath() {
    return XH_BenchOutputPath("bmp");
}

// A painted 32-bit page, made once.
CXGL_DIBSection& Page() {
    static CXGL_DIBSection* page = [] {
        auto* bmp = new CXGL_DIBSection;
        bmp->Create(kWidth, kHeight, 32, false, 0);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = bmp->GetLineArray()[y];
            for (int32_t i = 0; i < kWidth * 4; ++i) {
                row[i] = static_cast<uint8_t>(i * 7 + y);
            }
        }
        return bmp;
    }();
    return *page;
}

constexpr int64_t kBmpBytes = 54 + int64_t{kWidth} * 3 * kHeight;

void BM_BmpEncodeToFile(benchmark::State& state) {
    CXGL_DIBSection& page = Page();
    CXGL_BmpEncoder encoder;
    const std::u16string name = XH_Utf8ToUtf16(OutputPath());
    for (auto _ : state) {
        encoder.EncodeToFile(name, &page);
    }
    state.counters["peak_MiB"] = XH_PeakGrowthMiB([&] { encoder.EncodeToFile(name, &page); });
    state.SetBytesProcessed(state.iterations() * kBmpBytes);
}
BENCHMARK(BM_BmpEncodeToFile)->Unit(benchmark::kMillisecond);

// Reference: the same number of bytes written with write() in 256 KiB pieces.
void BM_RawWriteSameBytes(benchmark::State& state) {
    std::vector<uint8_t> chunk(256 * 1024, 0x5A);
    auto writeAll = [&] {
        const int file =
            ::open(OutputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (int64_t left = kBmpBytes; left > 0;) {
            const auto n = static_cast<size_t>(std::min<int64_t>(left, chunk.size()));
            if (::write(file, chunk.data(), n) != static_cast<ssize_t>(n)) {
                break;
            }
            left -= static_cast<int64_t>(n);
        }
        ::close(file);
    };
    for (auto _ : state) {
        writeAll();
    }
    state.counters["peak_MiB"] = XH_PeakGrowthMiB(writeAll);
    state.SetBytesProcessed(state.iterations() * kBmpBytes);
}
BENCHMARK(BM_RawWriteSameBytes)->Unit(benchmark::kMillisecond);

// Reference: the whole encoding collected in one block of the full capacity.
void BM_BmpEncodeToMemory(benchmark::State& state) {
    CXGL_DIBSection& page = Page();
    CXGL_BmpEncoder encoder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder.EncodeToMemory(u"memory.bmp", &page));
    }
    state.counters["peak_MiB"] = XH_PeakGrowthMiB(
        [&] { benchmark::DoNotOptimize(encoder.EncodeToMemory(u"memory.bmp", &page)); });
    state.SetBytesProcessed(state.iterations() * kBmpBytes);
}
BENCHMARK(BM_BmpEncodeToMemory)->Unit(benchmark::kMillisecond);

// 24 to 32 bits, the conversion the saver makes for 24-bit pictures.
void BM_Convert24To32(benchmark::State& state) {
    CXGL_DIBSection source;
    source.ConvertFrom(&Page(), 32);
    CXGL_DIBSection rgb;
    rgb.Create(kWidth, kHeight, 24, false, 0);
    std::memset(rgb.GetPixels(), 0x3C, static_cast<size_t>(rgb.GetBytesPerLine()) * kHeight);
    CXGL_DIBSection target;
    for (auto _ : state) {
        target.ConvertFrom(&rgb, 32);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * 4 * kHeight);
}
BENCHMARK(BM_Convert24To32)->Unit(benchmark::kMillisecond);

// Reference: copying the target's bytes into fresh memory.
void BM_MemcpyTargetBytes(benchmark::State& state) {
    const size_t bytes = size_t{kWidth} * 4 * kHeight;
    std::vector<uint8_t> from(bytes, 0x3C);
    for (auto _ : state) {
        XH_HeapBlock to = XH_AllocZeroed(bytes);
        std::memcpy(to.get(), from.data(), bytes);
        benchmark::DoNotOptimize(to.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyTargetBytes)->Unit(benchmark::kMillisecond);

// Loading a finished capture for encoding: a copy of its pixels ...
void BM_LoadByCopy(benchmark::State& state) {
    XH_BitmapPtr capture = Page().Detach();
    CXGL_WinBmpEx bmp;
    for (auto _ : state) {
        bmp.CreateFromHBitmap(capture.get());
    }
    state.counters["peak_MiB"] = XH_PeakGrowthMiB([&] {
        CXGL_WinBmpEx fresh;
        fresh.CreateFromHBitmap(capture.get());
    });
    bmp.Free();
    Page().Adopt(std::move(capture));
}
BENCHMARK(BM_LoadByCopy)->Unit(benchmark::kMillisecond);

// ... against taking the pixels over.
void BM_LoadByAdopting(benchmark::State& state) {
    XH_BitmapPtr capture = Page().Detach();
    CXGL_WinBmpEx bmp;
    for (auto _ : state) {
        bmp.Adopt(std::move(capture));
        capture = bmp.Detach();
    }
    state.counters["peak_MiB"] = XH_PeakGrowthMiB([&] {
        bmp.Adopt(std::move(capture));
        capture = bmp.Detach();
    });
    Page().Adopt(std::move(capture));
}
BENCHMARK(BM_LoadByAdopting)->Unit(benchmark::kMicrosecond);

}  // namespace
