#include "imaging/gif_run_coder.h"

#include <cstring>

CXGL_GifRunCoder::CXGL_GifRunCoder(CXGL_DataSink* sink, uint32_t initBits)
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

void CXGL_GifRunCoder::AddPixels(const uint8_t* pixels, size_t count) {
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

void CXGL_GifRunCoder::Finish() {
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

size_t CXGL_GifRunCoder::RunLength(const uint8_t* pixels, size_t from, size_t count,
                                   uint8_t pixel) {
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

void CXGL_GifRunCoder::Reset() {
    m_uiCodeWidth = m_uiInitBits;
    m_uiBumpLimit = m_uiBumpStart;
    m_uiClearLimit = m_uiClearStart;
    m_uiCodesSinceClear = 0;
    m_uiTableRunLength = 0;
    m_bJustCleared = true;
}

void CXGL_GifRunCoder::Append(uint8_t byte) {
    m_iaBlock[++m_uiBlockLength] = byte;
    if (m_uiBlockLength == 255) {
        WriteBlock();
    }
}

void CXGL_GifRunCoder::WriteBlock() {
    if (m_uiBlockLength > 0) {
        m_iaBlock[0] = static_cast<uint8_t>(m_uiBlockLength);
        m_pSink->Write(m_uiBlockLength + 1, m_iaBlock);
        m_uiBlockLength = 0;
    }
}

void CXGL_GifRunCoder::Output(uint32_t code) {
    m_uiAccumulator |= static_cast<uint64_t>(code) << m_uiBitCount;
    m_uiBitCount += m_uiCodeWidth;
    while (m_uiBitCount >= 8) {
        Append(static_cast<uint8_t>(m_uiAccumulator));
        m_uiAccumulator >>= 8;
        m_uiBitCount -= 8;
    }
}

void CXGL_GifRunCoder::OutputClear() {
    Output(m_uiClearCode);
    Reset();
}

void CXGL_GifRunCoder::OutputPlain(uint32_t code) {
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

uint64_t CXGL_GifRunCoder::IntegerSqrt(uint64_t x) {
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

uint64_t CXGL_GifRunCoder::Triangle(uint64_t count, uint64_t n) {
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

void CXGL_GifRunCoder::FlushFromClear(uint64_t count) {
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

void CXGL_GifRunCoder::ResetClearLimit() {
    m_uiClearLimit = m_uiClearStart;
    if (m_uiCodesSinceClear >= m_uiClearLimit) {
        OutputClear();
    }
}

void CXGL_GifRunCoder::FlushClearOrRepeat(uint64_t count) {
    if (1 + Triangle(count, m_uiMaxCodes) < count) {
        OutputClear();
        FlushFromClear(count);
        return;
    }
    for (uint64_t i = 0; i < count; ++i) {
        OutputPlain(m_uiRunPixel);
    }
}

void CXGL_GifRunCoder::FlushWithTable(uint64_t count) {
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

void CXGL_GifRunCoder::FlushRun() {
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
