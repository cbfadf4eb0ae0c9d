#include <gtest/gtest.h>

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
