#include "imaging/gif_encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/image_error.h"

namespace {

// The run-length coder. It writes a code stream that a GIF decoder reads as
// LZW, while choosing only codes whose table entries the decoder is known to
// hold: plain pixel values, and after a clear the entries a run of one pixel
// builds, which stand for runs of 2, 3, 4, ... of that pixel. Long runs are
// sent as a clear followed by a "triangle" of growing runs (1, 2, 3, ...
// pixels per code) when that takes fewer codes than repeating the pixel.
//
// Runs are collected across row ends; the bytes go into sub-blocks of 255
// that are written to the sink as they fill.
class CXGL_GifRunCoder {
public:
    CXGL_GifRunCoder(CXGL_DataSink* sink, uint32_t initBits)
        : m_pSink(sink),
          m_uiInitBits(initBits),
          m_uiClearCode(1u << (initBits - 1)),
          m_uiEndCode(m_uiClearCode + 1),
          m_uiBaseCode(m_uiClearCode + 2),
          m_uiBumpStart(m_uiClearCode - 1),
          m_uiClearStart(initBits <= 3 ? 9 : m_uiClearCode - 2),
          m_uiMaxCodes(4093 - m_uiClearCode) {
        Reset();
        Output(m_uiClearCode);
    }

    // The next `count` pixels, one index per byte.
    void AddPixels(const uint8_t* pixels, size_t count) {
        size_t x = 0;
        while (x < count) {
            const uint8_t pixel = pixels[x];
            if (m_uiRunCount > 0 && pixel != m_uiRunPixel) {
                FlushRun();
            }
            m_uiRunPixel = pixel;
            const size_t run = RunLength(pixels, x, count, pixel);
            m_uiRunCount += run;
            x += run;
        }
    }

    // Ends the code stream and writes what is left of the last sub-block.
    void Finish() {
        if (m_uiRunCount > 0) {
            FlushRun();
        }
        Output(m_uiEndCode);
        if (m_uiBitCount > 0) {
            Append(static_cast<uint8_t>(m_uiAccumulator));
            m_uiAccumulator = 0;
            m_uiBitCount = 0;
        }
        WriteBlock();
    }

private:
    // Pixels from `from` on that equal `pixel` (at least the first one).
    static size_t RunLength(const uint8_t* pixels, size_t from, size_t count, uint8_t pixel) {
        size_t x = from + 1;
        // Noise is the common case that must stay cheap: look at one pixel
        // before comparing whole words.
        if (x == count || pixels[x] != pixel) {
            return 1;
        }
        const uint64_t pattern = 0x0101010101010101ull * pixel;
        while (count - x >= 8) {
            uint64_t word;
            std::memcpy(&word, pixels + x, 8);
            if (const uint64_t diff = word ^ pattern; diff != 0) {
                return x + (static_cast<size_t>(__builtin_ctzll(diff)) >> 3) - from;
            }
            x += 8;
        }
        while (x < count && pixels[x] == pixel) {
            ++x;
        }
        return x - from;
    }

    void Reset() {
        m_uiCodeWidth = m_uiInitBits;
        m_uiBumpLimit = m_uiBumpStart;
        m_uiClearLimit = m_uiClearStart;
        m_uiCodesSinceClear = 0;
        m_uiTableRunLength = 0;
        m_bJustCleared = true;
    }

    void Append(uint8_t byte) {
        m_baBlock[++m_uiBlockLength] = byte;
        if (m_uiBlockLength == 255) {
            WriteBlock();
        }
    }

    void WriteBlock() {
        if (m_uiBlockLength > 0) {
            m_baBlock[0] = static_cast<uint8_t>(m_uiBlockLength);
            m_pSink->Write(m_uiBlockLength + 1, m_baBlock);
            m_uiBlockLength = 0;
        }
    }

    // Codes go out least significant bit first.
    void Output(uint32_t code) {
        m_uiAccumulator |= static_cast<uint64_t>(code) << m_uiBitCount;
        m_uiBitCount += m_uiCodeWidth;
        while (m_uiBitCount >= 8) {
            Append(static_cast<uint8_t>(m_uiAccumulator));
            m_uiAccumulator >>= 8;
            m_uiBitCount -= 8;
        }
    }

