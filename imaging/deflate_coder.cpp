#include "imaging/deflate_coder.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the bit writer stores little-endian words");

constexpr uint32_t kWindow = 32768;  // how far back a match may reach
constexpr uint32_t kWindowMask = kWindow - 1;
constexpr int kHashBits = 15;
// Matches of three bytes count: in RGB rows a repeated pixel is one. The
// hash covers the three bytes of the shortest match.
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kHashedBytes = 0xFFFFFFu;
constexpr uint32_t kMaxMatch = 258;
// The search: the two newest earlier places with the same three bytes, a
// match of 16 bytes is good enough, and the places inside a match longer
// than 4 bytes are not remembered. On captured manual pages, against 8
// places, 32 bytes and 6 (zlib's level 2 looks at 8 places, level 3 at 32):
// the coder 20 to 25 % faster, the files 2 % larger, still 5 % under zlib's
// level 3; 32 places made them 0.5 % smaller than 8 and the coder 15 % slower.
constexpr int kMaxChain = 2;
constexpr uint32_t kNiceMatch = 16;
constexpr uint32_t kMaxInsert = 4;
// Symbols per Huffman block; a run adds a few more past it.
constexpr size_t kBlockSymbols = 16384;

constexpr int kLitLenCodes = 286;
constexpr int kFixedLitLenCodes = 288;
constexpr int kDistCodes = 30;
constexpr int kCodeLenCodes = 19;
constexpr int kEndOfBlock = 256;

constexpr uint8_t kLengthBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code lengths of the code length alphabet are sent.
constexpr uint8_t kCodeLenOrder[kCodeLenCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};

// A symbol of the block: the literal/length code (9 bits), the length's
// extra bits (5), the distance code (5) and the distance's extra bits (13).
using Symbol = uint32_t;

Symbol LiteralSymbol(uint8_t byte) {
    return byte;
}

Symbol MatchSymbol(uint32_t length, uint32_t distance) {
    uint32_t code = 0;
    uint32_t extra = 0;
    const uint32_t x = length - 3;
    if (x < 8) {
        code = 257 + x;
    } else if (length == kMaxMatch) {
        code = 285;
    } else {
        const int n = 31 - __builtin_clz(x);  // 3 to 7
        const int bits = n - 2;
        code = 257 + 4 * (n - 1) + ((x >> bits) & 3);
        extra = x & ((1u << bits) - 1);
    }
    uint32_t dcode = 0;
    uint32_t dextra = 0;
    const uint32_t d = distance - 1;
    if (d < 4) {
        dcode = d;
    } else {
        const int n = 31 - __builtin_clz(d);  // 2 to 14
        const int bits = n - 1;
        dcode = 2 * n + ((d >> bits) & 1);
        dextra = d & ((1u << bits) - 1);
    }
    return code | extra << 9 | dcode << 14 | dextra << 19;
}

uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Reads four bytes: the caller makes sure they are there.
uint32_t Hash(const uint8_t* p) {
    return ((Load32(p) & kHashedBytes) * 0x9E3779B1u) >> (32 - kHashBits);
}

// How many of the first `limit` bytes of `a` and `b` agree.
uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n + 8 <= limit) {
        const uint64_t diff = Load64(a + n) ^ Load64(b + n);
        if (diff != 0) {
            return n + static_cast<uint32_t>(__builtin_ctzll(diff) >> 3);
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) {
        ++n;
    }
    return n;
}

// How many bytes from `p` (at most `limit`) equal `pattern`'s byte.
size_t RunLength(const uint8_t* p, size_t limit, uint64_t pattern) {
    size_t n = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(static_cast<char>(pattern));
    while (n + 32 <= limit) {
        const __m128i a =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n)), want);
        const __m128i b =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n + 16)), want);
        const uint32_t same = static_cast<uint32_t>(_mm_movemask_epi8(a)) |
                              static_cast<uint32_t>(_mm_movemask_epi8(b)) << 16;
        if (same != 0xFFFFFFFFu) {
            return n + static_cast<size_t>(__builtin_ctz(~same));
        }
        n += 32;
    }
