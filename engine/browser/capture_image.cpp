#include "engine/browser/capture_image.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstring>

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
