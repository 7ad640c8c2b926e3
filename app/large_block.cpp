#include "app/large_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uintptr_t kHugePage = 2u << 20;

constexpr size_t kPage = 4096;

std::atomic<size_t> g_uiMappedBytes{0};

// The block freed last, kept for the next one: in a batch each page's
// capture follows the last page's, and memory the process has written
// before costs no fault, where fresh pages cost the kernel's zeroing (and on
// a virtual machine often the host's too: a virtual machine that reports
// its free memory to the host gets it back only through the host's faults,
// a quarter of a second for a 123 MB capture on our build machine, against
// 4 ms for pages that stayed with the process). One block only, so the
// memory held beyond what is in use is at most one capture. A block serving
// a smaller request keeps its whole mapping, since the tail it gave back
// would be fresh memory again for the next taller page.
struct Kept {
    void* pBlock = nullptr;
    size_t uiBytes = 0;  // the whole mapping
    std::chrono::steady_clock::time_point tFreed;
};
std::mutex g_keptMutex;
Kept g_kept;
// Blocks handed out with more room than asked for, and their mappings'
// lengths (a few at most: one a reuse).
std::vector<std::pair<void*, size_t>> g_roomy;

// Whether a virtual machine's balloon device takes the guest's reports of
// free memory (virtio's free page reporting, feature bit 5 of device 5): its
// host then takes back memory that stays free a while, and a page from it
// costs the host's faults when it is next written.
bool FreePagesGoToHost() {
    std::error_code error;
    for (const auto& device :
         std::filesystem::directory_iterator("/sys/bus/virtio/devices", error)) {
        std::ifstream id(device.path() / "device");
        std::ifstream features(device.path() / "features");
        std::string kind;
        std::string bits;
        if (id >> kind && kind == "0x0005" && features >> bits && bits.size() > 5 &&
            bits[5] == '1') {
            return true;
        }
    }
    return false;
}

// Whether fresh blocks ask for huge pages. Where free memory stays with the
// guest, a 2 MiB page is one fault instead of 512 (writing 123 MB of fresh
// pages: 650 ms in 4 KiB pages against 18 ms in 2 MiB ones on such a build
// machine). Where it goes back to the host, a fresh huge page mostly comes
// from memory the host took back, and the host faults its 2 MiB in first:
// 242 ms for 117 MB against 47 ms in 4 KiB pages, which the kernel takes from
// memory it has not reported yet; in a batch of four pages at once our
// process spent 15 % more CPU with huge pages there. There the kernel's own
// choice stands.
bool FreshHugePages() {
    static const bool ask = !FreePagesGoToHost();
    return ask;
}

void AdviseHuge(void* block, size_t bytes) {
    if (FreshHugePages()) {
        ::madvise(block, bytes, MADV_HUGEPAGE);
    }
}

size_t PageRound(size_t bytes) {
    return (bytes + kPage - 1) & ~(kPage - 1);
}

void Unmap(const Kept& kept) {
    if (kept.pBlock) {
        ::munmap(kept.pBlock, kept.uiBytes);
    }
}

// The kept block for a request of `bytes` (zero-filled when asked), or
// nullptr when there is none or it cannot grow. A block at least as long is
// handed out whole; a shorter one grows, the kernel adding fresh pages
// behind the old ones.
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
    const size_t had = kept.uiBytes;
    const size_t want = PageRound(bytes);
    void* block = kept.pBlock;
    size_t mapped = had;
    if (want > had) {
        block = ::mremap(block, had, want, MREMAP_MAYMOVE);
        if (block == MAP_FAILED) {
            ::munmap(kept.pBlock, had);
            return nullptr;
        }
        AdviseHuge(block, want);
        mapped = want;
    }
    if (mapped > want) {
        std::lock_guard<std::mutex> lock(g_keptMutex);
        g_roomy.emplace_back(block, mapped);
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
    AdviseHuge(block, bytes);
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
        size_t mapped = PageRound(bytes);
        for (auto it = g_roomy.begin(); it != g_roomy.end(); ++it) {
            if (it->first == block) {
                mapped = it->second;
                g_roomy.erase(it);
                break;
            }
        }
        dropped = g_kept;
        g_kept = {block, mapped, std::chrono::steady_clock::now()};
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
        AdviseHuge(reinterpret_cast<void*>(start), end - start);
    }
}

size_t XH_LargeBlockBytes() {
    return g_uiMappedBytes.load(std::memory_order_relaxed);
}
