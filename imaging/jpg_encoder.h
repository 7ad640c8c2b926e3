// JPEG files through libjpeg.
//
// The encoder keeps one compression object for its whole life. Rows go to
// the library top row first: 32-bit and 24-bit rows as they are stored (the
// library reads blue, green, red directly), palette and 16-bit rows through
// one row buffer of red, green, blue and a filler byte. The compressed bytes
// go into the sink through a destination manager with an 8192-byte buffer.
//
// Library errors become CXGL_TextException code 6 with the library's
// message; a write the sink refuses ends the compression with the sink's own
// exception (code 11 on overflow, -1 when the disk fails).
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/encoder.h"

struct jpeg_compress_struct;
struct XHSTRU_JPEG_ERROR;

class CXGL_JpgEncoder : public CXGL_PicEncoder {
public:
    // Throws code 6 when the library cannot make its compression object.
    CXGL_JpgEncoder();
    ~CXGL_JpgEncoder() override;
    CXGL_JpgEncoder(const CXGL_JpgEncoder&) = delete;
    CXGL_JpgEncoder& operator=(const CXGL_JpgEncoder&) = delete;

    // Writes nothing for a missing or empty bitmap. Takes 1, 4, 8, 16, 24 and
    // 32 bits per pixel.
    void DoEncode(CXGL_Bmp* bitmap, CXGL_DataSink* sink) override;

    // 1 to 100; 0 keeps the library's default quality, 75.
    void SetQuality(uint32_t quality) { m_uiQuality = quality; }
    uint32_t GetQuality() const { return m_uiQuality; }
    // Optimized Huffman tables.
    void SetOptimize(bool optimize) { m_bOptimize = optimize; }
    // Smoothing factor, 0 (none) to 100.
    void SetSmoothing(uint32_t smoothing) { m_uiSmoothing = smoothing; }
    // Dots per inch written in place of the bitmap's resolution when either
    // is non-zero.
    void SetDensity(uint32_t densityX, uint32_t densityY) {
        m_uiDensityX = densityX;
        m_uiDensityY = densityY;
    }

private:
    std::unique_ptr<jpeg_compress_struct> m_pCompressor;
    std::unique_ptr<XHSTRU_JPEG_ERROR> m_pErrorManager;
    uint32_t m_uiQuality = 0;
    bool m_bOptimize = false;
    uint32_t m_uiSmoothing = 0;
    uint32_t m_uiDensityX = 0;
    uint32_t m_uiDensityY = 0;
};
