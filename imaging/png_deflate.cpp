#include "imaging/png_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "app/cpu_features.h"
#include "imaging/deflate_coder.h"
#include "imaging/image_error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr size_t kWindow = 32768;             // deflate's window: the dictionary of a block
constexpr size_t kBlockBytes = 1024 * 1024;   // filtered bytes per block, by default
constexpr size_t kChunkBytes = 256 * 1024;    // the largest IDAT chunk written
constexpr uint64_t kParallelBytes = 4 << 20;  // smaller images keep the single-threaded writer

#if defined(__x86_64__) || defined(__i386__)
// The row filters' 32-byte steps (AVX2), as the 16-byte steps in
// CXGL_RowFilter::Filter16 do them.
__attribute__((target("avx2"))) __m256i Load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) void Store32(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Adds the bytes' distances from zero, taken as signed, to four sums.
__attribute__((target("avx2"))) void AddCost32(__m256i* sums, __m256i v) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i cost = _mm256_min_epu8(v, _mm256_sub_epi8(zero, v));
    *sums = _mm256_add_epi64(*sums, _mm256_sad_epu8(cost, zero));
}

__attribute__((target("avx2"))) __m256i Abs16x16(__m256i v) {
    return _mm256_max_epi16(v, _mm256_sub_epi16(_mm256_setzero_si256(), v));
}

// Paeth's predictor for sixteen bytes widened to 16 bits.
__attribute__((target("avx2"))) __m256i Predict32(__m256i a, __m256i b, __m256i c) {
    const __m256i bc = _mm256_sub_epi16(b, c);
    const __m256i ac = _mm256_sub_epi16(a, c);
    const __m256i pa = Abs16x16(bc);
    const __m256i pb = Abs16x16(ac);
    const __m256i pc = Abs16x16(_mm256_add_epi16(bc, ac));
    const __m256i notA = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
    const __m256i notB = _mm256_cmpgt_epi16(pb, pc);
    const __m256i orC = _mm256_or_si256(_mm256_and_si256(notB, c), _mm256_andnot_si256(notB, b));
    return _mm256_or_si256(_mm256_and_si256(notA, orC), _mm256_andnot_si256(notA, a));
}
#endif

// One PNG row: a filter byte, then the pixels as RGB or RGBA.
class CXGL_RowFilter {
public:
    explicit CXGL_RowFilter(const XHSTRU_PNG_ROWS& rows)
        : m_rRows(rows),
          m_uiPixelBytes(rows.bAlpha ? 4 : 3),
          m_uiRowBytes(size_t{rows.uiWidth} * m_uiPixelBytes),
          m_uiSourceBytes(size_t{rows.uiWidth} * (rows.wBPP / 8)),
          m_zPrev(m_uiRowBytes),
          m_zCur(m_uiRowBytes) {
        for (auto& candidate : m_zCandidates) {
            candidate.resize(m_uiRowBytes);
        }
    }

    size_t FilteredBytes() const { return m_uiRowBytes + 1; }

    // Appends the filtered row `y` to `out`. Rows must come in order from
    // the first row asked for; the row above the first one is converted
    // here, without being written.
    void Append(uint32_t y, std::vector<uint8_t>* out) {
        if (!m_bStarted) {
            m_bStarted = true;
            if (y > 0) {
                Convert(y - 1, m_zPrev.data());
            } else {
                std::fill(m_zPrev.begin(), m_zPrev.end(), 0);
            }
        }
        // A row whose pixels equal those above (most rows of a page's
        // margins and blank space) is all zero under Up, which no filter
        // beats; it is not even converted.
        if (y > 0 &&
            std::memcmp(m_rRows.ppLines[y], m_rRows.ppLines[y - 1], m_uiSourceBytes) == 0) {
            out->push_back(2);
            out->resize(out->size() + m_uiRowBytes, 0);
            return;
        }
        Convert(y, m_zCur.data());
        const int type = Choose();
        out->push_back(static_cast<uint8_t>(type));
        const std::vector<uint8_t>& row = type == 0 ? m_zCur : m_zCandidates[type - 1];
        out->insert(out->end(), row.begin(), row.end());
        m_zPrev.swap(m_zCur);
    }

private:
    void Convert(uint32_t y, uint8_t* to) const {
        const uint8_t* from = m_rRows.ppLines[y];
        const uint32_t width = m_rRows.uiWidth;
        if (m_rRows.wBPP == 24) {
            for (uint32_t x = 0; x < width; ++x, from += 3, to += 3) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            }
        } else if (m_rRows.bAlpha) {
            for (uint32_t x = 0; x < width; ++x, from += 4, to += 4) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = from[3];
            }
        } else {
            uint32_t x = ConvertWide(from, to, width);
            for (from += 4 * x, to += 3 * x; x < width; ++x, from += 4, to += 3) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            }
        }
    }

    // Blue, green, red and a fourth byte to red, green, blue, four pixels at
    // a time where the processor shuffles bytes (SSSE3); the loop above
    // finishes the row from the returned pixel on.
    static uint32_t ConvertWide([[maybe_unused]] const uint8_t* from, [[maybe_unused]] uint8_t* to,
                                [[maybe_unused]] uint32_t width) {
#if defined(__x86_64__) || defined(__i386__)
        if (XH_CpuShufflesBytes()) {
            return ConvertShuffled(from, to, width);
        }
#endif
        return 0;
    }