#endif
    while (n + 8 <= limit) {
        const uint64_t diff = Load64(p + n) ^ pattern;
        if (diff != 0) {
            return n + static_cast<size_t>(__builtin_ctzll(diff) >> 3);
        }
        n += 8;
    }
    while (n < limit && p[n] == static_cast<uint8_t>(pattern)) {
        ++n;
    }
    return n;
}

// Whether the eight bytes at `p` repeat the byte before them, and that
// byte eight times.
bool StartsRun(const uint8_t* p, uint64_t* pattern) {
    *pattern = uint64_t{p[-1]} * 0x0101010101010101ull;
    return Load64(p) == *pattern;
}

// Code lengths of at most `maxBits` for the symbols of `freq`, the rarer
// the longer: an optimal Huffman code (Moffat and Katajainen's in-place
// method over the frequencies in order), then, where it is too deep, the
// deepest leaves are brought up and shallower ones split until the code is
// complete again. Symbols without a frequency get no code, but that every
// tree has two codes at least: zlib refuses a single code, or none, as
// incomplete for the code lengths, and other decoders for any tree, so the
// first symbols without a frequency make up the two (they are never sent).
void BuildLengths(const uint32_t* freq, int count, int maxBits, uint8_t* lengths) {
    std::fill(lengths, lengths + count, 0);
    std::array<uint64_t, kLitLenCodes> keys;
    int used = 0;
    for (int s = 0; s < count; ++s) {
        if (freq[s] != 0) {
            keys[used++] = uint64_t{freq[s]} << 9 | static_cast<uint64_t>(s);
        }
    }
    for (int s = 0; used < 2 && s < count; ++s) {
        if (freq[s] == 0) {
            keys[used++] = static_cast<uint64_t>(s);
        }
    }
    std::sort(keys.begin(), keys.begin() + used);
    std::array<uint32_t, kLitLenCodes> a{};
    for (int i = 0; i < used; ++i) {
        a[i] = static_cast<uint32_t>(keys[i] >> 9);
    }
    // First pass: pair the two lightest of leaves and internal nodes, each
    // internal node noting its parent in place of its weight.
    const int n = used;
    a[0] += a[1];
    int root = 0;
    int leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = static_cast<uint32_t>(next);
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = static_cast<uint32_t>(next);
        } else {
            a[next] += a[leaf++];
        }
    }
    // Second pass: the depth of each internal node.
    a[n - 2] = 0;
    for (int next = n - 3; next >= 0; --next) {
        a[next] = a[a[next]] + 1;
    }
    // Third pass: the depth of each leaf, the heaviest first.
    int available = 1;
    int usedNodes = 0;
    uint32_t depth = 0;
    root = n - 2;
    int next = n - 1;
    while (available > 0) {
        while (root >= 0 && a[root] == depth) {
            ++usedNodes;
            --root;
        }
        while (available > usedNodes) {
            a[next--] = depth;
            --available;
        }
        available = 2 * usedNodes;
        ++depth;
        usedNodes = 0;
    }
    if (static_cast<int>(a[0]) > maxBits) {
        std::array<uint32_t, 32> perLength{};
        for (int i = 0; i < n; ++i) {
            ++perLength[std::min<uint32_t>(a[i], static_cast<uint32_t>(maxBits))];
        }
        uint32_t kraft = 0;
        for (int bits = 1; bits <= maxBits; ++bits) {
            kraft += perLength[bits] << (maxBits - bits);
        }
        while (kraft > (1u << maxBits)) {
            --perLength[maxBits];
            for (int bits = maxBits - 1; bits > 0; --bits) {
                if (perLength[bits] != 0) {
                    --perLength[bits];
                    perLength[bits + 1] += 2;
                    break;
                }
            }
            --kraft;
        }
        int i = 0;
        for (int bits = maxBits; bits >= 1; --bits) {
            for (uint32_t k = 0; k < perLength[bits]; ++k) {
                a[i++] = static_cast<uint32_t>(bits);
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        lengths[keys[i] & 511] = static_cast<uint8_t>(a[i]);
    }
}

// The canonical codes of the lengths, bit-reversed as deflate sends them.
void BuildCodes(const uint8_t* lengths, int count, uint16_t* codes) {
    std::array<uint16_t, 16> perLength{};
    for (int s = 0; s < count; ++s) {
        ++perLength[lengths[s]];
    }
    perLength[0] = 0;
    std::array<uint16_t, 16> next{};
    uint16_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = static_cast<uint16_t>((code + perLength[bits - 1]) << 1);
        next[bits] = code;
    }
    for (int s = 0; s < count; ++s) {
        const int bits = lengths[s];
        if (bits == 0) {
            codes[s] = 0;
            continue;
        }
        uint16_t value = next[bits]++;
        uint16_t reversed = 0;
        for (int i = 0; i < bits; ++i) {
            reversed = static_cast<uint16_t>(reversed << 1 | (value & 1));
            value = static_cast<uint16_t>(value >> 1);
        }
        codes[s] = reversed;
    }
}

