// Codes arbitrary bytes in parts and reads them back with zlib: the first
// two bytes choose where the stream is cut (every n-th byte, n from 1 to
// 65536, in at most 64 parts: each part costs the coder a table's reset),
// the rest is the data. The bytes read back must be the bytes coded.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/deflate_coder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint8_t* data = input + 2;
    const size_t bytes = size - 2;
    const size_t every = std::max((size_t{input[0]} << 8 | input[1]) + 1, bytes / 64 + 1);

    // One coder for every input, as the writer's workers reuse theirs.
    static CXGL_DeflateCoder coder;
    std::vector<uint8_t> stream;
    size_t start = 0;
    do {
        const size_t end = std::min(bytes, start + every);
        std::vector<uint8_t> part;
        coder.Code(data + start, end - start, start, end == bytes, &part);
        stream.insert(stream.end(), part.begin(), part.end());
        start = end;
    } while (start < bytes);

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        std::abort();
    }
    std::vector<uint8_t> back(bytes + 1);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    const int status = inflate(&z, Z_FINISH);
    const size_t got = z.total_out;
    const bool whole = z.avail_in == 0;
    inflateEnd(&z);
    if (status != Z_STREAM_END || !whole || got != bytes ||
        (bytes > 0 && std::memcmp(back.data(), data, bytes) != 0)) {
        std::abort();
    }
    return 0;
}