#if defined(__x86_64__) || defined(__i386__)
    __attribute__((target("ssse3"))) static uint32_t ConvertShuffled(const uint8_t* from,
                                                                     uint8_t* to, uint32_t width) {
        const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
        uint32_t x = 0;
        // Each step stores 16 bytes for 12: it stops while the row still
        // has room for the four it writes beyond.
        for (; x + 6 <= width; x += 4) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x),
                             _mm_shuffle_epi8(pixels, order));
        }
        return x;
    }
#endif

    // A filtered byte's distance from zero, taken as a signed value.
    static uint32_t Cost(uint8_t v) {
        const auto value = static_cast<int8_t>(v);
        return static_cast<uint32_t>(value < 0 ? -value : value);
    }

    // The filter with the smallest sum of the filtered bytes taken as signed
    // values; on a tie the earlier of None, Sub, Up, Average, Paeth. The
    // four filtered forms stay in m_zCandidates. A row equal to the one above
    // takes Up: all its bytes are zero, which no filter beats.
    int Choose() {
        const uint8_t* cur = m_zCur.data();
        const uint8_t* up = m_zPrev.data();
        uint8_t* sub = m_zCandidates[0].data();
        uint8_t* upf = m_zCandidates[1].data();
        uint8_t* avg = m_zCandidates[2].data();
        uint8_t* paeth = m_zCandidates[3].data();
        uint64_t sums[5] = {0, 0, 0, 0, 0};
        const size_t bpp = m_uiPixelBytes;
        // The first pixel has nothing to its left: Sub is None, Paeth is Up.
        for (size_t i = 0; i < bpp; ++i) {
            sub[i] = cur[i];
            upf[i] = static_cast<uint8_t>(cur[i] - up[i]);
            avg[i] = static_cast<uint8_t>(cur[i] - (up[i] >> 1));
            paeth[i] = upf[i];
            sums[0] += Cost(cur[i]);
            sums[1] += Cost(sub[i]);
            sums[2] += Cost(upf[i]);
            sums[3] += Cost(avg[i]);
            sums[4] += Cost(paeth[i]);
        }
        const size_t done = FilterWide(bpp, sums);
        for (size_t i = done; i < m_uiRowBytes; ++i) {
            const int a = cur[i - bpp];
            const int b = up[i];
            const int c = up[i - bpp];
            const int pa = std::abs(b - c);
            const int pb = std::abs(a - c);
            const int pc = std::abs(a + b - 2 * c);
            const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            sub[i] = static_cast<uint8_t>(cur[i] - a);
            upf[i] = static_cast<uint8_t>(cur[i] - b);
            avg[i] = static_cast<uint8_t>(cur[i] - ((a + b) >> 1));
            paeth[i] = static_cast<uint8_t>(cur[i] - predictor);
            sums[0] += Cost(cur[i]);
            sums[1] += Cost(sub[i]);
            sums[2] += Cost(upf[i]);
            sums[3] += Cost(avg[i]);
            sums[4] += Cost(paeth[i]);
        }
        if (sums[2] == 0) {
            return 2;  // equal to the row above: all zero under Up
        }
        int best = 0;
        for (int type = 1; type < 5; ++type) {
            if (sums[type] < sums[best]) {
                best = type;
            }
        }
        return best;
    }

    // Filters the row from byte `from` (at least one pixel in) 32 or 16
    // bytes at a time, the same four ways and with the same costs as the
    // loop above, which finishes the bytes from the returned position on.
    size_t FilterWide(size_t from, uint64_t sums[5]) {
#if defined(__x86_64__) || defined(__i386__)
        if (XH_CpuHasAvx2()) {
            from = Filter32(from, sums);
        }
#endif
        return Filter16(from, sums);
    }

