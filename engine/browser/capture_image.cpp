#include "engine/browser/capture_image.h"

#include <libdeflate.h>
#include <png.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include <array>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/cpu_features.h"
#include "engine/browser/browser_result.h"

namespace {

// Value of each base64 character; 0x80 marks a byte that is not one.
constexpr auto kBase64Values = [] {
    std::array<uint8_t, 256> table{};
    table.fill(0x80);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i) {
        table[static_cast<uint8_t>(alphabet[i])] = i;
    }
    return table;
}();

struct PngSource {
    const uint8_t* pData;
    size_t uiSize;
    size_t uiOffset;
    png_uint_32 uiWidth;  // the size the caller asked for
    png_uint_32 uiHeight;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->uiSize - source->uiOffset) {
        png_error(png, "unexpected end of data");
    }
    std::memcpy(out, source->pData + source->uiOffset, length);
    source->uiOffset += length;
}

void OnPngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Everything between setjmp and a possible longjmp lives in plain C state, so
// the jump skips no destructor. The bitmap pointer is volatile because it is
// set after setjmp and read after the jump.
int Decode(png_structp png, png_infop info, PngSource* source, XH_HBITMAP* result) {
    XH_HBITMAP volatile bitmap = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        XH_DeleteBitmap(bitmap);
        return XH_BROWSER_E_IMAGE;
    }
    png_set_read_fn(png, source, ReadFromMemory);
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    if (width != source->uiWidth || height != source->uiHeight) {
        return XH_BROWSER_E_IMAGE;
    }
    // Whatever the browser sends becomes 8-bit blue, green, red, 255.
    png_set_expand(png);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_strip_alpha(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
        return XH_BROWSER_E_IMAGE;
    }

    bitmap = XH_CreateDIBSection(static_cast<int32_t>(width), static_cast<int32_t>(height), 32);
    if (!bitmap) {
        return XH_BROWSER_E_MEMORY;
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, XH_BitmapRow(bitmap, static_cast<int32_t>(y)), nullptr);
        }
    }
    png_read_end(png, nullptr);
    *result = bitmap;
    return XH_BROWSER_OK;
}

uint32_t ReadBigEndian(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One row of 8-bit RGB unfiltered (filter byte first, then 3 * width bytes)
// into `row`, the row above being `above` (zeros for the top row).
bool UnfilterRgbRow(const uint8_t* in, size_t bytes, const uint8_t* above, uint8_t* row) {
    constexpr size_t kPixel = 3;
    const uint8_t* filtered = in + 1;
    switch (in[0]) {
        case 0:
            std::memcpy(row, filtered, bytes);
            return true;
        case 1:
            for (size_t i = 0; i < bytes; ++i) {
                row[i] = static_cast<uint8_t>(filtered[i] + (i >= kPixel ? row[i - kPixel] : 0));
            }
            return true;
        case 2: {
            // The browser's filter on every row: sixteen bytes at a time.
            size_t i = 0;
#ifdef __SSE2__
            for (; i + 16 <= bytes; i += 16) {
                const __m128i sum =
                    _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + i)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), sum);
            }
#endif
            for (; i < bytes; ++i) {
                row[i] = static_cast<uint8_t>(filtered[i] + above[i]);
            }
            return true;
        }
        case 3:
            for (size_t i = 0; i < bytes; ++i) {
                const unsigned left = i >= kPixel ? row[i - kPixel] : 0;
                row[i] = static_cast<uint8_t>(filtered[i] + ((left + above[i]) >> 1));
            }
            return true;
        case 4:
            for (size_t i = 0; i < bytes; ++i) {
                const int a = i >= kPixel ? row[i - kPixel] : 0;
                const int b = above[i];
                const int c = i >= kPixel ? above[i - kPixel] : 0;
                const int pa = std::abs(b - c);
                const int pb = std::abs(a - c);
                const int pc = std::abs(a + b - 2 * c);
                const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                row[i] = static_cast<uint8_t>(filtered[i] + predicted);
            }
            return true;
        default:
            return false;
    }
}

// Red, green, blue to blue, green, red, 255, four pixels at a time where the
// processor shuffles bytes (SSSE3); returns the pixel the caller's loop goes
// on from.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) size_t WidenShuffled(const uint8_t* row, uint8_t* out,
                                                      size_t width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    size_t x = 0;
    // Each step reads 16 bytes for 12: it stops while the row still has the
    // four it reads beyond.
    for (; x + 6 <= width; x += 4) {
        const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                         _mm_or_si128(_mm_shuffle_epi8(rgb, order), opaque));
    }
    return x;
}
#endif

