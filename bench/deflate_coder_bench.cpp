// The PNG writer's deflate coder beside zlib's level 3, the compressor the
// writer used before it, on the same filtered rows: the image data of a
// 1024 x 30000 page as the writer filters it, compressed in the writer's
// parts of about 1 MiB, each continuing after the last 32 KiB of the part
// before it (zlib primed with them as a dictionary and ended with a full
// flush, as the writer did), on one core. "bytes" is the compressed size,
// "size_vs_zlib3" its ratio to zlib's, "cpu_s" the CPU seconds per page.
//
// The page is the synthetic page painted at 1024 x 30000, or the PNG file
// named by PAGELOOM_BENCH_TALL_PAGE (a real capture, for example of a long
// manual page saved by pageloom-batch).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "imaging/deflate_coder.h"
#include "imaging/png_deflate.h"

namespace {

// The page's rows as the PNG writer filters them: its image data inflated.
const std::vector<uint8_t>& FilteredRows() {
    static const std::vector<uint8_t>* rows = [] {
        CXGL_DIBSection page;
        XH_BenchLoadPage("PAGELOOM_BENCH_TALL_PAGE", 1024, 30000, page);
        const XHSTRU_PNG_ROWS source{page.GetLineArray(), static_cast<uint32_t>(page.GetWidth()),
                                     static_cast<uint32_t>(page.GetHeight()), 32, false};
        // The IDAT chunks' contents, one after the other.
        std::vector<uint8_t> stream;
        XH_PngWriteImageData(source, {}, [&](const uint8_t* bytes, size_t count) {
            if (count > 8) {
                stream.insert(stream.end(), bytes, bytes + count);
            }
        });
        auto* filtered =
            new std::vector<uint8_t>(size_t{source.uiHeight} * (source.uiWidth * 3 + 1));
        uLongf size = filtered->size();
        if (uncompress(filtered->data(), &size, stream.data(), stream.size()) != Z_OK ||
            size != filtered->size()) {
            std::fprintf(stderr, "the writer's image data did not inflate\n");
            std::exit(1);
        }
        return filtered;
    }();
    return *rows;
}

constexpr size_t kPart = 1024 * 1024 / 3073 * 3073;
constexpr size_t kHistory = 32768;
double g_zlibBytes = 0;

template <typename Code>
void Measure(benchmark::State& state, Code code) {
    const std::vector<uint8_t>& rows = FilteredRows();
    double cpu = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const double before = XH_BenchCpuSeconds();
        bytes = code(rows);
        cpu += XH_BenchCpuSeconds() - before;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    if (g_zlibBytes > 0) {
        state.counters["size_vs_zlib3"] = static_cast<double>(bytes) / g_zlibBytes;
    }
}

void BM_DeflateParts_Zlib3(benchmark::State& state) {
    std::vector<uint8_t> out(compressBound(FilteredRows().size()) + 1024);
    Measure(state, [&](const std::vector<uint8_t>& rows) {
        z_stream z{};
        deflateInit2(&z, 3, Z_DEFLATED, -15, 8, Z_FILTERED);
        size_t used = 0;
        for (size_t start = 0; start < rows.size(); start += kPart) {
            const size_t end = std::min(rows.size(), start + kPart);
            deflateReset(&z);
            const size_t history = std::min(start, kHistory);
            if (history > 0) {
                deflateSetDictionary(&z, rows.data() + start - history, static_cast<uInt>(history));
            }
            z.next_in = const_cast<Bytef*>(rows.data() + start);
            z.avail_in = static_cast<uInt>(end - start);
            z.next_out = out.data() + used;
            z.avail_out = static_cast<uInt>(out.size() - used);
            deflate(&z, end == rows.size() ? Z_FINISH : Z_FULL_FLUSH);
            used = out.size() - z.avail_out;
        }
        deflateEnd(&z);
        return used;
    });
    g_zlibBytes = state.counters["bytes"];
    state.counters["size_vs_zlib3"] = 1.0;
}
BENCHMARK(BM_DeflateParts_Zlib3)->Unit(benchmark::kMillisecond);

void BM_DeflateParts_Coder(benchmark::State& state) {
    CXGL_DeflateCoder coder;
    std::vector<uint8_t> part;
    Measure(state, [&](const std::vector<uint8_t>& rows) {
        size_t used = 0;
        for (size_t start = 0; start < rows.size(); start += kPart) {
            const size_t end = std::min(rows.size(), start + kPart);
            part.clear();
            coder.Code(rows.data() + start, end - start, std::min(start, kHistory),
                       end == rows.size(), &part);
            used += part.size();
        }
        return used;
    });
}
BENCHMARK(BM_DeflateParts_Coder)->Unit(benchmark::kMillisecond);

}  // namespace