    void OutputClear() {
        Output(m_uiClearCode);
        Reset();
    }

    // A code the decoder turns into a table entry: keep the code width in
    // step with the decoder's table and clear before the table fills.
    void OutputPlain(uint32_t code) {
        m_bJustCleared = false;
        Output(code);
        ++m_uiCodesSinceClear;
        if (m_uiCodesSinceClear >= m_uiBumpLimit) {
            ++m_uiCodeWidth;
            m_uiBumpLimit += 1u << (m_uiCodeWidth - 1);
        }
        if (m_uiCodesSinceClear >= m_uiClearLimit) {
            OutputClear();
        }
    }

    static uint64_t IntegerSqrt(uint64_t x) {
        if (x < 2) {
            return x;
        }
        uint64_t r = 1;
        for (uint64_t v = x; v != 0; v /= 4) {
            r *= 2;
        }
        for (;;) {
            const uint64_t v = (x / r + r) / 2;
            if (v == r || v == r + 1) {
                return r;
            }
            r = v;
        }
    }

    // Codes needed to send `count` pixels as triangles of up to n codes
    // (1 + 2 + ... + n pixels each).
    static uint64_t Triangle(uint64_t count, uint64_t n) {
        uint64_t cost = 0;
        const uint64_t per = n * (n + 1) / 2;
        while (count >= per) {
            cost += n;
            count -= per;
        }
        if (count > 0) {
            uint64_t k = IntegerSqrt(count);
            while (k > 0 && k * (k + 1) >= 2 * count) {
                --k;
            }
            while (k * (k + 1) < 2 * count) {
                ++k;
            }
            cost += k;
        }
        return cost;
    }

    // Sends `count` pixels of the run right after a clear, building the
    // run entries as it goes.
    void FlushFromClear(uint64_t count) {
        m_uiClearLimit = m_uiMaxCodes;
        m_uiTablePixel = m_uiRunPixel;
        uint64_t n = 1;
        while (count > 0) {
            if (n == 1) {
                m_uiTableRunLength = 1;
                OutputPlain(m_uiRunPixel);
                count -= 1;
            } else if (count >= n) {
                m_uiTableRunLength = n;
                OutputPlain(static_cast<uint32_t>(m_uiBaseCode + n - 2));
                count -= n;
            } else if (count == 1) {
                ++m_uiTableRunLength;
                OutputPlain(m_uiRunPixel);
                count = 0;
            } else {
                ++m_uiTableRunLength;
                OutputPlain(static_cast<uint32_t>(m_uiBaseCode + count - 2));
                count = 0;
            }
            n = m_uiCodesSinceClear == 0 ? 1 : n + 1;
        }
        ResetClearLimit();
    }

    void ResetClearLimit() {
        m_uiClearLimit = m_uiClearStart;
        if (m_uiCodesSinceClear >= m_uiClearLimit) {
            OutputClear();
        }
    }

    void FlushClearOrRepeat(uint64_t count) {
        if (1 + Triangle(count, m_uiMaxCodes) < count) {
            OutputClear();
            FlushFromClear(count);
            return;
        }
        for (uint64_t i = 0; i < count; ++i) {
            OutputPlain(m_uiRunPixel);
        }
    }