size_t WidenWide([[maybe_unused]] const uint8_t* row, [[maybe_unused]] uint8_t* out,
                 [[maybe_unused]] size_t width) {
#if defined(__x86_64__) || defined(__i386__)
    if (XH_CpuShufflesBytes()) {
        return WidenShuffled(row, out, width);
    }
#endif
    return 0;
}

// Exchanges two rows of `bytes` bytes, sixteen at a time: each byte is read
// and written once, with no row-sized buffer between.
void SwapRows(uint8_t* a, uint8_t* b, size_t bytes) {
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), y);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), x);
    }
#endif
    for (; i < bytes; ++i) {
        std::swap(a[i], b[i]);
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The browser's own captures are 8-bit RGB without interlacing. Those are
// inflated in one call into the end of the bitmap's memory (the filtered
// rows take less room than the pixels), then unfiltered and widened row by
// row from the front, top row first, each row landing before any data not
// yet read; last, the rows are turned to the bitmap's bottom-up order.
// Returns false for anything else, or anything amiss, which libpng then
// decodes or refuses with its own judgement.
bool DecodeBrowserRgb(const uint8_t* data, size_t size, png_uint_32 width, png_uint_32 height,
                      XH_HBITMAP* result) {
    constexpr size_t kSignature = 8;
    constexpr size_t kChunkFrame = 12;  // length, type, CRC
    if (size < kSignature + kChunkFrame + 13 || ReadBigEndian(data + kSignature) != 13 ||
        std::memcmp(data + kSignature + 4, "IHDR", 4) != 0) {
        return false;
    }
    const uint8_t* header = data + kSignature + 8;
    if (libdeflate_crc32(0, header - 4, 17) != ReadBigEndian(header + 13) ||
        ReadBigEndian(header) != width || ReadBigEndian(header + 4) != height || header[8] != 8 ||
        header[9] != PNG_COLOR_TYPE_RGB || header[10] != 0 || header[11] != 0 || header[12] != 0) {
        return false;
    }
    // The image data's chunks, each checked against its CRC; their bodies
    // are joined below for the one inflate call.
    struct Body {
        size_t uiOffset;
        uint32_t uiLength;
    };
    std::vector<Body> bodies;
    size_t compressedBytes = 0;
    bool ended = false;
    for (size_t at = kSignature + kChunkFrame + 13; !ended;) {
        if (size - at < kChunkFrame) {
            return false;
        }
        const uint32_t length = ReadBigEndian(data + at);
        if (length > size - at - kChunkFrame) {
            return false;
        }
        const uint8_t* type = data + at + 4;
        const uint8_t* body = type + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (libdeflate_crc32(0, type, length + 4) != ReadBigEndian(body + length)) {
                return false;
            }
            bodies.push_back({static_cast<size_t>(body - data), length});
            compressedBytes += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        } else if ((type[0] & 0x20) == 0 && std::memcmp(type, "PLTE", 4) != 0) {
            return false;  // a critical chunk of some other kind
        }
        at += kChunkFrame + length;
    }
    if (bodies.empty()) {
        return false;
    }

    const size_t rowBytes = size_t{width} * 3;
    const size_t filteredBytes = size_t{height} * (rowBytes + 1);
    // Every byte is written below: the inflated data, then the pixels.
    XH_BitmapPtr bitmap(XH_CreateDIBSectionForOverwrite(static_cast<int32_t>(width),
                                                        static_cast<int32_t>(height), 32));
    if (!bitmap) {
        return false;
    }
    const size_t stride = bitmap->bytesPerLine;  // width * 4: no padding
    uint8_t* bits = bitmap->bits;
    uint8_t* filtered = bits + stride * height - filteredBytes;
    // One chunk is inflated where it lies. Several are joined in the room
    // before the inflated rows, which the pixels take over only after the
    // inflate (a page's compressed data fits there several times over),
    // or, for data that hardly compresses, in memory of their own.
    const uint8_t* compressed = data + bodies[0].uiOffset;
    std::vector<uint8_t> joined;
    if (bodies.size() > 1) {
        uint8_t* to = bits;
        if (compressedBytes > static_cast<size_t>(filtered - bits)) {
            joined.resize(compressedBytes);
            to = joined.data();
        }
        compressed = to;
        for (const Body& body : bodies) {
            std::memcpy(to, data + body.uiOffset, body.uiLength);
            to += body.uiLength;
        }
    }
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(
        libdeflate_alloc_decompressor());
    size_t inflated = 0;
    if (!inflater ||
        libdeflate_zlib_decompress(inflater.get(), compressed, compressedBytes, filtered,
                                   filteredBytes, &inflated) != LIBDEFLATE_SUCCESS ||
        inflated != filteredBytes) {
        return false;
    }
    // Row y is written at y * stride, which never passes the start of row
    // y + 1's filtered bytes; the unfiltered rows are kept aside for the
    // filters that look at the row above.
    std::vector<uint8_t> rows(rowBytes * 2 + 1);  // one byte over for the last word
    uint8_t* above = rows.data();
    uint8_t* row = above + rowBytes;
    std::memset(above, 0, rowBytes);
    for (size_t y = 0; y < height; ++y) {
        if (!UnfilterRgbRow(filtered + y * (rowBytes + 1), rowBytes, above, row)) {
            return false;
        }
        uint8_t* out = bits + y * stride;
        if constexpr (std::endian::native == std::endian::little) {
            // Red, green, blue (and the next pixel's red) read as one word
            // become blue, green, red, 255.
            for (size_t x = WidenWide(row, out, width); x < width; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, row + 3 * x, 4);
                pixel = (__builtin_bswap32(pixel) >> 8) | 0xFF000000u;
                std::memcpy(out + 4 * x, &pixel, 4);
            }
        } else {
            for (size_t x = 0; x < width; ++x) {
                out[4 * x] = row[3 * x + 2];
                out[4 * x + 1] = row[3 * x + 1];
                out[4 * x + 2] = row[3 * x];
                out[4 * x + 3] = 0xFF;
            }
        }
        std::swap(above, row);
    }
    for (size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        SwapRows(bits + top * stride, bits + bottom * stride, stride);
    }
    *result = bitmap.release();
    return true;
}

}  // namespace

