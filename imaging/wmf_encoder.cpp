#include "imaging/wmf_encoder.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "imaging/data_sink.h"
#include "imaging/image_error.h"

namespace {

constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint32_t kDibRgbColors = 0;
constexpr uint16_t kPaletteVersion = 0x0300;

// Record types of an enhanced metafile (MS-EMF 2.1.1).
enum : uint32_t {
    kEmrHeader = 1,
    kEmrEof = 14,
    kEmrSelectPalette = 48,
    kEmrCreatePalette = 49,
    kEmrRealizePalette = 52,
    kEmrStretchDIBits = 81,
};
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kEmfVersion = 0x00010000;
// EMR_HEADER with both extensions (pixel format, micrometres): the form
// current writers produce and every reader accepts.
constexpr uint32_t kEmfHeaderBytes = 108;
constexpr uint32_t kEmfStretchDIBitsFixed = 80;
constexpr uint32_t kEmfEofFixed = 20;

// Record functions of a Windows metafile (MS-WMF 2.1.1.1).
enum : uint16_t {
    kMetaEof = 0x0000,
    kMetaRealizePalette = 0x0035,
    kMetaCreatePalette = 0x00F7,
    kMetaSetWindowOrg = 0x020B,
    kMetaSetWindowExt = 0x020C,
    kMetaSelectPalette = 0x0234,
    kMetaStretchDib = 0x0F43,
};
constexpr uint16_t kWmfMemoryMetafile = 1;
constexpr uint16_t kWmfHeaderWords = 9;
constexpr uint16_t kWmfVersion = 0x0300;

// The bitmap as the device-independent bitmap of a bitmap record: info
// header, colour table or masks, rows bottom-up.
struct XHSTRU_RECORD_DIB {
    CXGL_Bmp* pBitmap = nullptr;
    XHSTRU_BITMAPINFOHEADER zHeader{};
    const void* pTable = nullptr;  // colour table or masks; nullptr writes zeros
    uint32_t uiTableBytes = 0;
    uint32_t uiRowBytes = 0;
    uint64_t uiImageBytes = 0;
    bool bDropFourthByte = false;  // 32-bit pixels written as 24-bit ones