#if defined(__x86_64__) || defined(__i386__)
    // FilterWide's steps of 32 bytes (AVX2): the 16-byte steps below, two
    // at a time. Bytes are widened and narrowed within each 16-byte half of
    // the register, so they stay in order.
    __attribute__((target("avx2"))) size_t Filter32(size_t from, uint64_t sums[5]) {
        const uint8_t* cur = m_zCur.data();
        const uint8_t* up = m_zPrev.data();
        const size_t bpp = m_uiPixelBytes;
        const __m256i zero = _mm256_setzero_si256();
        const __m256i one = _mm256_set1_epi8(1);
        __m256i costs[5] = {zero, zero, zero, zero, zero};
        size_t i = from;
        for (; i + 32 <= m_uiRowBytes; i += 32) {
            const __m256i x = Load32(cur + i);
            const __m256i a = Load32(cur + i - bpp);
            const __m256i b = Load32(up + i);
            const __m256i c = Load32(up + i - bpp);
            const __m256i sub = _mm256_sub_epi8(x, a);
            const __m256i upf = _mm256_sub_epi8(x, b);
            const __m256i mean = _mm256_sub_epi8(_mm256_avg_epu8(a, b),
                                                 _mm256_and_si256(_mm256_xor_si256(a, b), one));
            const __m256i avg = _mm256_sub_epi8(x, mean);
            const __m256i low =
                Predict32(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero),
                          _mm256_unpacklo_epi8(c, zero));
            const __m256i high =
                Predict32(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero),
                          _mm256_unpackhi_epi8(c, zero));
            const __m256i paeth = _mm256_sub_epi8(x, _mm256_packus_epi16(low, high));
            Store32(m_zCandidates[0].data() + i, sub);
            Store32(m_zCandidates[1].data() + i, upf);
            Store32(m_zCandidates[2].data() + i, avg);
            Store32(m_zCandidates[3].data() + i, paeth);
            AddCost32(&costs[0], x);
            AddCost32(&costs[1], sub);
            AddCost32(&costs[2], upf);
            AddCost32(&costs[3], avg);
            AddCost32(&costs[4], paeth);
        }
        for (int k = 0; k < 5; ++k) {
            alignas(32) uint64_t quarters[4];
            _mm256_store_si256(reinterpret_cast<__m256i*>(quarters), costs[k]);
            sums[k] += quarters[0] + quarters[1] + quarters[2] + quarters[3];
        }
        return i;
    }
#endif

    // FilterWide's steps of 16 bytes (SSE2).
    size_t Filter16(size_t from, uint64_t sums[5]) {
#if defined(__SSE2__)
        const uint8_t* cur = m_zCur.data();
        const uint8_t* up = m_zPrev.data();
        const size_t bpp = m_uiPixelBytes;
        const __m128i zero = _mm_setzero_si128();
        const __m128i one = _mm_set1_epi8(1);
        __m128i costs[5] = {zero, zero, zero, zero, zero};
        // A byte taken as signed, its distance from zero: the smaller of v
        // and -v as unsigned bytes (128 stays 128).
        auto addCost = [&](int k, __m128i v) {
            const __m128i cost = _mm_min_epu8(v, _mm_sub_epi8(zero, v));
            costs[k] = _mm_add_epi64(costs[k], _mm_sad_epu8(cost, zero));
        };
        auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
        // Paeth's predictor for eight pixels' bytes widened to 16 bits.
        auto predict = [&](__m128i a, __m128i b, __m128i c) {
            const __m128i bc = _mm_sub_epi16(b, c);
            const __m128i ac = _mm_sub_epi16(a, c);
            const __m128i pa = abs16(bc);
            const __m128i pb = abs16(ac);
            const __m128i pc = abs16(_mm_add_epi16(bc, ac));
            const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
            const __m128i notB = _mm_cmpgt_epi16(pb, pc);
            const __m128i orC = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
            return _mm_or_si128(_mm_and_si128(notA, orC), _mm_andnot_si128(notA, a));
        };
        size_t i = from;
        for (; i + 16 <= m_uiRowBytes; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i - bpp));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i - bpp));
            const __m128i sub = _mm_sub_epi8(x, a);
            const __m128i upf = _mm_sub_epi8(x, b);
            // (a + b) >> 1: the rounded-up mean less the carry of odd sums.
            const __m128i mean =
                _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
            const __m128i avg = _mm_sub_epi8(x, mean);
            const __m128i low = predict(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                        _mm_unpacklo_epi8(c, zero));
            const __m128i high = predict(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                         _mm_unpackhi_epi8(c, zero));
            const __m128i paeth = _mm_sub_epi8(x, _mm_packus_epi16(low, high));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_zCandidates[0].data() + i), sub);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_zCandidates[1].data() + i), upf);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_zCandidates[2].data() + i), avg);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_zCandidates[3].data() + i), paeth);
            addCost(0, x);
            addCost(1, sub);
            addCost(2, upf);
            addCost(3, avg);
            addCost(4, paeth);
        }
        for (int k = 0; k < 5; ++k) {
            alignas(16) uint64_t halves[2];
            _mm_store_si128(reinterpret_cast<__m128i*>(halves), costs[k]);
            sums[k] += halves[0] + halves[1];
        }
        return i;
