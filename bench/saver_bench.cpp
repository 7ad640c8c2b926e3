// Saving a capture the way a run does: the saver finishes the page, makes
// the copy its format needs and encodes it into the output file. Run beside
// the direct library calls of encoders_bench.cpp (PngDirect, JpegDirect,
// TiffDirect) in the same program, and beside a plain write() of as many
// bytes as each saved file holds.
//
// "peak_MiB" is how much the peak resident memory grows while one file is
// saved, the capture itself not counted: the copy the format needs (none for
// PNG, JPEG, TIFF, BMP and the metafiles, an 8-bit copy for GIF) plus the
// encoder's buffers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/text.h"
#include "bench/bench_support.h"
#include "engine/task_item.h"
#include "imaging/saver.h"

namespace {

// A task holding a copy of the benchmarks' page as its capture.
XHSTRU_CONVERT_ITEM& Task() {
    static XHSTRU_CONVERT_ITEM* task = [] {
        CXGL_DIBSection& page = XH_BenchPage();
        auto* t = new XHSTRU_CONVERT_ITEM;
        XH_HBITMAP capture = XH_CreateDIBSection(page.GetWidth(), page.GetHeight(), 32);
        for (int32_t y = 0; y < page.GetHeight(); ++y) {
            std::memcpy(XH_BitmapRow(capture, y), page.GetLineArray()[y],
                        static_cast<size_t>(page.GetWidth()) * 4);
        }
        t->hBitmap = capture;
        t->lFullWidth = page.GetWidth();
        t->lFullHeight = page.GetHeight();
        t->uiTaskFlags = XH_TASK_SAVE_IMAGE;
        t->uiBitCount = 32;
        return t;
    }();
    return *task;
}

const char* const kFormats[] = {"bmp", "emf", "gif", "jpg", "png", "tif", "wmf"};

void BM_SaveImage(benchmark::State& state) {
    const char* format = kFormats[state.range(0)];
    XHSTRU_CONVERT_ITEM& task = Task();
    task.uiResizeWidth = static_cast<uint32_t>(state.range(1));
    const std::string path = XH_BenchOutputPath(format);
    task.tcpSaveFile = XH_Utf8ToUtf16(path);
    auto save = [&] {
        if (XHAPI_SaveImage(&task) != XH_SAVE_OK) {
            state.SkipWithError("the saver failed");
        }
    };
    for (auto _ : state) {
        save();
    }
    state.counters["peak_MiB"] = XH_PeakGrowthMiB(save);
    state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
    state.SetLabel(std::string(format) + (task.uiResizeWidth ? ", 512 wide" : ", full size"));
    task.uiResizeWidth = 0;
}
BENCHMARK(BM_SaveImage)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0}})
    ->Args({4, 512})
    ->Args({3, 512})
    ->Unit(benchmark::kMillisecond);

// Reference: write() of as many bytes as the saved file of the format holds,
// from memory that is ready.
void BM_WriteSameBytes(benchmark::State& state) {
    const char* format = kFormats[state.range(0)];
    const std::string saved = XH_BenchOutputPath(format);
    XHSTRU_CONVERT_ITEM& task = Task();
    task.tcpSaveFile = XH_Utf8ToUtf16(saved);
    XHAPI_SaveImage(&task);
    const size_t bytes = std::filesystem::file_size(saved);
    std::vector<uint8_t> data(bytes, 0x5A);
    const std::string path = XH_BenchOutputPath("raw");
    for (auto _ : state) {
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        size_t done = 0;
        while (done < bytes) {
            ssize_t n = ::write(file, data.data() + done, std::min<size_t>(bytes - done, 1 << 18));
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::close(file);
    }
    state.SetLabel(format);
}
BENCHMARK(BM_WriteSameBytes)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