    uint64_t InfoBytes() const { return sizeof zHeader + uiTableBytes; }
};

XHSTRU_RECORD_DIB DescribeDib(CXGL_Bmp* bitmap) {
    XHSTRU_RECORD_DIB dib;
    dib.pBitmap = bitmap;
    // 32-bit pixels go in as 24-bit ones. The fourth byte means nothing in a
    // plain 32-bit bitmap, but readers take it for transparency: a capture
    // whose fourth bytes are 255 comes out invisible in some of them.
    dib.bDropFourthByte = bitmap->GetBitsPerPixel() == 32 && bitmap->GetCompression() == XH_BI_RGB;
    const uint16_t bpp = dib.bDropFourthByte ? 24 : bitmap->GetBitsPerPixel();
    dib.uiRowBytes = XH_DibBytesPerLine(bitmap->GetWidth(), bpp);
    dib.uiImageBytes = static_cast<uint64_t>(dib.uiRowBytes) * bitmap->GetHeight();
    XHSTRU_BITMAPINFOHEADER& h = dib.zHeader;
    h = XH_DibInfoHeader(bitmap->GetWidth(), bitmap->GetHeight(), bpp, bitmap->GetCompression());
    h.biXPelsPerMeter = XH_DibPixelsPerMetre(bitmap->GetResolutionX());
    h.biYPelsPerMeter = XH_DibPixelsPerMetre(bitmap->GetResolutionY());
    if (const uint32_t colors = XH_DibColorCount(bpp)) {
        dib.pTable = bitmap->GetColorTable();
        dib.uiTableBytes = 4 * colors;
    } else if (h.biCompression == XH_BI_BITFIELDS) {
        dib.pTable = bitmap->GetMasks();
        dib.uiTableBytes = 12;
    }
    return dib;
}

void WriteDib(CXGL_FieldOut& out, const XHSTRU_RECORD_DIB& dib) {
    out.PutBytes(&dib.zHeader, sizeof dib.zHeader);
    if (dib.pTable) {
        out.PutBytes(dib.pTable, dib.uiTableBytes);
    } else {
        out.PutZeros(dib.uiTableBytes);
    }
    CXGL_Bmp* bitmap = dib.pBitmap;
    uint8_t* const* lines = bitmap->GetLineArray();
    const int32_t height = bitmap->GetHeight();
    const uint32_t stored = bitmap->GetBytesPerLine();
    if (dib.bDropFourthByte) {
        // Rows are repacked a band at a time, each band larger than the file
        // sink's buffer, so it goes to the file from here without a copy.
        const int32_t width = bitmap->GetWidth();
        const auto band = static_cast<int32_t>(CXGL_FileSink::kBufferBytes / dib.uiRowBytes + 1);
        std::vector<uint8_t> rows(static_cast<size_t>(std::min(band, height)) * dib.uiRowBytes, 0);
        for (int32_t y = height - 1; y >= 0;) {
            const int32_t count = std::min(band, y + 1);
            uint8_t* to = rows.data();
            for (int32_t i = 0; i < count; ++i, --y, to += dib.uiRowBytes) {
                XH_DibRow32To24(lines[y], to, width);
            }
            out.PutBytes(rows.data(), static_cast<size_t>(count) * dib.uiRowBytes);
        }
        return;
    }
    // Bitmaps in DIB layout already hold the rows bottom-up, padded, one
    // after the other: exactly the record's bits, written from where they lie.
    if (stored == dib.uiRowBytes &&
        lines[height - 1] + static_cast<size_t>(height - 1) * stored == lines[0]) {
        out.PutBytes(lines[height - 1], static_cast<size_t>(dib.uiImageBytes));
        return;
    }
    const uint32_t copied = std::min(stored, dib.uiRowBytes);
    for (int32_t y = height - 1; y >= 0; --y) {
        out.PutBytes(lines[y], copied);
        out.PutZeros(dib.uiRowBytes - copied);
    }
}

// A halftone palette: the 6 x 6 x 6 colour cube of the levels 0, 51, ...,
// 255, then 40 greys evenly spaced between black and white (none of them a
// grey of the cube).
std::vector<uint8_t> HalftonePalette() {
    std::vector<uint8_t> entries;
    entries.reserve(256 * 4);
    for (int i = 0; i < 216; ++i) {
        entries.push_back(static_cast<uint8_t>(i / 36 * 51));
        entries.push_back(static_cast<uint8_t>(i / 6 % 6 * 51));
        entries.push_back(static_cast<uint8_t>(i % 6 * 51));
        entries.push_back(0);
    }
    for (int k = 1; k <= 40; ++k) {
        const auto grey = static_cast<uint8_t>((255 * k + 20) / 41);
        entries.insert(entries.end(), {grey, grey, grey, 0});
    }
    return entries;
}

// The palette selected for drawing the bitmap, as palette entries in file
// order (red, green, blue, flags), the same in both formats.
std::vector<uint8_t> BitmapPalette(const CXGL_Bmp* bitmap) {
    const uint32_t colors = XH_DibColorCount(bitmap->GetBitsPerPixel());
    const XHSTRU_RGBQUAD* table = bitmap->GetColorTable();
    if (colors == 0 || !table) {
        return HalftonePalette();
    }
    std::vector<uint8_t> entries;
    entries.reserve(colors * 4);
    for (uint32_t i = 0; i < colors; ++i) {
        entries.insert(entries.end(), {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0});
    }
    return entries;
}

// The description as stored: the text followed by null characters until it
// ends with two of them.
std::u16string StoredDescription(std::u16string_view description) {
    std::u16string text(description);
    if (text.empty()) {
        return text;
    }
    while (text.size() < 2 || text[text.size() - 1] != 0 || text[text.size() - 2] != 0) {
        text.push_back(0);
    }
    return text;
}

uint64_t Pad4(uint64_t bytes) {
    return (bytes + 3) & ~uint64_t{3};
}

// ------------------------------------------------------------------- EMF

struct XHSTRU_EMF_LAYOUT {
    uint64_t uiHeader = 0;  // EMR_HEADER with the description
    uint64_t uiCreatePalette = 0;
    uint64_t uiStretch = 0;
    uint64_t uiEof = 0;
    uint64_t uiTotal = 0;
    uint32_t uiRecords = 0;
    uint32_t uiPalEntries = 0;
};

XHSTRU_EMF_LAYOUT EmfLayout(const XHSTRU_RECORD_DIB* dib, size_t paletteBytes,
                            const std::u16string& description) {
    XHSTRU_EMF_LAYOUT layout;
    layout.uiHeader = kEmfHeaderBytes + Pad4(description.size() * 2);
    layout.uiTotal = layout.uiHeader;
    layout.uiRecords = 2;  // header and end
    if (dib) {
        layout.uiPalEntries = static_cast<uint32_t>(paletteBytes / 4);
        layout.uiCreatePalette = 16 + paletteBytes;
        layout.uiStretch = kEmfStretchDIBitsFixed + dib->InfoBytes() + dib->uiImageBytes;
        layout.uiTotal += layout.uiCreatePalette + 12 + 8 + layout.uiStretch;
        layout.uiRecords += 4;
    }
    layout.uiEof = kEmfEofFixed + paletteBytes * (dib ? 1 : 0);
    layout.uiTotal += layout.uiEof;
    return layout;
}

void PutRect(CXGL_FieldOut& out, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    out.Put32(static_cast<uint32_t>(left));
    out.Put32(static_cast<uint32_t>(top));
    out.Put32(static_cast<uint32_t>(right));
    out.Put32(static_cast<uint32_t>(bottom));
}

void WriteEmf(CXGL_FieldOut& out, const XHSTRU_EMF_LAYOUT& layout, const XHSTRU_RECORD_DIB* dib,
              const std::vector<uint8_t>& palette, const std::u16string& description,
              const XHSTRU_SCREEN_METRICS& screen) {
    const int32_t width = dib ? dib->zHeader.biWidth : 0;
    const int32_t height = dib ? dib->zHeader.biHeight : 0;
    // Bounds are inclusive device pixels; (0, 0, -1, -1) stands for nothing
    // drawn.
    const XHSTRU_RECT frame = CXGL_WmfEncoder::GetFrame(screen, width, height);

    // EMR_HEADER (MS-EMF 2.3.4.2).
    out.Put32(kEmrHeader);
    out.Put32(static_cast<uint32_t>(layout.uiHeader));
    PutRect(out, 0, 0, width - 1, height - 1);
    PutRect(out, frame.left, frame.top, frame.right, frame.bottom);
    out.Put32(kEmfSignature);
    out.Put32(kEmfVersion);
    out.Put32(static_cast<uint32_t>(layout.uiTotal));
    out.Put32(layout.uiRecords);
    out.Put16(dib ? 2 : 1);  // handles: the palette, plus the reserved index 0
    out.Put16(0);
    out.Put32(static_cast<uint32_t>(description.size()));
    out.Put32(description.empty() ? 0 : kEmfHeaderBytes);
    out.Put32(layout.uiPalEntries);
    out.Put32(static_cast<uint32_t>(screen.iHorzRes));
    out.Put32(static_cast<uint32_t>(screen.iVertRes));
    out.Put32(static_cast<uint32_t>(screen.iHorzSize));
    out.Put32(static_cast<uint32_t>(screen.iVertSize));
    out.Put32(0);  // no pixel format
    out.Put32(0);
    out.Put32(0);  // not OpenGL
    out.Put32(static_cast<uint32_t>(screen.iHorzSize) * 1000);
    out.Put32(static_cast<uint32_t>(screen.iVertSize) * 1000);
    for (char16_t c : description) {
        out.Put16(c);
    }
    out.PutZeros(static_cast<size_t>(Pad4(description.size() * 2) - description.size() * 2));

    if (dib) {
        // EMR_CREATEPALETTE, object index 1 (MS-EMF 2.3.7.6).
        out.Put32(kEmrCreatePalette);
        out.Put32(static_cast<uint32_t>(layout.uiCreatePalette));
        out.Put32(1);
        out.Put16(kPaletteVersion);
        out.Put16(static_cast<uint16_t>(layout.uiPalEntries));
        out.PutBytes(palette.data(), palette.size());
        // EMR_SELECTPALETTE (MS-EMF 2.3.8.5), EMR_REALIZEPALETTE (2.3.11.21).
        out.Put32(kEmrSelectPalette);
        out.Put32(12);
        out.Put32(1);
        out.Put32(kEmrRealizePalette);
        out.Put32(8);

        // EMR_STRETCHDIBITS (MS-EMF 2.3.1.7): the bitmap at (0, 0), 1:1.
        const auto info = static_cast<uint32_t>(dib->InfoBytes());
        out.Put32(kEmrStretchDIBits);
        out.Put32(static_cast<uint32_t>(layout.uiStretch));
        PutRect(out, 0, 0, width - 1, height - 1);
        out.Put32(0);  // xDest
        out.Put32(0);  // yDest
        out.Put32(0);  // xSrc
        out.Put32(0);  // ySrc
        out.Put32(static_cast<uint32_t>(width));
        out.Put32(static_cast<uint32_t>(height));
        out.Put32(kEmfStretchDIBitsFixed);  // offBmiSrc
        out.Put32(info);
        out.Put32(kEmfStretchDIBitsFixed + info);  // offBitsSrc
        out.Put32(static_cast<uint32_t>(dib->uiImageBytes));
        out.Put32(kDibRgbColors);
        out.Put32(kSrcCopy);
        out.Put32(static_cast<uint32_t>(width));
        out.Put32(static_cast<uint32_t>(height));
        WriteDib(out, *dib);
    }

    // EMR_EOF (MS-EMF 2.3.4.1) carries the metafile palette: the colours of
    // the palette realised while recording.
    out.Put32(kEmrEof);
    out.Put32(static_cast<uint32_t>(layout.uiEof));
    out.Put32(dib ? layout.uiPalEntries : 0);
    out.Put32(16);  // offPalEntries
    if (dib) {
        out.PutBytes(palette.data(), palette.size());
    }
    out.Put32(static_cast<uint32_t>(layout.uiEof));
}

// ------------------------------------------------------------------- WMF

struct XHSTRU_WMF_LAYOUT {
    uint64_t uiCreatePaletteWords = 0;
    uint64_t uiStretchWords = 0;
    uint64_t uiTotalWords = 0;
    uint64_t uiMaxRecordWords = 0;
};

XHSTRU_WMF_LAYOUT WmfLayout(const XHSTRU_RECORD_DIB* dib, size_t paletteBytes) {
    XHSTRU_WMF_LAYOUT layout;
    layout.uiTotalWords = kWmfHeaderWords + 3;  // header and end
    layout.uiMaxRecordWords = 3;
    if (dib) {
        layout.uiCreatePaletteWords = 5 + paletteBytes / 2;
        layout.uiStretchWords = 14 + (dib->InfoBytes() + dib->uiImageBytes) / 2;
        layout.uiTotalWords += 5 + 5 + layout.uiCreatePaletteWords + 4 + 3 + layout.uiStretchWords;
        layout.uiMaxRecordWords = std::max(layout.uiCreatePaletteWords, layout.uiStretchWords);
    }
    return layout;
}

void PutRecordStart(CXGL_FieldOut& out, uint64_t words, uint16_t function) {
    out.Put32(static_cast<uint32_t>(words));
    out.Put16(function);
}

void WriteWmf(CXGL_FieldOut& out, const XHSTRU_WMF_LAYOUT& layout, const XHSTRU_RECORD_DIB* dib,
              const std::vector<uint8_t>& palette) {
    // META_HEADER (MS-WMF 2.3.2.2), with no placeable header before it.
    out.Put16(kWmfMemoryMetafile);
    out.Put16(kWmfHeaderWords);
    out.Put16(kWmfVersion);
    out.Put32(static_cast<uint32_t>(layout.uiTotalWords));
    out.Put16(dib ? 1 : 0);  // objects: the palette
    out.Put32(static_cast<uint32_t>(layout.uiMaxRecordWords));
    out.Put16(0);

    if (dib) {
        const auto width = static_cast<uint16_t>(dib->zHeader.biWidth);
        const auto height = static_cast<uint16_t>(dib->zHeader.biHeight);
        // The window is the picture: readers size their output from it.
        PutRecordStart(out, 5, kMetaSetWindowOrg);
        out.Put16(0);  // y
        out.Put16(0);  // x
        PutRecordStart(out, 5, kMetaSetWindowExt);
        out.Put16(height);
        out.Put16(width);

        // META_CREATEPALETTE takes object index 0; select and realise it.
        PutRecordStart(out, layout.uiCreatePaletteWords, kMetaCreatePalette);
        out.Put16(kPaletteVersion);
        out.Put16(static_cast<uint16_t>(palette.size() / 4));
        out.PutBytes(palette.data(), palette.size());
        PutRecordStart(out, 4, kMetaSelectPalette);
        out.Put16(0);
        PutRecordStart(out, 3, kMetaRealizePalette);

        // META_STRETCHDIB (MS-WMF 2.3.1.6): the bitmap at (0, 0), 1:1.
        PutRecordStart(out, layout.uiStretchWords, kMetaStretchDib);
        out.Put32(kSrcCopy);
        out.Put16(kDibRgbColors);
        out.Put16(height);  // source height, width, y, x
        out.Put16(width);
        out.Put16(0);
        out.Put16(0);
        out.Put16(height);  // destination height, width, y, x
        out.Put16(width);
        out.Put16(0);
        out.Put16(0);
        WriteDib(out, *dib);
    }
    PutRecordStart(out, 3, kMetaEof);
}

[[noreturn]] void ThrowCannotHold(std::u16string_view fileName, const char16_t* reason) {
    ThrowImageError(XH_IMGERR_METAFILE, XH_OpeningFileFailedText(fileName) + u" " + reason);
}

}  // namespace

