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
#include "imaging/saver.h"

namespace {

// A request holding a copy of the benchmarks' page as its capture.
XHSTRU_SAVE_REQUEST& Request() {
    static XHSTRU_SAVE_REQUEST* request = [] {
        CXGL_DIBSection& page = XH_BenchPage();
        auto* r = new XHSTRU_SAVE_REQUEST;
        XH_HBITMAP capture = XH_CreateDIBSection(page.GetWidth(), page.GetHeight(), 32);
        for (int32_t y = 0; y < page.GetHeight(); ++y) {
            std::memcpy(XH_BitmapRow(capture, y), page.GetLineArray()[y],
                        static_cast<size_t>(page.GetWidth()) * 4);
        }
        r->pCapture.reset(capture);
        r->lFullWidth = page.GetWidth();
        r->lFullHeight = page.GetHeight();
        return r;
    }();
    return *request;
}

// The request saves to the benchmarks' output file of the format.
std::string SetFormat(XHSTRU_SAVE_REQUEST& request, uint32_t format) {
    const std::string path =
        XH_BenchOutputPath(XH_U8(XH_IMAGE_FORMATS[format].tcpExtension + 1).c_str());
    request.tcpSaveFile = XH_Utf8ToUtf16(path);
    request.uiFormat = format;
    return path;
}

void BM_SaveImage(benchmark::State& state) {
    XHSTRU_SAVE_REQUEST& request = Request();
    request.uiResizeWidth = static_cast<uint32_t>(state.range(1));
    const std::string path = SetFormat(request, static_cast<uint32_t>(state.range(0)));
    auto save = [&] {
        if (XHAPI_SaveImage(&request) != XH_SAVE_OK) {
            state.SkipWithError("the saver failed");
        }
    };
    for (auto _ : state) {
        save();
    }
    state.counters["peak_MiB"] = XH_PeakGrowthMiB(save);
    state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
    state.SetLabel(XH_U8(XH_IMAGE_FORMATS[state.range(0)].tcpExtension + 1) +
                   (request.uiResizeWidth ? ", 512 wide" : ", full size"));
    request.uiResizeWidth = 0;
}
BENCHMARK(BM_SaveImage)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0}})
    ->Args({4, 512})
    ->Args({3, 512})
    ->Unit(benchmark::kMillisecond);

// Reference: write() of as many bytes as the saved file of the format holds,
// from memory that is ready.
void BM_WriteSameBytes(benchmark::State& state) {
    XHSTRU_SAVE_REQUEST& request = Request();
    const std::string saved = SetFormat(request, static_cast<uint32_t>(state.range(0)));
    XHAPI_SaveImage(&request);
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
    state.SetLabel(XH_U8(XH_IMAGE_FORMATS[state.range(0)].tcpExtension + 1));
}
BENCHMARK(BM_WriteSameBytes)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
