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
#include "imaging/bitmap.h"
#include "imaging/bmp_encoder.h"
#include "imaging/gif_encoder.h"

namespace {

constexpr int32_t kPageWidth = 1920;
constexpr int32_t kPageHeight = 10000;

// ------------------------------------------------------------- the page

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352D;
    x ^= x >> 15;
    x *= 0x846CA68B;
    x ^= x >> 16;
    return x;
}

uint32_t Pack(int r, int g, int b) {
    auto clamp = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    return 0xFF000000u | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

// Coverage 0..4 of one glyph pixel: stems, bars and a bowl chosen per glyph,
// with a lighter column on the edges of stems as anti-aliasing leaves it.
int GlyphInk(uint32_t glyph, int x, int y) {
    const uint32_t shape = Hash(glyph);
    if (y < 3 || y > 16 || x > 7) {
        return 0;
    }
    const bool ascender = shape & 1;
    if (y < 6 && !ascender) {
        return 0;
    }
    int ink = 0;
    if ((shape & 2) && (x == 1 || x == 2)) {
        ink = 4;
    } else if ((shape & 4) && (x == 5 || x == 6)) {
        ink = 4;
    } else if ((shape & 2) && x == 3) {
        ink = 1;
    } else if ((shape & 4) && x == 4) {
        ink = 2;
    }
    if (((shape & 8) && y == 6) || ((shape & 16) && (y == 10 || y == 11)) ||
        ((shape & 32) && y == 16)) {
        ink = std::max(ink, x >= 1 && x <= 6 ? 4 : 1);
    }
    return ink;
}

// A page-like picture: a header bar, then sections of a text column beside
// a flat side panel, a photograph with a caption box, and a coloured band.
void PaintSyntheticPage(CXGL_Bmp& page) {
    const uint32_t inkLevels[5] = {Pack(255, 255, 255), Pack(224, 224, 226), Pack(176, 176, 180),
                                   Pack(112, 112, 118), Pack(32, 32, 36)};
    uint32_t noise = 0x2545F491;
    for (int32_t y = 0; y < page.GetHeight(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(page.GetLineArray()[y]);
        const int32_t section = y < 120 ? -1 : (y - 120) % 1600;
        for (int32_t x = 0; x < page.GetWidth(); ++x) {
            uint32_t color = Pack(255, 255, 255);
            if (section < 0) {
                color = Pack(31, 78, 121);
                if (x >= 200 && x < 900 && y >= 50 && y < 70) {
                    const int ink = GlyphInk(static_cast<uint32_t>(x / 9), x % 9, y - 50);
                    color = ink >= 3 ? Pack(255, 255, 255) : color;
                }
            } else if (x >= 1720) {
                color = Pack(243, 243, 243);
            } else if (section < 1000) {
                // Text: lines of 24 pixels, words of 3 to 9 glyphs of 9 pixels.
                const int32_t line = section / 24;
                const int32_t lineY = section % 24;
                if (x >= 200 && x < 1680 && line % 14 != 13) {
                    const int32_t column = (x - 200) / 9;
                    const uint32_t word = Hash(static_cast<uint32_t>(line * 977 + column / 8));
                    const bool space = static_cast<uint32_t>(column % 8) >= 3 + word % 6;
                    if (!space) {
                        const auto glyph =
                            static_cast<uint32_t>(y / 24 * 4099 + column) * 2654435761u;
                        color = inkLevels[GlyphInk(glyph, (x - 200) % 9, lineY)];
                    }
                }
            } else if (section < 1400) {
                if (x >= 200 && x < 1000) {
                    // Photograph: smooth gradients with sensor-like noise.
                    noise ^= noise << 13;
                    noise ^= noise >> 17;
                    noise ^= noise << 5;
                    const int n = static_cast<int>(noise & 31) - 16;
                    const int py = section - 1000;
                    color = Pack(60 + x / 6 + n, 90 + py / 3 + (n >> 1), 160 - x / 10 + py / 5 - n);
                } else if (x >= 1040 && x < 1640) {
                    color = Pack(232, 240, 250);
                }
            } else {
                color = (x / 240) % 2 ? Pack(221, 238, 255) : Pack(255, 244, 214);
            }
            row[x] = color;
        }
    }
}

// A PNG capture read into a 32-bit bitmap, straight into its rows.
bool LoadPng(const char* path, CXGL_DIBSection& page) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    page.Create(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), 32, false,
                0);
    if (page.IsEmpty()) {
        png_image_free(&image);
        return false;
    }
    // The stored rows run bottom-up: a negative stride says so.
    const auto stride = -static_cast<png_int_32>(page.GetBytesPerLine());
    return png_image_finish_read(&image, nullptr, page.GetPixels(), stride, nullptr) != 0;
}

CXGL_DIBSection& Page() {
    static CXGL_DIBSection* page = [] {
        auto* bmp = new CXGL_DIBSection;
        if (const char* path = std::getenv("PAGELOOM_BENCH_PAGE"); path && *path) {
            if (!LoadPng(path, *bmp)) {
                std::fprintf(stderr, "cannot read %s\n", path);
                std::exit(1);
            }
        } else {
            bmp->Create(kPageWidth, kPageHeight, 32, false, 0);
            PaintSyntheticPage(*bmp);
        }
        return bmp;
    }();
    return *page;
}

int64_t PagePixels() {
    return int64_t{Page().GetWidth()} * Page().GetHeight();
}

// ------------------------------------------------------------- output

// A folder of this run's output files, removed at exit.
class COutputFolder {
public:
    COutputFolder()
        : m_zPath(std::filesystem::temp_directory_path() /
                  ("pageloom-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_zPath);
    }
    ~COutputFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_zPath, ec);
    }
    std::string File(const char* extension) const {
        return (m_zPath / (std::string("page.") + extension)).string();
    }

private:
    std::filesystem::path m_zPath;
};

std::string OutputPath(const char* extension) {
    static const COutputFolder folder;
    return folder.File(extension);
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

// Reference: libpng with its default settings (compression level, filters,
// buffer), 8-bit RGB from the same rows; libpng drops the fourth byte and
// swaps to RGB order itself.
void WritePng(const std::string& path, CXGL_Bmp& page) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return;
    }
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
    png_write_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int32_t y = 0; y < page.GetHeight(); ++y) {
        png_write_row(png, page.GetLineArray()[y]);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void BM_RefPngLibpngDefault(benchmark::State& state) {
    CXGL_DIBSection& page = Page();
    const std::string path = OutputPath("png");
    for (auto _ : state) {
        WritePng(path, page);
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
                    std::getenv("PAGELOOM_BENCH_PAGE") ? "from PAGELOOM_BENCH_PAGE" : "synthetic");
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
