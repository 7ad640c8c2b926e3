#include "app/large_block.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr uintptr_t kHugePage = 2u << 20;

std::atomic<size_t> g_uiMappedBytes{0};

}  // namespace

void* XH_AllocLargeBlock(size_t bytes) {
    if (bytes < XH_LARGE_BLOCK) {
        return std::calloc(1, bytes);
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
    } else {
        ::munmap(block, bytes);
        g_uiMappedBytes.fetch_sub(bytes, std::memory_order_relaxed);
    }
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
