#include "app/large_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr uintptr_t kHugePage = 2u << 20;

constexpr size_t kPage = 4096;

std::atomic<size_t> g_uiMappedBytes{0};

// The block freed last, kept for the next one: in a batch each page's
// capture follows the last page's, and memory the process has written
// before costs no fault, where fresh pages cost the kernel's zeroing (and on
// a virtual machine often the host's too): in a batch of long manuals that
// took longer than decoding the capture itself. One block only, so the
// memory held beyond what is in use is at most one capture.
struct Kept {
    void* pBlock = nullptr;
    size_t uiBytes = 0;
    std::chrono::steady_clock::time_point tFreed;
};
std::mutex g_keptMutex;
Kept g_kept;

size_t PageRound(size_t bytes) {
    return (bytes + kPage - 1) & ~(kPage - 1);
}

void Unmap(const Kept& kept) {
    if (kept.pBlock) {
        ::munmap(kept.pBlock, kept.uiBytes);
    }
}

// The kept block made exactly `bytes` long (and zero-filled when asked), or nullptr when
// there is none or it cannot be resized. A longer block gives its tail back;
// a shorter one grows, the kernel adding fresh pages behind the old ones.
void* ReuseKept(size_t bytes, bool zeroed) {
    Kept kept;
    {
        std::lock_guard<std::mutex> lock(g_keptMutex);
        kept = g_kept;
        g_kept = {};
    }
    if (!kept.pBlock) {
        return nullptr;
    }
    const size_t had = PageRound(kept.uiBytes);
    const size_t want = PageRound(bytes);
    void* block = kept.pBlock;
    if (want < had) {
        ::munmap(static_cast<char*>(block) + want, had - want);
    } else if (want > had) {
        block = ::mremap(block, had, want, MREMAP_MAYMOVE);
        if (block == MAP_FAILED) {
            ::munmap(kept.pBlock, had);
            return nullptr;
        }
        ::madvise(block, want, MADV_HUGEPAGE);
    }
    if (zeroed) {
        // Only the part the last user had can hold its bytes.
        std::memset(block, 0, std::min(had, want));
    }
    return block;
}

}  // namespace

void* XH_AllocLargeBlock(size_t bytes, bool zeroed) {
    if (bytes < XH_LARGE_BLOCK) {
        return std::calloc(1, bytes);
    }
    if (void* block = ReuseKept(bytes, zeroed)) {
        g_uiMappedBytes.fetch_add(bytes, std::memory_order_relaxed);
        return block;
    }
    // A private anonymous mapping comes zero-filled, like calloc's large
    // blocks, and is given back whole when freed.
    void* block =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
    ::madvise(block, bytes, MADV_HUGEPAGE);
    g_uiMappedBytes.fetch_add(bytes, std::memory_order_relaxed);
    return block;
}

void XH_FreeLargeBlock(void* block, size_t bytes) {
    if (!block) {
        return;
    }
    if (bytes < XH_LARGE_BLOCK) {
        std::free(block);
        return;
    }
    g_uiMappedBytes.fetch_sub(bytes, std::memory_order_relaxed);
    Kept dropped;
    {
        std::lock_guard<std::mutex> lock(g_keptMutex);
        dropped = g_kept;
        g_kept = {block, bytes, std::chrono::steady_clock::now()};
    }
    Unmap(dropped);
}

void XH_TrimLargeBlocks(std::chrono::milliseconds keptFor) {
    Kept dropped;
    {
        std::lock_guard<std::mutex> lock(g_keptMutex);
        if (!g_kept.pBlock || std::chrono::steady_clock::now() - g_kept.tFreed < keptFor) {
            return;
        }
        dropped = g_kept;
        g_kept = {};
    }
    Unmap(dropped);
}

void XH_AdviseLargeBlock(void* block, size_t bytes) {
    if (!block || bytes < XH_LARGE_BLOCK) {
        return;
    }
    // Only whole huge pages inside the block can be advised.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    if (end > start) {
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
}

size_t XH_LargeBlockBytes() {
    return g_uiMappedBytes.load(std::memory_order_relaxed);
}