#else
        (void)sums;
        return from;
#endif
    }

    const XHSTRU_PNG_ROWS& m_rRows;
    const size_t m_uiPixelBytes;
    const size_t m_uiRowBytes;
    const size_t m_uiSourceBytes;
    std::vector<uint8_t> m_zPrev;
    std::vector<uint8_t> m_zCur;
    std::array<std::vector<uint8_t>, 4> m_zCandidates;
    bool m_bStarted = false;
};

// One block's result: its raw deflate bytes and the Adler-32 of its
// filtered bytes.
struct XHSTRU_PNG_BLOCK {
    std::vector<uint8_t> zDeflated;
    uLong uiAdler = 0;
    size_t uiFiltered = 0;
    bool bDone = false;
    bool bFailed = false;
};

// Collects the zlib stream into IDAT chunks.
class CXGL_ChunkWriter {
public:
    explicit CXGL_ChunkWriter(const std::function<void(const uint8_t*, size_t)>& write)
        : m_rWrite(write) {
        m_zData.reserve(kChunkBytes);
    }

    void Add(const uint8_t* bytes, size_t count) {
        while (count > 0) {
            const size_t take = std::min(count, kChunkBytes - m_zData.size());
            m_zData.insert(m_zData.end(), bytes, bytes + take);
            bytes += take;
            count -= take;
            if (m_zData.size() == kChunkBytes) {
                Flush();
            }
        }
    }

    void Flush() {
        if (!m_zData.empty()) {
            Chunk("IDAT", m_zData.data(), m_zData.size());
            m_zData.clear();
        }
    }

    void Chunk(const char* type, const uint8_t* data, size_t count) {
        uint8_t head[8];
        Put32(head, static_cast<uint32_t>(count));
        std::memcpy(head + 4, type, 4);
        uint32_t crc = libdeflate_crc32(0, head + 4, 4);
        if (count > 0) {
            crc = libdeflate_crc32(crc, data, count);
        }
        uint8_t tail[4];
        Put32(tail, static_cast<uint32_t>(crc));
        m_rWrite(head, sizeof head);
        if (count > 0) {
            m_rWrite(data, count);
        }
        m_rWrite(tail, sizeof tail);
    }

    static void Put32(uint8_t* to, uint32_t value) {
        to[0] = static_cast<uint8_t>(value >> 24);
        to[1] = static_cast<uint8_t>(value >> 16);
        to[2] = static_cast<uint8_t>(value >> 8);
        to[3] = static_cast<uint8_t>(value);
    }

private:
    const std::function<void(const uint8_t*, size_t)>& m_rWrite;
    std::vector<uint8_t> m_zData;
};

// What a worker needs for its blocks: the coder's tables and the buffer of
// the filtered rows. They outlive the image: the workers of the next image
// take them again, so no image pays for fresh memory (on a virtual machine
// the kernel's zeroing of a worker's megabyte or so was a tenth of the
// writer's time in a batch).
struct XHSTRU_PNG_WORKSPACE {
    CXGL_DeflateCoder zCoder;
    std::vector<uint8_t> zFiltered;
};

