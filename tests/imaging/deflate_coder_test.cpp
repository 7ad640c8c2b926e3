#include "imaging/deflate_coder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The stream of `data` coded in parts that end at `cuts` (and at the end),
// each continuing after the part before it, as the PNG writer's threads do.
std::vector<uint8_t> Coded(const std::vector<uint8_t>& data, const std::vector<size_t>& cuts) {
    CXGL_DeflateCoder coder;
    std::vector<uint8_t> stream;
    size_t start = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(data.size());
    for (const size_t end : ends) {
        std::vector<uint8_t> part;
        coder.Code(data.data() + start, end - start, start, end == data.size(), &part);
        stream.insert(stream.end(), part.begin(), part.end());
        start = end;
    }
    return stream;
}

// zlib's inflate of a raw deflate stream; fails the test when the stream
// is broken or does not end where it should.
std::vector<uint8_t> Inflated(const std::vector<uint8_t>& stream, size_t expected) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::vector<uint8_t> out(expected + 64);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    EXPECT_EQ(status, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the final block";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

uint32_t Next(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// Rows as the PNG filters leave a page: a filter byte, then mostly zero with
// strokes of text, now and then a row of another colour.
std::vector<uint8_t> FilteredPage(size_t rows, size_t rowBytes) {
    std::vector<uint8_t> data;
    uint32_t state = 3;
    for (size_t y = 0; y < rows; ++y) {
        data.push_back(static_cast<uint8_t>(y % 5 == 0 ? 1 : 2));
        for (size_t x = 0; x < rowBytes; ++x) {
            uint8_t v = 0;
            if (y % 17 < 9 && x % 61 < 20) {
                v = static_cast<uint8_t>(Next(&state) % 5 == 0 ? Next(&state) : (x * 7 + y) % 13);
            } else if (y % 97 == 3) {
                v = 0xE0;
            }
            data.push_back(v);
        }
    }
    return data;
}

std::vector<uint8_t> Noise(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    uint32_t state = 11;
    for (uint8_t& b : data) {
        b = static_cast<uint8_t>(Next(&state));
    }
    return data;
}

}  // namespace

// Whatever the bytes and wherever the stream is cut into parts, zlib reads
// back exactly the bytes coded: runs around the longest match (258) and the
// shortest (3), runs of a byte other than zero, matches exactly 32 KiB back
// and just beyond it, bytes that only the 9-bit fixed codes carry, noise that
// is stored, and parts of a byte or of nothing.
TEST(DeflateCoder, AnyBytesAndAnyCutsReadBackExactly) {
    std::vector<uint8_t> far = Noise(40000);
    std::memcpy(far.data() + 32768 + 100, far.data() + 100, 300);   // exactly 32 KiB back
    std::memcpy(far.data() + 32769 + 1000, far.data() + 1000, 50);  // one byte too far

    std::vector<uint8_t> runs;
    for (size_t run : {3, 4, 8, 9, 257, 258, 259, 260, 261, 262, 516, 517, 5000}) {
        runs.push_back(0x41);
        runs.insert(runs.end(), run, uint8_t{0});
        runs.push_back(0x42);
        runs.insert(runs.end(), run, uint8_t{0xFF});
    }
    std::vector<uint8_t> high;
    for (int i = 0; i < 200; ++i) {
        high.push_back(static_cast<uint8_t>(144 + i % 112));
    }

    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        std::vector<std::vector<size_t>> cuts;
    };
    const std::vector<uint8_t> page = FilteredPage(400, 3072);
    const Case cases[] = {
        {"nothing", {}, {{}}},
        {"one byte", {0x7F}, {{}, {0}}},
        {"runs", runs, {{}, {1}, {259, 260, 7000}, {runs.size() / 2}}},
        {"high bytes", high, {{}, {1, 2, 3}, {100}}},
        {"far matches", far, {{}, {32768}, {20000, 33000}}},
        {"noise", Noise(200000), {{}, {65535}, {100000, 100001}}},
        {"filtered page", page, {{}, {page.size() / 3, 2 * page.size() / 3}, {10, 524288}}},
    };
    for (const Case& c : cases) {
        for (const std::vector<size_t>& cuts : c.cuts) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(cuts.size()) + " cuts");
            const std::vector<uint8_t> stream = Coded(c.data, cuts);
            EXPECT_EQ(Inflated(stream, c.data.size()), c.data);
        }
    }
}

// The coder is made for filtered page rows: on them it gives at most 5 %
// more bytes than zlib's level 3 in one stream (on real captures, with their
// long runs, 5 % fewer); noise goes into stored blocks and grows by their
// headers alone (under 0.1 %).
TEST(DeflateCoder, SizeAgainstZlib) {
    const std::vector<uint8_t> page = FilteredPage(2000, 3072);
    std::vector<uint8_t> zlib3(compressBound(page.size()));
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 3, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = const_cast<Bytef*>(page.data());
    z.avail_in = static_cast<uInt>(page.size());
    z.next_out = zlib3.data();
    z.avail_out = static_cast<uInt>(zlib3.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    const size_t zlibBytes = z.total_out;
    deflateEnd(&z);
    EXPECT_LE(static_cast<double>(Coded(page, {}).size()), zlibBytes * 1.05);

    const std::vector<uint8_t> noise = Noise(300000);
    EXPECT_LE(Coded(noise, {}).size(), noise.size() + noise.size() / 1000);
}