    // The table holds runs of the pixel up to m_uiTableRunLength: send the
    // run in pieces of that length, unless starting over is cheaper.
    void FlushWithTable(uint64_t count) {
        uint64_t reps = count / m_uiTableRunLength;
        uint64_t rest = count % m_uiTableRunLength;
        uint64_t restCodes = rest > 0 ? 1 : 0;
        if (m_uiCodesSinceClear + reps + restCodes > m_uiMaxCodes) {
            reps = m_uiMaxCodes - m_uiCodesSinceClear;
            rest = count - reps * m_uiTableRunLength;
            restCodes = 1 + Triangle(rest, m_uiMaxCodes);
        }
        if (1 + Triangle(count, m_uiMaxCodes) < reps + restCodes) {
            OutputClear();
            FlushFromClear(count);
            return;
        }
        m_uiClearLimit = m_uiMaxCodes;
        const auto runCode = static_cast<uint32_t>(m_uiBaseCode + m_uiTableRunLength - 2);
        for (uint64_t i = 0; i < reps; ++i) {
            OutputPlain(runCode);
        }
        if (rest > 0) {
            if (m_bJustCleared) {
                FlushFromClear(rest);
            } else if (rest == 1) {
                OutputPlain(m_uiRunPixel);
            } else {
                OutputPlain(static_cast<uint32_t>(m_uiBaseCode + rest - 2));
            }
        }
        ResetClearLimit();
    }

    void FlushRun() {
        if (m_uiRunCount == 1) {
            OutputPlain(m_uiRunPixel);
        } else if (m_bJustCleared) {
            FlushFromClear(m_uiRunCount);
        } else if (m_uiTableRunLength < 2 || m_uiTablePixel != m_uiRunPixel) {
            FlushClearOrRepeat(m_uiRunCount);
        } else {
            FlushWithTable(m_uiRunCount);
        }
        m_uiRunCount = 0;
    }

    CXGL_DataSink* m_pSink;
    const uint32_t m_uiInitBits;
    const uint32_t m_uiClearCode;
    const uint32_t m_uiEndCode;
    const uint32_t m_uiBaseCode;
    const uint32_t m_uiBumpStart;
    const uint32_t m_uiClearStart;
    const uint32_t m_uiMaxCodes;

    uint32_t m_uiCodeWidth = 0;
    uint32_t m_uiBumpLimit = 0;
    uint32_t m_uiClearLimit = 0;
    uint64_t m_uiCodesSinceClear = 0;
    uint64_t m_uiTableRunLength = 0;
    bool m_bJustCleared = true;
    uint32_t m_uiTablePixel = 0;
    uint32_t m_uiRunPixel = 0;
    uint64_t m_uiRunCount = 0;

    uint64_t m_uiAccumulator = 0;
    uint32_t m_uiBitCount = 0;
    // Byte 0 takes the length when the sub-block is written.
    uint8_t m_baBlock[256] = {};
    uint32_t m_uiBlockLength = 0;
};

// Hands out the rows of a palette bitmap from the top, one index per byte:
// 8-bit rows as they are stored, 4-bit (high nibble first) and 1-bit (most
// significant bit first) rows unpacked into a row buffer.
class CXGL_GifPixelSource {
public:
    explicit CXGL_GifPixelSource(CXGL_Bmp* bitmap)
        : m_ppLines(bitmap->GetLineArray()),
          m_iWidth(bitmap->GetWidth()),
          m_iHeight(bitmap->GetHeight()),
          m_wBPP(bitmap->GetBitsPerPixel()),
          m_uiPixelsLeft(static_cast<uint64_t>(m_iWidth) * static_cast<uint64_t>(m_iHeight)) {
        if (m_wBPP != 8) {
            m_baRow.resize(static_cast<size_t>(m_iWidth));
        }
    }

    // The next row, or nullptr after the last one.
    const uint8_t* NextRow() {
        if (m_iCurRow >= m_iHeight) {
            return nullptr;
        }
        const uint8_t* line = m_ppLines[m_iCurRow++];
        m_uiPixelsLeft -= static_cast<uint64_t>(m_iWidth);
        if (m_wBPP == 8) {
            return line;
        }
        uint8_t* out = m_baRow.data();
        if (m_wBPP == 4) {
            for (int32_t x = 0; x < m_iWidth; ++x) {
                out[x] = (x & 1) ? (line[x >> 1] & 0x0F) : (line[x >> 1] >> 4);
            }
        } else {
            for (int32_t x = 0; x < m_iWidth; ++x) {
                out[x] = (line[x >> 3] >> (7 - (x & 7))) & 1;
            }
        }
        return out;
    }