void CXGL_WmfEncoder::SetOptions(uint32_t mode, std::u16string_view description) {
    m_uiMode = mode == XH_METAFILE_WMF ? XH_METAFILE_WMF : XH_METAFILE_EMF;
    m_tcpDescription = StoredDescription(description);
}

XHSTRU_RECT CXGL_WmfEncoder::GetFrame(const XHSTRU_SCREEN_METRICS& screen, int32_t width,
                                      int32_t height) {
    // Multiplications first, then a truncating division; 64 bits, so that
    // large screens and pages cannot overflow.
    auto scale = [](int64_t millimetres, int64_t pixels, int64_t resolution) {
        if (resolution <= 0) {
            return int32_t{0};
        }
        const int64_t value = millimetres * pixels * 100 / resolution;
        return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    };
    return {0, 0, scale(screen.iHorzSize, width, screen.iHorzRes),
            scale(screen.iVertSize, height, screen.iVertRes)};
}

namespace {

// The records of one metafile, worked out before a byte is written: the
// bitmap's record, the palette, and the layout of the mode's records.
struct XHSTRU_METAFILE_PLAN {
    XHSTRU_RECORD_DIB zDib;
    const XHSTRU_RECORD_DIB* pPicture = nullptr;  // &zDib, or nullptr for no drawing
    std::vector<uint8_t> zPalette;
    XHSTRU_WMF_LAYOUT zWmf;
    XHSTRU_EMF_LAYOUT zEmf;
    uint64_t uiBytes = 0;  // the whole file
};

// Throws code 4 for a bitmap the format cannot hold.
XHSTRU_METAFILE_PLAN PlanMetafile(std::u16string_view fileName, CXGL_Bmp* bitmap, uint32_t mode,
                                  const std::u16string& description) {
    XHSTRU_METAFILE_PLAN plan;
    if (bitmap && !bitmap->IsEmpty()) {
        plan.zDib = DescribeDib(bitmap);
        plan.pPicture = &plan.zDib;
        plan.zPalette = BitmapPalette(bitmap);
    }
    if (mode == XH_METAFILE_WMF) {
        if (plan.pPicture &&
            (bitmap->GetWidth() > XH_WMF_MAX_SIDE || bitmap->GetHeight() > XH_WMF_MAX_SIDE)) {
            ThrowCannotHold(fileName, u"A Windows metafile holds at most 32767 pixels a side.");
        }
        plan.zWmf = WmfLayout(plan.pPicture, plan.zPalette.size());
        if (plan.zWmf.uiTotalWords > UINT32_MAX) {
            ThrowCannotHold(fileName, u"The picture is too large for a Windows metafile.");
        }
        plan.uiBytes = plan.zWmf.uiTotalWords * 2;
    } else {
        plan.zEmf = EmfLayout(plan.pPicture, plan.zPalette.size(), description);
        if (plan.zEmf.uiTotal > UINT32_MAX) {
            ThrowCannotHold(fileName, u"The picture is too large for an enhanced metafile.");
        }
        plan.uiBytes = plan.zEmf.uiTotal;
    }
    return plan;
}

}  // namespace

