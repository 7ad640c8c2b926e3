// The code stream of a GIF image (see gif_encoder.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/data_sink.h"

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
    CXGL_GifRunCoder(CXGL_DataSink* sink, uint32_t initBits);

    // The next `count` pixels, one index per byte.
    void AddPixels(const uint8_t* pixels, size_t count);

    // Ends the code stream and writes what is left of the last sub-block.
    void Finish();

private:
    // Pixels from `from` on that equal `pixel` (at least the first one).
    static size_t RunLength(const uint8_t* pixels, size_t from, size_t count, uint8_t pixel);

    // The code width and limits of a fresh table, as after a clear.
    void Reset();
    // One byte of the code stream; a full sub-block is written at once.
    void Append(uint8_t byte);
    void WriteBlock();

    // Codes go out least significant bit first.
    void Output(uint32_t code);
    void OutputClear();

    // A code the decoder turns into a table entry: keep the code width in
    // step with the decoder's table and clear before the table fills.
    void OutputPlain(uint32_t code);

    static uint64_t IntegerSqrt(uint64_t x);

    // Codes needed to send `count` pixels as triangles of up to n codes
    // (1 + 2 + ... + n pixels each).
    static uint64_t Triangle(uint64_t count, uint64_t n);

    // Sends `count` pixels of the run right after a clear, building the
    // run entries as it goes.
    void FlushFromClear(uint64_t count);
    // Back to the usual clear limit once a run's table entries are built.
    void ResetClearLimit();
    // A run of another pixel than the table's: a clear and its triangle, or
    // the pixel repeated, whichever takes fewer codes.
    void FlushClearOrRepeat(uint64_t count);

    // The table holds runs of the pixel up to m_uiTableRunLength: send the
    // run in pieces of that length, unless starting over is cheaper.
    void FlushWithTable(uint64_t count);
    // Sends the collected run by the cheapest of the ways above.
    void FlushRun();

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
    uint8_t m_iaBlock[256] = {};
    uint32_t m_uiBlockLength = 0;
};
