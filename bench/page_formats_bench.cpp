// One page written as GIF and as BMP, each beside its reference, in one run:
//  - GIF: the quantizer (32 to 8 bits) plus the GIF encoder, against libpng
//    encoding the same pixels as 8-bit RGB with its default settings;
//  - BMP: the BMP encoder, against writing the same number of bytes to a
//    file with write() and against copying them in memory.
// The ratios are printed after the table.
//
// The page is 1920 x 10000 pixels of 32 bits: text-like strokes, flat areas
// and a photograph-like band of gradients and noise. To measure a real
// capture instead, name a PNG file in PAGELOOM_BENCH_PAGE.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/text.h"
#include "bench/bench_support.h"
#include "imaging/bitmap.h"
#include "imaging/bmp_encoder.h"
#include "imaging/gif_encoder.h"

namespace {

CXGL_DIBSection& Page() {
    return XH_BenchPage();
}

int64_t PagePixels() {
    return int64_t{Page().GetWidth()} * Page().GetHeight();
}

// ------------------------------------------------------------- output

std::string OutputPath(const char* extension) {
    return XH_BenchOutputPath(extension);
}

int64_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

// ------------------------------------------------------------- GIF

void BM_GifQuantizeAndWrite(benchmark::State& state) {
    CXGL_DIBSection& page = Page();
    const std::u16string name = XH_Utf8ToUtf16(OutputPath("gif"));
    for (auto _ : state) {
        CXGL_DIBSection indexed;
        indexed.ConvertFrom(&page, 8);
        CXGL_GifEncoder encoder;
        encoder.EncodeToFile(name, &indexed);
    }
    state.SetItemsProcessed(state.iterations() * PagePixels());
    state.counters["file_MB"] = static_cast<double>(FileSize(OutputPath("gif"))) / 1e6;
}
BENCHMARK(BM_GifQuantizeAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of the above, to see where the time goes.
void BM_GifQuantizeOnly(benchmark::State& state) {
    CXGL_DIBSection& page = Page();
    for (auto _ : state) {
        CXGL_DIBSection indexed;
        indexed.ConvertFrom(&page, 8);
        benchmark::DoNotOptimize(indexed.GetLineArray());
    }
    state.SetItemsProcessed(state.iterations() * PagePixels());
}
BENCHMARK(BM_GifQuantizeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GifWriteOnly(benchmark::State& state) {
    CXGL_DIBSection indexed;
    indexed.ConvertFrom(&Page(), 8);
    const std::u16string name = XH_Utf8ToUtf16(OutputPath("gif"));
    for (auto _ : state) {
        CXGL_GifEncoder encoder;
        encoder.EncodeToFile(name, &indexed);
    }
    state.SetItemsProcessed(state.iterations() * PagePixels());
}
BENCHMARK(BM_GifWriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: libpng with its default settings, the same pixels as 8-bit RGB.
void BM_RefPngLibpngDefault(benchmark::State& state) {
    CXGL_DIBSection& page = Page();
    const std::string path = OutputPath("png");
    for (auto _ : state) {
        XH_WritePngWithLibpng(path, page);
    }
    state.SetItemsProcessed(state.iterations() * PagePixels());
    state.counters["file_MB"] = static_cast<double>(FileSize(path)) / 1e6;
}
BENCHMARK(BM_RefPngLibpngDefault)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------- BMP

int64_t BmpBytes() {
    return 54 + int64_t{XH_DibBytesPerLine(Page().GetWidth(), 24)} * Page().GetHeight();
}

void BM_BmpWrite(benchmark::State& state) {
    CXGL_DIBSection& page = Page();
    const std::u16string name = XH_Utf8ToUtf16(OutputPath("bmp"));
    CXGL_BmpEncoder encoder;
    for (auto _ : state) {
        encoder.EncodeToFile(name, &page);
    }
    state.SetBytesProcessed(state.iterations() * BmpBytes());
}
BENCHMARK(BM_BmpWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same number of bytes written to a file with write(), in
// pieces of the encoder's buffer size.
void BM_RefWriteSameBytes(benchmark::State& state) {
    std::vector<uint8_t> chunk(256 * 1024, 0x5A);
    const std::string path = OutputPath("raw");
    for (auto _ : state) {
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (int64_t left = BmpBytes(); left > 0;) {
            const auto n = static_cast<size_t>(std::min<int64_t>(left, chunk.size()));
            if (::write(file, chunk.data(), n) != static_cast<ssize_t>(n)) {
                break;
            }
            left -= static_cast<int64_t>(n);
        }
        ::close(file);
    }
    state.SetBytesProcessed(state.iterations() * BmpBytes());
}
BENCHMARK(BM_RefWriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same number of bytes copied in memory, into a buffer that
// is already mapped.
void BM_RefMemcpySameBytes(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(BmpBytes());
    std::vector<uint8_t> from(bytes, 0x5A);
    std::vector<uint8_t> to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * BmpBytes());
}
BENCHMARK(BM_RefMemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------- ratios

// The console table, then how each figure compares with its reference.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    CRatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                m_zSeconds[run.run_name.function_name] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }

    void PrintRatios() const {
        std::fflush(nullptr);
        GetOutputStream().flush();
        std::printf("\nPage %d x %d, %s\n", Page().GetWidth(), Page().GetHeight(),
                    XH_BenchPageName().c_str());
        Ratio("GIF speed / libpng PNG speed", "BM_RefPngLibpngDefault", "BM_GifQuantizeAndWrite",
              "target: at least 3");
        Ratio("BMP speed / write() of the same bytes", "BM_RefWriteSameBytes", "BM_BmpWrite",
              "target: close to 1");
        Ratio("BMP speed / memcpy of the same bytes", "BM_RefMemcpySameBytes", "BM_BmpWrite", "");
    }

private:
    // How many times faster `subject` ran than `reference`.
    void Ratio(const char* label, const char* reference, const char* subject,
               const char* target) const {
        const auto ref = m_zSeconds.find(reference);
        const auto sub = m_zSeconds.find(subject);
        if (ref == m_zSeconds.end() || sub == m_zSeconds.end() || sub->second <= 0) {
            return;
        }
        std::printf("%-40s %6.2f   (%.1f ms against %.1f ms) %s\n", label,
                    ref->second / sub->second, sub->second * 1e3, ref->second * 1e3, target);
    }

    std::map<std::string, double> m_zSeconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Page();  // made once, before any timing
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