size_t XH_Base64DecodeInPlace(char* text, size_t size) {
    while (size > 0 && text[size - 1] == '=') {
        --size;
    }
    if (size % 4 == 1) {
        return SIZE_MAX;
    }
    const auto* in = reinterpret_cast<const uint8_t*>(text);
    auto* out = reinterpret_cast<uint8_t*>(text);
    size_t written = 0;
    size_t whole = size - size % 4;
    // Four characters give three bytes; the output never overtakes the
    // input, so decoding in place is safe. Invalid characters are collected
    // in one flag and checked once per group.
    for (size_t i = 0; i < whole; i += 4) {
        uint32_t a = kBase64Values[in[i]];
        uint32_t b = kBase64Values[in[i + 1]];
        uint32_t c = kBase64Values[in[i + 2]];
        uint32_t d = kBase64Values[in[i + 3]];
        if ((a | b | c | d) & 0x80) {
            return SIZE_MAX;
        }
        uint32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
        out[written] = static_cast<uint8_t>(bits >> 16);
        out[written + 1] = static_cast<uint8_t>(bits >> 8);
        out[written + 2] = static_cast<uint8_t>(bits);
        written += 3;
    }
    size_t rest = size - whole;
    if (rest >= 2) {
        uint32_t a = kBase64Values[in[whole]];
        uint32_t b = kBase64Values[in[whole + 1]];
        uint32_t c = rest == 3 ? kBase64Values[in[whole + 2]] : 0;
        if ((a | b | c) & 0x80) {
            return SIZE_MAX;
        }
        uint32_t bits = (a << 18) | (b << 12) | (c << 6);
        out[written++] = static_cast<uint8_t>(bits >> 16);
        if (rest == 3) {
            out[written++] = static_cast<uint8_t>(bits >> 8);
        }
    }
    return written;
}

int XH_DecodePngToBitmap(const uint8_t* data, size_t size, int32_t width, int32_t height,
                         XH_HBITMAP* bitmap) {
    *bitmap = nullptr;
    if (width <= 0 || height <= 0) {
        return XH_BROWSER_E_ARGUMENT;
    }
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        return XH_BROWSER_E_IMAGE;
    }
    if (DecodeBrowserRgb(data, size, static_cast<png_uint_32>(width),
                         static_cast<png_uint_32>(height), bitmap)) {
        return XH_BROWSER_OK;
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!png) {
        return XH_BROWSER_E_MEMORY;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return XH_BROWSER_E_MEMORY;
    }
    PngSource source{data, size, 0, static_cast<png_uint_32>(width),
                     static_cast<png_uint_32>(height)};
    int result = Decode(png, info, &source, bitmap);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}
