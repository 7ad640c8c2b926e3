#include "imaging/bmp_encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

void Put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
    Put16(at, value & 0xFFFF);
    Put16(at + 2, value >> 16);
}

// Dots per inch to pixels per metre, rounded, with the single-precision
// factor the format has always been written with.
uint32_t PixelsPerMetre(uint32_t dotsPerInch) {
    return static_cast<uint32_t>(static_cast<double>(dotsPerInch) * 39.37f + 0.5);
}

}  // namespace

void CXGL_BmpEncoder::DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) {
    if (!bitmap || !sink || bitmap->IsEmpty()) {
        return;
    }
    const int32_t width = bitmap->GetWidth();
    const int32_t height = bitmap->GetHeight();
    const uint16_t bpp = bitmap->GetBitsPerPixel();
    const uint16_t depth = bpp == 32 ? 24 : bpp;
    const uint32_t rowBytes = XH_DibBytesPerLine(width, depth);
    const uint32_t tableBytes = 4u * XH_DibColorCount(depth);
    const uint32_t offset = 54 + tableBytes;
    const uint64_t image = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);

    uint8_t header[54] = {'B', 'M'};
    Put32(header + 2, static_cast<uint32_t>(offset + image));
    Put32(header + 10, offset);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<uint32_t>(width));
    Put32(header + 22, static_cast<uint32_t>(height));
    Put16(header + 26, 1);
    Put16(header + 28, depth);
    Put32(header + 34, static_cast<uint32_t>(image));
    Put32(header + 38, PixelsPerMetre(bitmap->GetResolutionX()));
    Put32(header + 42, PixelsPerMetre(bitmap->GetResolutionY()));
    sink->Write(sizeof header, header);

    if (tableBytes > 0) {
        std::vector<uint8_t> table(tableBytes);
        if (const XHSTRU_RGBQUAD* colors = bitmap->GetColorTable()) {
            std::memcpy(table.data(), colors, tableBytes);
        }
        sink->Write(table.size(), table.data());
    }

    uint8_t* const* lines = bitmap->GetLineArray();
    const uint32_t stored = bitmap->GetBytesPerLine();
    if (bpp != 24 && bpp != 32 && stored == rowBytes) {
        // Palette and 16-bit rows are stored exactly as the file wants them.
        for (int32_t y = height - 1; y >= 0; --y) {
            sink->Write(rowBytes, lines[y]);
        }
        return;
    }
    // Rows that need repacking: 24-bit rows of the file (blue, green, red per
    // pixel, zero padding), and rows of bitmaps stored without padding.
    std::vector<uint8_t> row(rowBytes, 0);
    const size_t pixelBytes = (bpp == 24 || bpp == 32) ? static_cast<size_t>(width) * 3
                                                       : std::min<size_t>(stored, rowBytes);
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* src = lines[y];
        if (bpp == 32) {
            // Four bytes in, four bytes out, three bytes on: the fourth byte
            // lands where the next pixel goes and is overwritten by it. The
            // last pixel is copied alone so the row's padding stays zero.
            uint8_t* out = row.data();
            for (int32_t x = 0; x + 1 < width; ++x, src += 4, out += 3) {
                uint32_t pixel;
                std::memcpy(&pixel, src, 4);
                std::memcpy(out, &pixel, 4);
            }
            std::memcpy(out, src, 3);
        } else {
            std::memcpy(row.data(), src, pixelBytes);
        }
        sink->Write(rowBytes, row.data());
    }
}
