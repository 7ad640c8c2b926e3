#include "imaging/gif_encoder.h"

#include <algorithm>
#include <vector>

#include "imaging/gif_run_coder.h"
#include "imaging/image_error.h"

namespace {

// Block labels of a GIF89a file.
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;

// Hands out the rows of a palette bitmap from the top, one index per byte:
// 8-bit rows as they are stored, 4- and 1-bit rows unpacked into a row
// buffer.
class CXGL_GifPixelSource {
public:
    explicit CXGL_GifPixelSource(CXGL_Bmp* bitmap)
        : m_ppLines(bitmap->GetLineArray()),
          m_iWidth(bitmap->GetWidth()),
          m_iHeight(bitmap->GetHeight()),
          m_wBPP(bitmap->GetBitsPerPixel()) {
        if (m_wBPP != 8) {
            m_iaRow.resize(static_cast<size_t>(m_iWidth));
        }
    }

    // The next row, or nullptr after the last one.
    const uint8_t* NextRow() {
        if (m_iCurRow >= m_iHeight) {
            return nullptr;
        }
        const uint8_t* line = m_ppLines[m_iCurRow++];
        if (m_wBPP == 8) {
            return line;
        }
        uint8_t* out = m_iaRow.data();
        if (m_wBPP == 4) {
            for (int32_t x = 0; x < m_iWidth; ++x) {
                out[x] = XH_DibIndex4(line, x);
            }
        } else {
            for (int32_t x = 0; x < m_iWidth; ++x) {
                out[x] = XH_DibIndex1(line, x);
            }
        }
        return out;
    }

    int32_t GetWidth() const { return m_iWidth; }

private:
    uint8_t* const* m_ppLines;
    int32_t m_iWidth;
    int32_t m_iHeight;
    uint16_t m_wBPP;
    int32_t m_iCurRow = 0;
    std::vector<uint8_t> m_iaRow;
};

}  // namespace

void CXGL_GifEncoder::DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) {
    if (!bitmap || !sink || bitmap->IsEmpty()) {
        return;
    }
    const uint16_t bpp = bitmap->GetBitsPerPixel();
    if (bpp != 1 && bpp != 4 && bpp != 8) {
        return;
    }
    if (bitmap->GetWidth() > kMaxSide || bitmap->GetHeight() > kMaxSide) {
        ThrowImageError(XH_IMGERR_TOO_LARGE, u"A GIF image is at most 65535 pixels wide and high.");
    }

    CXGL_FieldOut out(sink);
    WriteHeader(bitmap, out);
    // Table-based image data: the minimum code size, then the code stream in
    // sub-blocks.
    const uint32_t minCodeSize = bpp == 1 ? 2 : bpp;
    out.Put8(static_cast<uint8_t>(minCodeSize));
    CXGL_GifPixelSource source(bitmap);
    CXGL_GifRunCoder coder(sink, minCodeSize + 1);
    const auto width = static_cast<size_t>(source.GetWidth());
    while (const uint8_t* row = source.NextRow()) {
        coder.AddPixels(row, width);
    }
    coder.Finish();
    WriteTrailer(out);
}

void CXGL_GifEncoder::WriteHeader(CXGL_Bmp* bitmap, CXGL_FieldOut& out) const {
    const uint16_t bpp = bitmap->GetBitsPerPixel();
    const uint32_t colors = 1u << bpp;
    const auto width = static_cast<uint16_t>(bitmap->GetWidth());
    const auto height = static_cast<uint16_t>(bitmap->GetHeight());

    // Header and logical screen descriptor (GIF89a, sections 17 and 18).
    out.PutBytes("GIF89a", 6);
    out.Put16(width);  // logical screen width and height
    out.Put16(height);
    // Packed fields: a global colour table of 2^bpp entries (bit 7, size in
    // bits 0 to 2). The colour resolution (bits 4 to 6) gets the low two bits
    // of bpp - 1, so an 8-bit image has 0xE7 here; decoders do not use it.
    out.Put8(static_cast<uint8_t>(0x80 | (((bpp - 1) & 3) << 5) | (bpp - 1)));
    out.Put8(0);  // background colour index
    out.Put8(0);  // pixel aspect ratio: none given

    // Global colour table (section 19): red, green, blue per entry.
    uint8_t table[3 * 256];
    const XHSTRU_RGBQUAD* entries = bitmap->GetColorTable();
    for (uint32_t i = 0; i < colors; ++i) {
        const XHSTRU_RGBQUAD color = XH_DibColor(entries, bpp, i);
        table[3 * i] = color.rgbRed;
        table[3 * i + 1] = color.rgbGreen;
        table[3 * i + 2] = color.rgbBlue;
    }
    out.PutBytes(table, 3 * colors);

    // Graphic control extension (section 23).
    out.Put8(kExtensionIntroducer);
    out.Put8(kGraphicControlLabel);
    out.Put8(4);  // block size
    out.Put8(static_cast<uint8_t>(((m_uiDisposal & 7) << 2) | (m_iTransparentIndex != -1)));
    out.Put16(static_cast<uint16_t>(m_uiDelay));
    out.Put8(static_cast<uint8_t>(m_iTransparentIndex));
    out.Put8(0);  // block terminator

    // Image descriptor (section 20): no local colour table, not interlaced.
    out.Put8(kImageSeparator);
    out.Put16(static_cast<uint16_t>(m_uiLeft));
    out.Put16(static_cast<uint16_t>(m_uiTop));
    out.Put16(width);
    out.Put16(height);
    out.Put8(0);  // packed fields
}

void CXGL_GifEncoder::WriteTrailer(CXGL_FieldOut& out) const {
    out.Put8(0);  // the block terminator of the image data
    if (!m_tcpComment.empty()) {
        // Comment extension (section 24): one sub-block.
        out.Put8(kExtensionIntroducer);
        out.Put8(kCommentLabel);
        out.Put8(static_cast<uint8_t>(m_tcpComment.size()));
        out.PutBytes(m_tcpComment.data(), m_tcpComment.size());
        out.Put8(0);
    }
    out.Put8(kTrailer);
}

uint64_t CXGL_GifEncoder::GetOutputCapacity(std::u16string_view fileName, CXGL_Bmp* bitmap) {
    const uint64_t usual = CXGL_PicEncoder::GetOutputCapacity(fileName, bitmap);
    if (!bitmap || bitmap->IsEmpty()) {
        return usual;
    }
    // Every code but the clear and end codes stands for at least one pixel;
    // clears that keep the code width down come at most once per nine codes
    // (the others only replace longer code sequences); no code is wider than
    // 12 bits; each 255 bytes of data take a length byte.
    const uint64_t pixels =
        static_cast<uint64_t>(bitmap->GetWidth()) * static_cast<uint64_t>(bitmap->GetHeight());
    const uint64_t codes = pixels + pixels / 9 + 3;
    const uint64_t dataBytes = (codes * 12 + 7) / 8;
    const uint64_t subBlocks = dataBytes + dataBytes / 255 + 1;
    const uint64_t fixed = 13 + 3 * 256 + 8 + 10 + 1 + 1 + (4 + kMaxComment) + 1;
    return std::max(usual, fixed + subBlocks);
}
