// A raw deflate coder (RFC 1951) made for the filtered rows of page
// captures.
//
// After the PNG row filters, most bytes of a captured page are long runs of
// zero (blank space, margins, rows equal to the row above). zlib's fast
// levels find such a run as matches one position at a time, through the
// hash chains; this coder sees that the bytes ahead repeat the byte before
// them, measures the run eight bytes at a time and writes it as matches of
// distance 1 at once. Everything else is matched greedily over hash chains,
// as zlib's fast levels do, and each block gets the smallest of its dynamic
// Huffman codes, the fixed codes and stored bytes.
//
// A stream may be coded in parts, one after the other or on several threads:
// each part continues after the bytes of the stream that precede it (its
// matches reach back into the last 32 KiB of them), and a part that is not
// the last ends on a byte boundary with an empty stored block, so the parts
// joined in order are one stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CXGL_DeflateCoder {
public:
    CXGL_DeflateCoder();
    ~CXGL_DeflateCoder();
    CXGL_DeflateCoder(const CXGL_DeflateCoder&) = delete;
    CXGL_DeflateCoder& operator=(const CXGL_DeflateCoder&) = delete;

    // Appends the raw deflate blocks of `data[0, bytes)` to `out`. The
    // `history` bytes just before `data` are the stream so far (readable,
    // not coded again; only the last 32 KiB count). `last` ends the stream
    // with the final block; otherwise the part ends with an empty stored
    // block on a byte boundary. The tables are reused from call to call.
    void Code(const uint8_t* data, size_t bytes, size_t history, bool last,
              std::vector<uint8_t>* out);

private:
    struct State;
    std::unique_ptr<State> m_pState;
};
