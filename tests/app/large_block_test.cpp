// The largest blocks: the block freed last comes back for the next request,
// resized to it and zero-filled, and goes back to the system when trimmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/large_block.h"

namespace {

// The length of the mapping that starts at `block`, from /proc/self/maps;
// 0 when no mapping starts there.
size_t MappingLength(const void* block) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto start = reinterpret_cast<uintptr_t>(block);
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        uintptr_t from = 0;
        uintptr_t to = 0;
        char dash = 0;
        fields >> std::hex >> from >> dash >> to;
        if (from == start) {
            return to - from;
        }
    }
    return 0;
}

size_t PageRound(size_t bytes) {
    return (bytes + 4095) & ~size_t{4095};
}

}  // namespace

TEST(LargeBlock, TheBlockFreedLastServesTheNextRequestZeroFilled) {
    XH_TrimLargeBlocks();
    const struct {
        size_t first;
        size_t second;
        bool zeroed;
    } cases[] = {
        {8u << 20, 8u << 20, true},           // the same size
        {12u << 20, (5u << 20) + 123, true},  // smaller: it serves, whole
        {5u << 20, (12u << 20) + 77, true},   // larger: it grows
        {8u << 20, 8u << 20, false},          // for a caller that writes it all
    };
    for (const auto& c : cases) {
        auto* first = static_cast<uint8_t*>(XH_AllocLargeBlock(c.first));
        ASSERT_NE(first, nullptr);
        std::memset(first, 0xAB, c.first);
        XH_FreeLargeBlock(first, c.first);

        auto* second = static_cast<uint8_t*>(XH_AllocLargeBlock(c.second, c.zeroed));
        ASSERT_NE(second, nullptr);
        if (c.second <= c.first) {
            EXPECT_EQ(second, first) << c.first << " -> " << c.second;
        }
        // Adjacent mappings of the same kind may merge in the listing, so
        // the block's own mapping is at least its rounded size.
        EXPECT_GE(MappingLength(second), PageRound(c.second)) << c.first << " -> " << c.second;
        if (c.zeroed) {
            EXPECT_TRUE(std::all_of(second, second + c.second, [](uint8_t b) { return b == 0; }))
                << c.first << " -> " << c.second;
        }
        std::memset(second, 0xCD, c.second);  // every byte is writable
        XH_FreeLargeBlock(second, c.second);
    }
    XH_TrimLargeBlocks();
}

// A block that served a smaller request keeps its whole mapping, so the next
// taller request takes it where it is, with no fresh pages, and zero-filled
// to its end; a trim gives all of it back.
TEST(LargeBlock, ABlockKeepsItsRoomForTheNextTallerRequest) {
    XH_TrimLargeBlocks();
    constexpr size_t kTall = 12u << 20;
    constexpr size_t kShort = 5u << 20;
    auto* tall = static_cast<uint8_t*>(XH_AllocLargeBlock(kTall));
    ASSERT_NE(tall, nullptr);
    std::memset(tall, 0xAB, kTall);
    XH_FreeLargeBlock(tall, kTall);

    auto* shorter = static_cast<uint8_t*>(XH_AllocLargeBlock(kShort));
    ASSERT_EQ(shorter, tall);
    EXPECT_GE(MappingLength(shorter), kTall);
    XH_FreeLargeBlock(shorter, kShort);

    auto* again = static_cast<uint8_t*>(XH_AllocLargeBlock(kTall));
    ASSERT_EQ(again, tall);
    EXPECT_TRUE(std::all_of(again, again + kTall, [](uint8_t b) { return b == 0; }));
    XH_FreeLargeBlock(again, kTall);
    XH_TrimLargeBlocks();
    EXPECT_EQ(MappingLength(tall), 0u);
}

TEST(LargeBlock, TrimmingGivesTheKeptBlockBack) {
    void* block = XH_AllocLargeBlock(6u << 20);
    ASSERT_NE(block, nullptr);
    XH_FreeLargeBlock(block, 6u << 20);
    // Kept a moment only: a trim for blocks kept an hour leaves it.
    XH_TrimLargeBlocks(std::chrono::hours(1));
    EXPECT_NE(MappingLength(block), 0u);
    XH_TrimLargeBlocks();
    EXPECT_EQ(MappingLength(block), 0u);
}