class CXGL_WorkspaceStore {
public:
    // A kept workspace, or a new one; throws std::bad_alloc.
    std::unique_ptr<XHSTRU_PNG_WORKSPACE> Take() {
        {
            std::lock_guard<std::mutex> lock(m_zMutex);
            if (!m_zKept.empty()) {
                std::unique_ptr<XHSTRU_PNG_WORKSPACE> workspace = std::move(m_zKept.back());
                m_zKept.pop_back();
                return workspace;
            }
        }
        return std::make_unique<XHSTRU_PNG_WORKSPACE>();
    }

    // Keeps up to `keep` workspaces (the writer keeps as many as the machine
    // has cores: the workers of an image or two); more come only while
    // several images are saved at once.
    void Give(std::unique_ptr<XHSTRU_PNG_WORKSPACE> workspace, size_t keep) {
        std::lock_guard<std::mutex> lock(m_zMutex);
        if (m_zKept.size() < keep) {
            m_zKept.push_back(std::move(workspace));
        }
    }

private:
    std::mutex m_zMutex;
    std::vector<std::unique_ptr<XHSTRU_PNG_WORKSPACE>> m_zKept;
};

CXGL_WorkspaceStore& Workspaces() {
    // Never destroyed: workers of a writer still running at exit may give
    // theirs back.
    static auto* store = new CXGL_WorkspaceStore;
    return *store;
}

unsigned Cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

// The threads of one image by default: one per core, at most 8. Beyond 8 an
// image is hardly written sooner, but its CPU time grows: on a machine of 15
// cores, one capture at a time over 30 manual pages, 15 threads took 4.8 to
// 4.9 CPU seconds of the program's own against 3.6 to 4.2 with 8, for 0.05 s
// more of saving in all.
unsigned ImageThreads() {
    return std::min(Cores(), 8u);
}

// The blocks of one image and the threads that make them. The destructor
// stops the threads and joins them, also when the writer gave up.
class CXGL_BlockPool {
public:
    CXGL_BlockPool(const XHSTRU_PNG_ROWS& rows, uint32_t blockRows, unsigned threads)
        : m_rRows(rows),
          m_uiBlockRows(blockRows),
          m_zBlocks((rows.uiHeight + blockRows - 1) / blockRows) {
        threads =
            std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(m_zBlocks.size())));
        for (unsigned i = 0; i < threads; ++i) {
            try {
                m_zThreads.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                // Fewer threads do the same work; with none the image fails.
                if (m_zThreads.empty()) {
                    throw;
                }
                break;
            }
        }
    }
    ~CXGL_BlockPool() {
        m_bStop = true;
        for (std::thread& thread : m_zThreads) {
            thread.join();
        }
    }
    CXGL_BlockPool(const CXGL_BlockPool&) = delete;
    CXGL_BlockPool& operator=(const CXGL_BlockPool&) = delete;

    size_t Count() const { return m_zBlocks.size(); }

    // Waits for block `index`; its bytes, or nullptr when it failed.
    XHSTRU_PNG_BLOCK* Wait(size_t index) {
        std::unique_lock<std::mutex> lock(m_zMutex);
        m_zDone.wait(lock, [&] { return m_zBlocks[index].bDone; });
        return m_zBlocks[index].bFailed ? nullptr : &m_zBlocks[index];
    }

    // Frees a block once written, so the finished part of the stream is not
    // held.
    void Release(size_t index) { std::vector<uint8_t>().swap(m_zBlocks[index].zDeflated); }

