#include "imaging/bmp_encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// BITMAPFILEHEADER, then the 40-byte BITMAPINFOHEADER.
constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kHeaderBytes = kFileHeaderBytes + sizeof(XHSTRU_BITMAPINFOHEADER);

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
    const uint32_t offset = kHeaderBytes + tableBytes;
    const uint64_t image = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);

    CXGL_FieldOut out(sink);
    // BITMAPFILEHEADER
    out.PutBytes("BM", 2);                             // bfType
    out.Put32(static_cast<uint32_t>(offset + image));  // bfSize
    out.Put32(0);                                      // bfReserved1, bfReserved2
    out.Put32(offset);                                 // bfOffBits
    // BITMAPINFOHEADER
    XHSTRU_BITMAPINFOHEADER info = XH_DibInfoHeader(width, height, depth, XH_BI_RGB);
    info.biXPelsPerMeter = XH_DibPixelsPerMetre(bitmap->GetResolutionX());
    info.biYPelsPerMeter = XH_DibPixelsPerMetre(bitmap->GetResolutionY());
    out.PutBytes(&info, sizeof info);

    if (tableBytes > 0) {
        if (const XHSTRU_RGBQUAD* colors = bitmap->GetColorTable()) {
            out.PutBytes(colors, tableBytes);
        } else {
            out.PutZeros(tableBytes);
        }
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
        if (bpp == 32) {
            XH_DibRow32To24(lines[y], row.data(), width);
        } else {
            std::memcpy(row.data(), lines[y], pixelBytes);
        }
        sink->Write(rowBytes, row.data());
    }
}
