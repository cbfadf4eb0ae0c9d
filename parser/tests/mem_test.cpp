#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/mem.hpp"

using namespace qp;

namespace {
// A fixed arena handed out in pages, like linear memory growing.
alignas(8) unsigned char g_arena[1 << 20];
size_t g_used = 0;
constexpr size_t kPage = 65536;
uintptr_t arena_grow(size_t bytes, size_t* got) {
    size_t pages = (bytes + kPage - 1) / kPage;
    if (g_used + pages * kPage > sizeof g_arena) return 0;
    uintptr_t start = reinterpret_cast<uintptr_t>(g_arena + g_used);
    g_used += pages * kPage;
    *got = pages * kPage;
    return start;
}
struct HeapTest : ::testing::Test {
    void SetUp() override { g_used = 0; }
};
}  // namespace

TEST_F(HeapTest, AllocatesAlignedBlocksAndReusesFreedOnes) {
    Heap heap(&arena_grow);
    void* a = heap.allocate(3);
    void* b = heap.allocate(100);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
    std::memset(b, 0xAB, 100);
    heap.release(a);
    EXPECT_EQ(heap.allocate(3), a);
    EXPECT_EQ(g_used, kPage);  // nothing grew for the reuse
}

TEST_F(HeapTest, FreedNeighboursMergeSoLargeBlocksFitAgain) {
    Heap heap(&arena_grow);
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) blocks.push_back(heap.allocate(4000));
    const size_t grown = g_used;
    for (void* p : blocks) heap.release(p);
    void* big = heap.allocate(8 * 4000);
    EXPECT_EQ(big, blocks[0]);
    EXPECT_EQ(g_used, grown);
}

TEST_F(HeapTest, GrowsAcrossPagesAndFailsCleanlyWhenMemoryEnds) {
    Heap heap(&arena_grow);
    void* a = heap.allocate(3 * kPage);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_used, 4 * kPage);  // the request plus its header needs a fourth page
    EXPECT_EQ(heap.allocate(sizeof g_arena), nullptr);
    EXPECT_EQ(heap.allocate(SIZE_MAX - 4), nullptr);
    EXPECT_NE(heap.allocate(16), nullptr);  // still usable after a failure
}

TEST_F(HeapTest, ReallocateKeepsContentsAndGrowsInPlaceAtTheTop) {
    Heap heap(&arena_grow);
    auto* p = static_cast<unsigned char*>(heap.allocate(1000));
    for (int i = 0; i < 1000; ++i) p[i] = static_cast<unsigned char>(i);
    auto* q = static_cast<unsigned char*>(heap.reallocate(p, 200000));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q, p);  // the only block: it extends into the new pages
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i));
    void* other = heap.allocate(64);
    auto* r = static_cast<unsigned char*>(heap.reallocate(other, 100000));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(heap.reallocate(q, sizeof g_arena), nullptr);
    EXPECT_EQ(q[999], static_cast<unsigned char>(999));  // a failed reallocate leaves the block alone
}

// The native store memory: heap blocks, large blocks in mappings of their own, and moves between them.
TEST(NativeMemory, ReallocateKeepsContentsAcrossHeapAndMappedBlocks) {
    constexpr size_t kMiB = size_t{1} << 20;
    struct Step {
        const char* what;
        size_t size;
    };
    // Each step resizes the block; the bytes both sizes share must survive every move.
    const Step steps[] = {
        {"small on the heap", 100},
        {"grows on the heap", 64 * 1024},
        {"heap to a mapping", 3 * kMiB + 5},
        {"grows within its huge page", 3 * kMiB + 4096},
        {"grows to a larger mapping", 9 * kMiB},
        {"shrinks within the mapping", 5 * kMiB},
        {"mapping back to the heap", 200 * 1024},
        {"to nothing but a header", 0},
    };
    auto fill = [](unsigned char* p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(i * 131 + 7);
    };
    auto same = [](const unsigned char* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != static_cast<unsigned char>(i * 131 + 7)) return false;
        return true;
    };
    auto* p = static_cast<unsigned char*>(mem::allocate(10));
    ASSERT_NE(p, nullptr);
    size_t size = 10;
    fill(p, size);
    for (const Step& s : steps) {
        p = static_cast<unsigned char*>(mem::reallocate(p, s.size));
        ASSERT_NE(p, nullptr) << s.what;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << s.what;
        EXPECT_TRUE(same(p, std::min(size, s.size))) << s.what;
        size = s.size;
        fill(p, size);
    }
    mem::release(p);
    mem::release(nullptr);
}

TEST(NativeMemory, FreedMappingsServeLaterBlocksWithFreshContents) {
    constexpr size_t kMiB = size_t{1} << 20;
    std::vector<unsigned char*> blocks;
    for (size_t n : {2 * kMiB, 6 * kMiB, 4 * kMiB}) {
        auto* p = static_cast<unsigned char*>(mem::allocate(n));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xAB, n);
        blocks.push_back(p);
    }
    for (auto* p : blocks) mem::release(p);
    // A second round of the same sizes (as a re-parse asks for) writes and reads its whole blocks.
    for (size_t n : {6 * kMiB, 2 * kMiB, 4 * kMiB, 8 * kMiB}) {
        auto* p = static_cast<unsigned char*>(mem::allocate(n));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5C, n);
        EXPECT_EQ(p[0], 0x5C);
        EXPECT_EQ(p[n - 1], 0x5C);
        mem::release(p);
    }
}

// The free block at the top is what the store's large blocks are carved from first; a free block lower
// down, or a used one at the top, does not count.
TEST_F(HeapTest, TopFreeIsTheFreeBlockEndingAtTheTop) {
    Heap heap(&arena_grow);
    EXPECT_EQ(heap.top_free(), 0u);
    void* low = heap.allocate(1000);
    void* high = heap.allocate(kPage / 2);
    ASSERT_TRUE(low && high);
    const size_t after_high = heap.top_free();
    EXPECT_GT(after_high, 0u);
    EXPECT_LT(after_high, kPage / 2);
    heap.release(low);
    EXPECT_EQ(heap.top_free(), after_high);  // the freed block below is no part of it
    void* rest = heap.allocate(after_high - 16);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(heap.top_free(), 0u);
    heap.release(rest);
    heap.release(high);
    EXPECT_EQ(heap.top_free(), g_used);  // everything merged back into one block
}
