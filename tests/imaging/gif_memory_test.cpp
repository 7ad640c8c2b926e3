// Memory use of turning a page capture into a GIF file, counted exactly.
//
// This program counts every byte the heap hands out: it replaces the C
// allocator with thin wrappers around the C library's own (or, under
// AddressSanitizer, installs the sanitizer's allocation hooks), keeping the
// live total and its peak. The largest blocks are mappings of their own,
// which the heap never sees; their bytes are added to the live total
// whenever it is counted. Without the sanitizer it can also make large
// allocations fail.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/large_block.h"
#include "imaging/bitmap.h"
#include "imaging/gif_encoder.h"
#include "imaging/image_error.h"
#include "imaging/quantizer.h"
#include "support/temp_dir.h"

namespace {

std::atomic<int64_t> g_iLiveBytes{0};
std::atomic<int64_t> g_iPeakBytes{0};
std::atomic<size_t> g_uiFailFrom{0};  // allocations of this size or more fail; 0 = none

void Count(int64_t bytes) {
    const int64_t live = g_iLiveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes +
                         static_cast<int64_t>(XH_LargeBlockBytes());
    int64_t peak = g_iPeakBytes.load(std::memory_order_relaxed);
    while (live > peak &&
           !g_iPeakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

// The growth of the peak over its level at the start, while it lives.
class CHeapPeak {
public:
    CHeapPeak() : m_iStart(g_iLiveBytes.load() + static_cast<int64_t>(XH_LargeBlockBytes())) {
        g_iPeakBytes.store(m_iStart);
    }
    int64_t Growth() const { return g_iPeakBytes.load() - m_iStart; }

private:
    int64_t m_iStart;
};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                              void (*)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void*);
}

namespace {

constexpr bool kCanFailAllocations = false;

void OnMalloc(const volatile void*, size_t size) {
    Count(static_cast<int64_t>(size));
}

void OnFree(const volatile void* block) {
    Count(-static_cast<int64_t>(__sanitizer_get_allocated_size(block)));
}

[[maybe_unused]] const int g_iHooks = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);

}  // namespace

#else

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
void __libc_free(void*);
}

namespace {

constexpr bool kCanFailAllocations = true;

bool MustFail(size_t size) {
    const size_t from = g_uiFailFrom.load(std::memory_order_relaxed);
    return from != 0 && size >= from;
}

void* Counted(void* block) {
    if (block) {
        Count(static_cast<int64_t>(malloc_usable_size(block)));
    }
    return block;
}

void Uncount(void* block) {
    if (block) {
        Count(-static_cast<int64_t>(malloc_usable_size(block)));
    }
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    return MustFail(size) ? nullptr : Counted(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    return MustFail(count * size) ? nullptr : Counted(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size) {
    if (MustFail(size)) {
        return nullptr;
    }
    const size_t old = block ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, size);
    if (moved || size == 0) {
        Count(-static_cast<int64_t>(old));
        Counted(moved);
    }
    return moved;
}

void free(void* block) {
    Uncount(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
    return MustFail(size) ? nullptr : Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* block = memalign(alignment, size);
    if (!block) {
        return ENOMEM;
    }
    *out = block;
    return 0;
}

void* valloc(size_t size) {
    return MustFail(size) ? nullptr : Counted(__libc_valloc(size));
}

void* pvalloc(size_t size) {
    return MustFail(size) ? nullptr : Counted(__libc_pvalloc(size));
}

}  // extern "C"

#endif

namespace {

// Makes allocations of `from` bytes or more fail while it lives.
class CFailLargeAllocations {
public:
    explicit CFailLargeAllocations(size_t from) { g_uiFailFrom.store(from); }
    ~CFailLargeAllocations() { g_uiFailFrom.store(0); }
};

// A page-like capture: flat areas, lines of dark strokes and a noisy band.
void PaintPage(CXGL_Bmp& page) {
    uint32_t state = 12345;
    for (int32_t y = 0; y < page.GetHeight(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(page.GetLineArray()[y]);
        for (int32_t x = 0; x < page.GetWidth(); ++x) {
            uint32_t color = 0xFFFFFF;
            if (y % 3000 < 200) {
                color = 0x1F4E79;
            } else if (y % 3000 > 2600) {
                state = state * 1664525 + 1013904223;
                color = (state >> 8) & 0xFFFFFF;
            } else if (y % 20 < 14 && (x / 7 + y / 20) % 5 != 0 && x % 7 < 2) {
                color = 0x202020;
            }
            row[x] = color;
        }
    }
}

}  // namespace

// The only full-size allocation of the whole conversion and encoding is the
// 8-bit target: the quantizer reads the capture's rows in place and the
// encoder streams its sub-blocks to the file.
TEST(GifMemory, PageToGifAllocatesNothingFullSizeBeyondTheTarget) {
    constexpr int32_t kWidth = 1024;
    constexpr int32_t kHeight = 30000;
    CXGL_WinBmpEx capture;
    capture.Create(kWidth, kHeight, 32, false, 0);
    ASSERT_FALSE(capture.IsEmpty());
    PaintPage(capture);
    TempDir dir;

    CHeapPeak peak;
    {
        CXGL_DIBSection target;
        target.ConvertFrom(&capture, 8);
        CXGL_GifEncoder encoder;
        encoder.EncodeToFile(dir.u16("page.gif"), &target);
    }
    const int64_t growth = peak.Growth();
    RecordProperty("peak_growth_bytes", std::to_string(growth));

    const int64_t targetBytes = int64_t{kWidth} * kHeight;
    EXPECT_GE(growth, targetBytes) << "the counter missed the target bitmap";
    // Row pointers, tables and the file buffer: well under one more row band.
    EXPECT_LT(growth, targetBytes + 2 * 1024 * 1024) << "peak growth " << growth;
    EXPECT_EQ(dir.read("page.gif").substr(0, 6), "GIF89a");
}

TEST(GifMemory, QuantizerWithoutItsTablesThrowsOutOfMemory) {
    if (!kCanFailAllocations) {
        GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
    }
    // The box table takes 4096 bytes, the cell table 64 KiB: fail either.
    for (size_t from : {size_t{4096}, size_t{65536}}) {
        try {
            CFailLargeAllocations fail(from);
            CXGL_FilterQuantize quantizer(XH_PALETTE_FIXED, 0);
            ADD_FAILURE() << "no exception failing from " << from;
        } catch (const CXGL_TextException& e) {
            EXPECT_EQ(e.GetCode(), XH_IMGERR_NO_MEMORY);
            EXPECT_EQ(e.GetText(), u"Out of memory.");
        }
    }
}