uint64_t CXGL_WmfEncoder::GetOutputCapacity(std::u16string_view fileName, CXGL_Bmp* bitmap) {
    return PlanMetafile(fileName, bitmap, m_uiMode, m_tcpDescription).uiBytes;
}

void CXGL_WmfEncoder::DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) {
    if (!sink) {
        return;
    }
    // The plan is made again from the same bitmap: the capacity hook that
    // sized the sink cannot hand it over, and it costs a palette of 1 KiB.
    const XHSTRU_METAFILE_PLAN plan =
        PlanMetafile(sink->GetName(), bitmap, m_uiMode, m_tcpDescription);
    CXGL_FieldOut out(sink);
    if (m_uiMode == XH_METAFILE_WMF) {
        WriteWmf(out, plan.zWmf, plan.pPicture, plan.zPalette);
    } else {
        WriteEmf(out, plan.zEmf, plan.pPicture, plan.zPalette, m_tcpDescription, m_zScreen);
    }
}

namespace {

std::mutex g_screenMutex;
XHSTRU_SCREEN_METRICS g_screen = XH_DEFAULT_SCREEN_METRICS;

}  // namespace

void XH_SetScreenMetrics(const XHSTRU_SCREEN_METRICS& metrics) {
    std::lock_guard<std::mutex> lock(g_screenMutex);
    g_screen = metrics;
}

XHSTRU_SCREEN_METRICS XH_GetScreenMetrics() {
    std::lock_guard<std::mutex> lock(g_screenMutex);
    return g_screen;
}