private:
    void Work() {
        std::unique_ptr<XHSTRU_PNG_WORKSPACE> workspace;
        try {
            workspace = Workspaces().Take();
        } catch (const std::bad_alloc&) {
            // Each of its blocks fails below.
        }
        for (size_t index = m_uiNext++; index < m_zBlocks.size() && !m_bStop; index = m_uiNext++) {
            XHSTRU_PNG_BLOCK result;
            try {
                result.bFailed = !workspace;
                if (workspace) {
                    Make(index, workspace->zCoder, workspace->zFiltered, &result);
                }
            } catch (const std::bad_alloc&) {
                result.bFailed = true;
            }
            std::lock_guard<std::mutex> lock(m_zMutex);
            result.bDone = true;
            m_zBlocks[index] = std::move(result);
            m_zDone.notify_all();
        }
        if (workspace) {
            Workspaces().Give(std::move(workspace), Cores());
        }
    }

    void Make(size_t index, CXGL_DeflateCoder& coder, std::vector<uint8_t>& filtered,
              XHSTRU_PNG_BLOCK* block) {
        const uint32_t first = static_cast<uint32_t>(index * m_uiBlockRows);
        const uint32_t end = std::min(m_rRows.uiHeight, first + m_uiBlockRows);
        CXGL_RowFilter filter(m_rRows);
        // The rows just before the block are filtered again here, as the
        // block before filtered them, to give the dictionary.
        const uint32_t dictionaryRows =
            first == 0 ? 0
                       : std::min<uint32_t>(
                             first, static_cast<uint32_t>((kWindow + filter.FilteredBytes() - 1) /
                                                          filter.FilteredBytes()));
        filtered.clear();
        filtered.reserve((dictionaryRows + end - first) * filter.FilteredBytes());
        for (uint32_t y = first - dictionaryRows; y < end; ++y) {
            filter.Append(y, &filtered);
        }
        const size_t history = dictionaryRows * filter.FilteredBytes();
        const uint8_t* data = filtered.data() + history;
        const size_t bytes = filtered.size() - history;
        block->uiAdler = libdeflate_adler32(1, data, bytes);
        block->uiFiltered = bytes;
        coder.Code(data, bytes, history, index + 1 == m_zBlocks.size(), &block->zDeflated);
    }

    const XHSTRU_PNG_ROWS& m_rRows;
    const uint32_t m_uiBlockRows;
    std::vector<XHSTRU_PNG_BLOCK> m_zBlocks;
    std::mutex m_zMutex;
    std::condition_variable m_zDone;
    std::atomic<size_t> m_uiNext{0};
    std::atomic<bool> m_bStop{false};
    std::vector<std::thread> m_zThreads;
};

}  // namespace

bool XH_PngWorthParallel(uint32_t width, uint32_t height, uint16_t bpp) {
    return (bpp == 24 || bpp == 32) && uint64_t{width} * height * 3 >= kParallelBytes &&
           Cores() > 1;
}

void XH_PngWriteImageData(const XHSTRU_PNG_ROWS& rows, const XHSTRU_PNG_DEFLATE_OPTIONS& options,
                          const std::function<void(const uint8_t*, size_t)>& write) {
    const size_t rowBytes = size_t{rows.uiWidth} * (rows.bAlpha ? 4 : 3) + 1;
    uint32_t blockRows = options.uiBlockRows;
    if (blockRows == 0) {
        blockRows = static_cast<uint32_t>(std::max<size_t>(1, kBlockBytes / rowBytes));
    }
    CXGL_ChunkWriter chunks(write);

    // The zlib header: deflate with a 32 KiB window, compressed the "fast"
    // way, and the check bits that make the two bytes a multiple of 31.
    const uint8_t cmf = 0x78;
    uint8_t flg = 1 << 6;
    flg = static_cast<uint8_t>(flg + 31 - (cmf * 256 + flg) % 31);
    const uint8_t header[2] = {cmf, flg};
    chunks.Add(header, sizeof header);

    uLong adler = adler32(0, nullptr, 0);
    if (rows.uiHeight > 0 && rows.uiWidth > 0) {
        CXGL_BlockPool pool(rows, blockRows,
                            options.uiThreads == 0 ? ImageThreads() : options.uiThreads);
        for (size_t index = 0; index < pool.Count(); ++index) {
            XHSTRU_PNG_BLOCK* block = pool.Wait(index);
            if (!block) {
                ThrowImageError(XH_IMGERR_LIBRARY, u"The image data could not be compressed.");
            }
            chunks.Add(block->zDeflated.data(), block->zDeflated.size());
            adler = adler32_combine(adler, block->uiAdler, static_cast<z_off_t>(block->uiFiltered));
            pool.Release(index);
        }
    } else {
        // No rows: the stream still needs its one final (empty) block.
        const uint8_t empty[2] = {0x03, 0x00};
        chunks.Add(empty, sizeof empty);
    }
    uint8_t check[4];
    CXGL_ChunkWriter::Put32(check, static_cast<uint32_t>(adler));
    chunks.Add(check, sizeof check);
    chunks.Flush();
    chunks.Chunk("IEND", nullptr, 0);
}
