// Writing a 1920 x 10000 capture as EMF and WMF, beside writing the same
// number of bytes with write() in 256 KiB pieces.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/text.h"
#include "bench/bench_support.h"
#include "imaging/bitmap.h"
#include "imaging/wmf_encoder.h"

namespace {

std::string OutputPath() {
    return XH_BenchOutputPath("metafile");
}

CXGL_DIBSection& Page() {
    return XH_BenchPage();
}

void Metafile(benchmark::State& state, uint32_t mode) {
    CXGL_DIBSection& page = Page();  // painted before the clock runs
    CXGL_WmfEncoder encoder;
    encoder.SetOptions(mode, {});
    const std::u16string name = XH_Utf8ToUtf16(OutputPath());
    for (auto _ : state) {
        encoder.EncodeToFile(name, &page);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size(OutputPath())));
}

void BM_EncodeEmf(benchmark::State& state) {
    Metafile(state, XH_METAFILE_EMF);
}
BENCHMARK(BM_EncodeEmf)->Unit(benchmark::kMillisecond);

void BM_EncodeWmf(benchmark::State& state) {
    Metafile(state, XH_METAFILE_WMF);
}
BENCHMARK(BM_EncodeWmf)->Unit(benchmark::kMillisecond);

// Reference: the EMF's size in bytes, written from memory with write().
void BM_RawWriteSameBytes(benchmark::State& state) {
    CXGL_WmfEncoder encoder;
    encoder.EncodeToFile(XH_Utf8ToUtf16(OutputPath()), &Page());
    const auto total = static_cast<int64_t>(std::filesystem::file_size(OutputPath()));
    std::vector<uint8_t> chunk(256 * 1024, 0x5A);
    for (auto _ : state) {
        const int file =
            ::open(OutputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (int64_t left = total; left > 0;) {
            const auto n = static_cast<size_t>(std::min<int64_t>(left, chunk.size()));
            if (::write(file, chunk.data(), n) != static_cast<ssize_t>(n)) {
                break;
            }
            left -= static_cast<int64_t>(n);
        }
        ::close(file);
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_RawWriteSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
