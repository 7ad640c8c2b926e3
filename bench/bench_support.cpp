#include "bench/bench_support.h"

#include <malloc.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

constexpr int32_t kPageWidth = 1920;
constexpr int32_t kPageHeight = 10000;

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
}  // namespace

void XH_PaintSyntheticPage(CXGL_Bmp& page) {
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

namespace {}  // namespace

double XH_BenchCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool XH_BenchLoadPng(const char* path, CXGL_DIBSection& page) {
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

namespace {

// Bytes the heap holds now: small blocks and the large blocks it maps.
size_t HeapBytes() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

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

}  // namespace

void XH_BenchLoadPage(const char* variable, int32_t width, int32_t height, CXGL_DIBSection& page) {
    if (const char* path = std::getenv(variable); path && *path) {
        if (!XH_BenchLoadPng(path, page)) {
            std::fprintf(stderr, "cannot read %s\n", path);
            std::exit(1);
        }
    } else {
        page.Create(width, height, 32, false, 0);
        XH_PaintSyntheticPage(page);
    }
}

CXGL_DIBSection& XH_BenchPage() {
    static CXGL_DIBSection* page = [] {
        auto* bmp = new CXGL_DIBSection;
        XH_BenchLoadPage("PAGELOOM_BENCH_PAGE", kPageWidth, kPageHeight, *bmp);
        return bmp;
    }();
    return *page;
}

std::string XH_BenchPageName() {
    const char* path = std::getenv("PAGELOOM_BENCH_PAGE");
    return path && *path ? path : "synthetic";
}

void XH_WritePngWithLibpng(const std::string& path, CXGL_Bmp& page) {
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
    png_color_8 significant{8, 8, 8, 8, 0};
    png_set_sBIT(png, info, &significant);
    png_set_pHYs(png, info, 0, 0, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_write_image(png, const_cast<png_bytepp>(page.GetLineArray()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

std::string XH_BenchOutputPath(const char* extension) {
    static const COutputFolder folder;
    return folder.File(extension);
}

double XH_PeakGrowthMiB(const std::function<void()>& op) {
    // The heap is sampled every millisecond while op runs; the blocks that
    // matter here (bitmaps, copies, buffers) live far longer than that.
    const size_t before = HeapBytes();
    std::atomic<size_t> peak{before};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done.load()) {
            size_t now = HeapBytes();
            if (now > peak.load()) {
                peak.store(now);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    op();
    done = true;
    sampler.join();
    const size_t grown = std::max(peak.load(), HeapBytes()) - before;
    return static_cast<double>(grown) / (1024.0 * 1024.0);
}