// Bits in the order deflate sends them, into a byte vector.
class CXGL_BitWriter {
public:
    explicit CXGL_BitWriter(std::vector<uint8_t>* out) : m_pOut(out), m_uiUsed(out->size()) {}

    // Makes room for `bytes` more bytes of output.
    void Reserve(size_t bytes) {
        if (m_pOut->size() < m_uiUsed + bytes + 16) {
            m_pOut->resize(std::max(m_uiUsed + bytes + 16, m_pOut->size() * 2));
        }
    }

    // `count` (at most 32) bits of `bits`, the lowest first.
    void Put(uint64_t bits, unsigned count) {
        m_uiBits |= bits << m_uiCount;
        m_uiCount += count;
        if (m_uiCount >= 32) {
            const auto word = static_cast<uint32_t>(m_uiBits);
            std::memcpy(m_pOut->data() + m_uiUsed, &word, sizeof word);
            m_uiUsed += 4;
            m_uiBits >>= 32;
            m_uiCount -= 32;
        }
    }

    // Fills the last byte with zero bits.
    void Align() {
        while (m_uiCount > 0) {
            (*m_pOut)[m_uiUsed++] = static_cast<uint8_t>(m_uiBits);
            m_uiBits >>= 8;
            m_uiCount = m_uiCount > 8 ? m_uiCount - 8 : 0;
        }
    }

    void PutBytes(const uint8_t* bytes, size_t count) {
        std::memcpy(m_pOut->data() + m_uiUsed, bytes, count);
        m_uiUsed += count;
    }

    // Writes out the whole bytes of the bits held, so at most 7 stay.
    void FlushBytes() {
        while (m_uiCount >= 8) {
            (*m_pOut)[m_uiUsed++] = static_cast<uint8_t>(m_uiBits);
            m_uiBits >>= 8;
            m_uiCount -= 8;
        }
    }

    // `count` (at most 56) bits of `bits` when at most 7 are held: the
    // held bits go out eight bytes at a time without a test, the whole
    // bytes among them count, and at most 7 bits stay held. The eight bytes
    // must fit in what was reserved.
    void PutShort(uint64_t bits, unsigned count) {
        m_uiBits |= bits << m_uiCount;
        m_uiCount += count;
        std::memcpy(m_pOut->data() + m_uiUsed, &m_uiBits, sizeof m_uiBits);
        m_uiUsed += m_uiCount >> 3;
        m_uiBits >>= m_uiCount & ~7u;
        m_uiCount &= 7;
    }

    // Bits written so far past the last whole byte.
    unsigned Pending() const { return m_uiCount; }