    int32_t GetWidth() const { return m_iWidth; }
    uint64_t GetPixelsLeft() const { return m_uiPixelsLeft; }

private:
    uint8_t* const* m_ppLines;
    int32_t m_iWidth;
    int32_t m_iHeight;
    uint16_t m_wBPP;
    int32_t m_iCurRow = 0;
    uint64_t m_uiPixelsLeft;
    std::vector<uint8_t> m_baRow;
};

void Put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void CXGL_GifEncoder::DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) {
    m_pBitmap = bitmap;
    m_pSink = sink;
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

    WriteHeader();
    const uint32_t minCodeSize = bpp == 1 ? 2 : bpp;
    sink->PutByte(static_cast<uint8_t>(minCodeSize));
    CXGL_GifPixelSource source(bitmap);
    CXGL_GifRunCoder coder(sink, minCodeSize + 1);
    const auto width = static_cast<size_t>(source.GetWidth());
    while (const uint8_t* row = source.NextRow()) {
        coder.AddPixels(row, width);
    }
    coder.Finish();
    WriteTrailer();
}

void CXGL_GifEncoder::WriteHeader() {
    const uint16_t bpp = m_pBitmap->GetBitsPerPixel();
    const uint32_t colors = 1u << bpp;

    uint8_t screen[13] = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(screen + 6, static_cast<uint32_t>(m_pBitmap->GetWidth()));
    Put16(screen + 8, static_cast<uint32_t>(m_pBitmap->GetHeight()));
    // Global colour table of 2^bpp entries. The colour resolution field
    // carries only the low two bits of bpp - 1, as files have always had it.
    screen[10] = static_cast<uint8_t>(0x80 | (((bpp - 1) & 3) << 5) | (bpp - 1));
    m_pSink->Write(sizeof screen, screen);

    uint8_t table[3 * 256];
    const XHSTRU_RGBQUAD* entries = m_pBitmap->GetColorTable();
    for (uint32_t i = 0; i < colors; ++i) {
        if (entries) {
            table[3 * i] = entries[i].rgbRed;
            table[3 * i + 1] = entries[i].rgbGreen;
            table[3 * i + 2] = entries[i].rgbBlue;
        } else {
            // A palette image that lost its table shows its indices as greys.
            const auto grey = static_cast<uint8_t>(255 / (colors - 1) * i);
            std::fill_n(table + 3 * i, 3, grey);
        }
    }
    m_pSink->Write(3 * colors, table);

    uint8_t control[8] = {0x21, 0xF9, 4};
    control[3] = static_cast<uint8_t>(((m_uiDisposal & 7) << 2) | (m_iTransparentIndex != -1));
    Put16(control + 4, m_uiDelay);
    control[6] = static_cast<uint8_t>(m_iTransparentIndex);
    m_pSink->Write(sizeof control, control);

    uint8_t descriptor[10] = {0x2C};
    Put16(descriptor + 1, m_uiLeft);
    Put16(descriptor + 3, m_uiTop);
    Put16(descriptor + 5, static_cast<uint32_t>(m_pBitmap->GetWidth()));
    Put16(descriptor + 7, static_cast<uint32_t>(m_pBitmap->GetHeight()));
    m_pSink->Write(sizeof descriptor, descriptor);
}

void CXGL_GifEncoder::WriteTrailer() {
    m_pSink->PutByte(0);  // end of the image data
    if (!m_tcaComment.empty()) {
        const uint8_t head[3] = {0x21, 0xFE, static_cast<uint8_t>(m_tcaComment.size())};
        m_pSink->Write(sizeof head, head);
        m_pSink->Write(m_tcaComment.size(), m_tcaComment.data());
        m_pSink->PutByte(0);
    }
    m_pSink->PutByte(0x3B);
}

uint64_t CXGL_GifEncoder::GetOutputCapacity(CXGL_Bmp* bitmap) {
    const uint64_t usual = CXGL_PicEncoder::GetOutputCapacity(bitmap);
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
