// The image data of a large truecolour PNG, filtered and compressed on
// several cores at once.
//
// The rows are cut into blocks of consecutive rows. Each block is filtered
// (per row, the filter with the smallest sum of absolute differences, as
// libpng chooses by default) and compressed as raw deflate on a thread of its
// own by the deflate coder of this library, continuing after the last 32 KiB
// of the block before it so that matches reach across the cut as in one
// stream, and ended on a byte boundary. The blocks joined in order, behind a
// zlib header and ahead of the Adler-32 of all the filtered bytes (combined
// from the blocks' own), make one standard zlib stream, which is written out
// as IDAT chunks. The pixels a decoder gets are exactly those of a
// single-threaded writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// What the image data is made from: rows of 24-bit (blue, green, red) or
// 32-bit (blue, green, red, x or alpha) pixels, top row first.
struct XHSTRU_PNG_ROWS {
    const uint8_t* const* ppLines;
    uint32_t uiWidth;
    uint32_t uiHeight;
    uint16_t wBPP;  // 24 or 32
    bool bAlpha;    // 32-bit rows keep their fourth byte as alpha (RGBA)
};

struct XHSTRU_PNG_DEFLATE_OPTIONS {
    unsigned uiThreads = 0;    // 0: one per core, at most 8
    uint32_t uiBlockRows = 0;  // rows per block; 0: about 1 MiB of filtered bytes
};

// Writes the IDAT chunks and the IEND chunk: everything of the file after
// the chunks that come ahead of the image data. `write` takes the bytes in
// file order and may throw; the threads are stopped and joined before the
// exception leaves.
void XH_PngWriteImageData(const XHSTRU_PNG_ROWS& rows, const XHSTRU_PNG_DEFLATE_OPTIONS& options,
                          const std::function<void(const uint8_t*, size_t)>& write);

// Whether a bitmap is worth the threads: a truecolour image of at least a
// few megabytes on a machine with more than one core.
bool XH_PngWorthParallel(uint32_t width, uint32_t height, uint16_t bpp);