    void Finish() {
        Align();
        m_pOut->resize(m_uiUsed);
    }

private:
    std::vector<uint8_t>* m_pOut;
    size_t m_uiUsed;
    uint64_t m_uiBits = 0;
    unsigned m_uiCount = 0;
};

}  // namespace

struct CXGL_DeflateCoder::State {
    std::vector<uint32_t> zHead = std::vector<uint32_t>(size_t{1} << kHashBits);
    std::vector<uint32_t> zPrev = std::vector<uint32_t>(kWindow);
    // The block's symbols, and how often each code comes in them.
    std::vector<Symbol> zSymbols;
    std::array<uint32_t, kLitLenCodes> zLitFreq{};
    std::array<uint32_t, kDistCodes> zDistFreq{};

    void AddLiteral(uint8_t byte) {
        zSymbols.push_back(LiteralSymbol(byte));
        ++zLitFreq[byte];
    }

    void AddMatch(uint32_t length, uint32_t distance) {
        const Symbol s = MatchSymbol(length, distance);
        zSymbols.push_back(s);
        ++zLitFreq[s & 511];
        ++zDistFreq[(s >> 14) & 31];
    }

    void ClearBlock() {
        zSymbols.clear();
        zLitFreq.fill(0);
        zDistFreq.fill(0);
    }

    // The place (plus one; 0 is none) of each earlier occurrence of a
    // hash, newest first; at least four bytes must be left at `pos`.
    void Insert(const uint8_t* base, uint32_t pos) {
        const uint32_t h = Hash(base + pos);
        zPrev[pos & kWindowMask] = zHead[h];
        zHead[h] = pos + 1;
    }

    // A run of at least three bytes that repeat the byte before it, as
    // matches of distance 1; none shorter than three.
    void AddRun(size_t run) {
        while (run > 0) {
            size_t take = std::min<size_t>(run, kMaxMatch);
            if (run - take > 0 && run - take < 3) {
                take = run - 3;
            }
            AddMatch(static_cast<uint32_t>(take), 1);
            run -= take;
        }
    }

    // The longest earlier match of the bytes at `pos` (at least four bytes
    // left) among the places with the same hash: its distance, or 0 when
    // there is none of three bytes or more. Remembers `pos` for later
    // searches.
    uint32_t Search(const uint8_t* base, uint32_t pos, uint32_t end, uint32_t* length) {
        const uint32_t h = Hash(base + pos);
        uint32_t candidate = zHead[h];
        zPrev[pos & kWindowMask] = candidate;
        zHead[h] = pos + 1;
        const uint32_t limit = pos > kWindow ? pos - kWindow : 0;
        const uint32_t most = std::min(end - pos, kMaxMatch);
        const uint32_t head = Load32(base + pos);
        uint32_t best = kMinMatch - 1;
        uint32_t distance = 0;
        for (int chain = kMaxChain; candidate != 0 && chain > 0; --chain) {
            const uint32_t from = candidate - 1;
            if (from < limit) {
                break;
            }
            // The byte that would make it longer than the best so far is
            // checked first: most places fail there.
            if (base[from + best] == base[pos + best] &&
                ((Load32(base + from) ^ head) & kHashedBytes) == 0) {
                const uint32_t n = MatchLength(base + from, base + pos, most);
                if (n > best) {
                    best = n;
                    distance = pos - from;
                    if (n >= kNiceMatch || n >= most) {
                        break;
                    }
                }
            }
            candidate = zPrev[from & kWindowMask];
        }
        *length = best;
        return distance;
    }

    void WriteBlock(CXGL_BitWriter& writer, const uint8_t* raw, size_t rawBytes, bool final);
    // One part of at most 1 GiB; see CXGL_DeflateCoder::Code.
    void CodePart(const uint8_t* data, size_t bytes, size_t history, bool last,
                  std::vector<uint8_t>* out);
};

void CXGL_DeflateCoder::State::WriteBlock(CXGL_BitWriter& writer, const uint8_t* raw,
                                          size_t rawBytes, bool final) {
    std::array<uint32_t, kLitLenCodes>& litFreq = zLitFreq;
    const std::array<uint32_t, kDistCodes>& distFreq = zDistFreq;
    litFreq[kEndOfBlock] = 1;
    uint64_t extraBits = 0;
    for (int code = 257; code < kLitLenCodes; ++code) {
        extraBits += uint64_t{litFreq[code]} * kLengthBits[code - 257];
    }
    for (int d = 0; d < kDistCodes; ++d) {
        extraBits += uint64_t{distFreq[d]} * kDistBits[d];
    }

    // Fixed codes: 8 bits for 0-143, 9 for 144-255, 7 for 256-279, 8 for
    // the rest; 5 bits for every distance.
    uint64_t fixedBits = 3 + extraBits;
    for (int s = 0; s < kLitLenCodes; ++s) {
        fixedBits += uint64_t{litFreq[s]} * (s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
    }
    for (int d = 0; d < kDistCodes; ++d) {
        fixedBits += uint64_t{distFreq[d]} * 5;
    }

    // Dynamic codes. Room for the two codes of the fixed code that are never
    // sent: they still take their places among its 8-bit codes.
    std::array<uint8_t, kFixedLitLenCodes> litLen{};
    std::array<uint8_t, kDistCodes> distLen;
    BuildLengths(litFreq.data(), kLitLenCodes, 15, litLen.data());
    BuildLengths(distFreq.data(), kDistCodes, 15, distLen.data());
    int hlit = kLitLenCodes;
    while (hlit > 257 && litLen[hlit - 1] == 0) {
        --hlit;
    }
    int hdist = kDistCodes;
    while (hdist > 1 && distLen[hdist - 1] == 0) {
        --hdist;
    }
    // The code lengths of both trees in one sequence, with runs coded: 16
    // repeats the previous length 3 to 6 times, 17 and 18 give 3 to 10 and
    // 11 to 138 zeros.
    std::array<uint8_t, kLitLenCodes + kDistCodes> lengths;
    std::copy(litLen.begin(), litLen.begin() + hlit, lengths.begin());
    std::copy(distLen.begin(), distLen.begin() + hdist, lengths.begin() + hlit);
    const int total = hlit + hdist;
    std::array<uint16_t, kLitLenCodes + kDistCodes> clSymbols;  // symbol | extra << 5
    int clCount = 0;
    std::array<uint32_t, kCodeLenCodes> clFreq{};
    auto addCl = [&](int symbol, int extra) {
        clSymbols[clCount++] = static_cast<uint16_t>(symbol | extra << 5);
        ++clFreq[symbol];
    };
    for (int i = 0; i < total;) {
        const uint8_t len = lengths[i];
        int run = 1;
        while (i + run < total && lengths[i + run] == len) {
            ++run;
        }
        i += run;
        if (len == 0) {
            while (run >= 11) {
                const int take = std::min(run, 138);
                addCl(18, take - 11);
                run -= take;
            }
            if (run >= 3) {
                addCl(17, run - 3);
                run = 0;
            }
        } else {
            addCl(len, 0);
            --run;
            while (run >= 3) {
                const int take = std::min(run, 6);
                addCl(16, take - 3);
                run -= take;
            }
        }
        for (; run > 0; --run) {
            addCl(len, 0);
        }
    }
    std::array<uint8_t, kCodeLenCodes> clLen;
    BuildLengths(clFreq.data(), kCodeLenCodes, 7, clLen.data());
    int hclen = kCodeLenCodes;
    while (hclen > 4 && clLen[kCodeLenOrder[hclen - 1]] == 0) {
        --hclen;
    }
    uint64_t dynamicBits = 3 + 5 + 5 + 4 + 3 * uint64_t(hclen) + extraBits;
    for (int c = 0; c < kCodeLenCodes; ++c) {
        dynamicBits += uint64_t{clFreq[c]} * clLen[c];
    }
    dynamicBits += 2 * uint64_t{clFreq[16]} + 3 * uint64_t{clFreq[17]} + 7 * uint64_t{clFreq[18]};
    for (int s = 0; s < kLitLenCodes; ++s) {
        dynamicBits += uint64_t{litFreq[s]} * litLen[s];
    }
    for (int d = 0; d < kDistCodes; ++d) {
        dynamicBits += uint64_t{distFreq[d]} * distLen[d];
    }
    // Stored: a header, the filling to the byte and four bytes of length
    // per 65,535 bytes.
    const size_t pieces = std::max<size_t>(1, (rawBytes + 65534) / 65535);
    const uint64_t storedBits = 3 + 7 + (uint64_t(rawBytes) + 4 * pieces) * 8 + (pieces - 1) * 3;

    if (storedBits <= fixedBits && storedBits <= dynamicBits) {
        writer.Reserve(rawBytes + 5 * pieces + 8);
        size_t done = 0;
        do {
            const size_t take = std::min<size_t>(rawBytes - done, 65535);
            writer.Put((final && done + take == rawBytes) ? 1 : 0, 3);
            writer.Align();
            const uint8_t head[4] = {static_cast<uint8_t>(take), static_cast<uint8_t>(take >> 8),
                                     static_cast<uint8_t>(~take), static_cast<uint8_t>(~take >> 8)};
            writer.PutBytes(head, sizeof head);
            writer.PutBytes(raw + done, take);
            done += take;
        } while (done < rawBytes);
        return;
    }

    std::array<uint16_t, kFixedLitLenCodes> litCode;
    std::array<uint16_t, kDistCodes> distCode;
    if (fixedBits <= dynamicBits) {
        writer.Reserve(fixedBits / 8 + 8);
        writer.Put(final ? 1 : 0, 1);
        writer.Put(1, 2);
        for (int s = 0; s < kFixedLitLenCodes; ++s) {
            litLen[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        }
        distLen.fill(5);
    } else {
        writer.Reserve(dynamicBits / 8 + 8);
        writer.Put(final ? 1 : 0, 1);
        writer.Put(2, 2);
        writer.Put(static_cast<uint32_t>(hlit - 257), 5);
        writer.Put(static_cast<uint32_t>(hdist - 1), 5);
        writer.Put(static_cast<uint32_t>(hclen - 4), 4);
        for (int i = 0; i < hclen; ++i) {
            writer.Put(clLen[kCodeLenOrder[i]], 3);
        }
        std::array<uint16_t, kCodeLenCodes> clCode;
        BuildCodes(clLen.data(), kCodeLenCodes, clCode.data());
        static constexpr uint8_t kClExtra[3] = {2, 3, 7};
        for (int i = 0; i < clCount; ++i) {
            const int symbol = clSymbols[i] & 31;
            writer.Put(clCode[symbol], clLen[symbol]);
            if (symbol >= 16) {
                writer.Put(static_cast<uint32_t>(clSymbols[i] >> 5), kClExtra[symbol - 16]);
            }
        }
    }
    BuildCodes(litLen.data(), kFixedLitLenCodes, litCode.data());
    BuildCodes(distLen.data(), kDistCodes, distCode.data());
    // A symbol goes out in one piece: a literal's code, or a length's code
    // and extra bits followed by the distance's code and extra bits (at
    // most 15 + 5 + 15 + 13 bits).
    writer.FlushBytes();
    for (const Symbol s : zSymbols) {
        const uint32_t code = s & 511;
        if (code < kEndOfBlock) {
            writer.PutShort(litCode[code], litLen[code]);
            continue;
        }
        const unsigned lcount = litLen[code] + kLengthBits[code - 257];
        const uint32_t dcode = (s >> 14) & 31;
        const uint64_t length = litCode[code] | uint64_t{(s >> 9) & 31} << litLen[code];
        const uint64_t distance = distCode[dcode] | uint64_t{s >> 19} << distLen[dcode];
        writer.PutShort(length | distance << lcount, lcount + distLen[dcode] + kDistBits[dcode]);
    }
    writer.Put(litCode[kEndOfBlock], litLen[kEndOfBlock]);
}

CXGL_DeflateCoder::CXGL_DeflateCoder() : m_pState(std::make_unique<State>()) {
    m_pState->zSymbols.reserve(kBlockSymbols + kMaxMatch);
}

CXGL_DeflateCoder::~CXGL_DeflateCoder() = default;

void CXGL_DeflateCoder::Code(const uint8_t* data, size_t bytes, size_t history, bool last,
                             std::vector<uint8_t>* out) {
    // Places are counted in 32 bits: a longer part goes in pieces, each
    // continuing after the one before.
    constexpr size_t kPiece = size_t{1} << 30;
    size_t done = 0;
    do {
        const size_t take = std::min(bytes - done, kPiece);
        m_pState->CodePart(data + done, take, history + done, last && done + take == bytes, out);
        done += take;
    } while (done < bytes);
}

void CXGL_DeflateCoder::State::CodePart(const uint8_t* data, size_t bytes, size_t history,
                                        bool last, std::vector<uint8_t>* out) {
    history = std::min<size_t>(history, kWindow);
    const uint8_t* base = data - history;
    // Places are counted from the start of the history.
    const auto end = static_cast<uint32_t>(history + bytes);
    std::fill(zHead.begin(), zHead.end(), 0u);
    // The history's places go into the hash chains, but for those inside
    // runs, which the coding below does not remember either.
    for (uint32_t pos = 0; pos < history && pos + 4 <= end;) {
        uint64_t pattern = 0;
        if (pos > 0 && pos + 8 <= end && StartsRun(base + pos, &pattern)) {
            pos += 8 + static_cast<uint32_t>(RunLength(base + pos + 8, end - pos - 8, pattern));
        } else {
            Insert(base, pos++);
        }
    }

    CXGL_BitWriter writer(out);
    ClearBlock();
    auto pos = static_cast<uint32_t>(history);
    uint32_t blockStart = pos;
    if (bytes == 0 && last) {
        // The final block with nothing in it.
        WriteBlock(writer, base + pos, 0, true);
    }
    while (pos < end) {
        const uint32_t remain = end - pos;
        // A run of the byte before: matches of distance 1, found at once.
        uint64_t pattern = 0;
        if (pos > 0 && remain >= 8 && StartsRun(base + pos, &pattern)) {
            const size_t run = 8 + RunLength(base + pos + 8, remain - 8, pattern);
            AddRun(run);
            pos += static_cast<uint32_t>(run);
        } else {
            uint32_t length = 0;
            const uint32_t distance = remain >= 4 ? Search(base, pos, end, &length) : 0;
            if (distance != 0) {
                AddMatch(length, distance);
                if (length <= kMaxInsert) {
                    for (uint32_t k = 1; k < length && pos + k + 4 <= end; ++k) {
                        Insert(base, pos + k);
                    }
                }
                pos += length;
            } else {
                AddLiteral(base[pos]);
                ++pos;
            }
        }
        if (zSymbols.size() >= kBlockSymbols || (pos >= end && (last || pos > blockStart))) {
            WriteBlock(writer, base + blockStart, pos - blockStart, last && pos >= end);
            ClearBlock();
            blockStart = pos;
        }
    }
    if (!last) {
        // An empty stored block: the part ends on a byte boundary and the
        // stream goes on.
        writer.Reserve(8);
        writer.Put(0, 3);
        writer.Align();
        const uint8_t empty[4] = {0x00, 0x00, 0xFF, 0xFF};
        writer.PutBytes(empty, sizeof empty);
    }
    writer.Finish();
}
