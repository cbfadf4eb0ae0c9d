// Store sizing and memory reuse across parses: the line count that sizes the record columns,
// and a heap that grows only by what a larger request lacks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lib/core.hpp"
#include "lib/mem.hpp"
#include "wow/line/line.hpp"

using namespace qp;

namespace {
size_t records_of(const std::string& text) { return core::parse(text.data(), text.size()); }
}  // namespace

TEST(RecordLineCount, MatchesTheRecordsOfLfAndCrlfLogs) {
    const std::string line = "6/13/2026 21:30:36.406-5  SPELL_CAST_SUCCESS,Player-1,\"Ann\",0x511,0x0";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"one line, no LF", line},
        {"LF ends", line + "\n" + line + "\n"},
        {"CRLF ends", line + "\r\n" + line + "\r\n"},
        {"blank and CR-only lines", "\n\n" + line + "\r\n\r\n\r\r\n\n" + line + "\n\r"},
        {"last line without LF after CRs", line + "\n" + line + "\r\r"},
        {"one-byte lines across word edges", "a\nb\r\nc\n\nd\r\ne\nf\ng\nh\ni\n\r\nj"},
        {"CR inside a line", "a\rb\n\rc\r\n"},
        {"only line ends", "\n\r\n\r\r\n\n\n\n\n\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(count_record_lines(c.text.data(), c.text.size()), records_of(c.text));
    }
    core::reset();
}

// The count sizes columns before the read: it may fall short on odd CR runs (the columns
// then grow) but must never exceed the records, or a hostile file could reserve far too much.
// Short texts try every mix of line ends in one block; long ones with few CRs carry line ends
// across block edges, where a block with no CR and one with CRs meet.
TEST(RecordLineCount, NeverAboveTheRecordCountOnRandomLineEnds) {
    const struct {
        const char* name;
        size_t max_len;
        std::string alphabet;
    } cases[] = {
        {"short, every end", 40, {'a', ',', '\r', '\n', '\n'}},
        {"long, rare CRs", 400, std::string(12, 'a') + std::string(6, '\n') + "\r"},
    };
    std::mt19937 rng(20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3000; ++round) {
            std::string text(rng() % c.max_len, ' ');
            for (char& ch : text) ch = c.alphabet[rng() % c.alphabet.size()];
            const size_t counted = count_record_lines(text.data(), text.size());
            const size_t records = records_of(text);
            ASSERT_LE(counted, records) << testing::PrintToString(text);
            if (text.find("\r\r") == std::string::npos) ASSERT_EQ(counted, records) << testing::PrintToString(text);
        }
    }
    core::reset();
}

namespace {
alignas(8) unsigned char g_pages[4 << 20];
size_t g_grown = 0;
size_t g_gap = 0;  // pages skipped before the next region, as if someone else grew the memory
constexpr size_t kPage = 65536;
uintptr_t pages_grow(size_t bytes, size_t* got) {
    const size_t pages = (bytes + kPage - 1) / kPage;
    g_grown += g_gap;
    g_gap = 0;
    if (g_grown + pages * kPage > sizeof g_pages) return 0;
    const uintptr_t start = reinterpret_cast<uintptr_t>(g_pages + g_grown);
    g_grown += pages * kPage;
    *got = pages * kPage;
    return start;
}
}  // namespace

TEST(HeapReuse, ALargerStoreAfterAFreeGrowsOnlyByTheDifference) {
    g_grown = g_gap = 0;
    Heap heap(&pages_grow);
    // a store: many columns, freed together as reset does
    std::vector<void*> columns;
    for (int i = 0; i < 16; ++i) columns.push_back(heap.allocate(40000));
    const size_t first_peak = g_grown;
    for (void* p : columns) heap.release(p);

    // the same again fits without growing
    columns.clear();
    for (int i = 0; i < 16; ++i) columns.push_back(heap.allocate(40000));
    EXPECT_EQ(g_grown, first_peak);
    for (void* p : columns) heap.release(p);

    // one block larger than all of it: only the missing pages are added on top
    void* big = heap.allocate(first_peak + 10000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big, columns[0]);
    EXPECT_EQ(g_grown, first_peak + kPage);
    heap.release(big);
    EXPECT_EQ(heap.free_bytes(), g_grown);
}

TEST(HeapReuse, NewPagesThatDoNotFollowTheTopStillServeTheRequest) {
    g_grown = g_gap = 0;
    Heap heap(&pages_grow);
    void* a = heap.allocate(1000);
    heap.release(a);
    g_gap = kPage;  // the next region starts one page past the top
    auto* b = static_cast<unsigned char*>(heap.allocate(3 * kPage));
    ASSERT_NE(b, nullptr);
    b[0] = 1;
    b[3 * kPage - 1] = 2;  // the whole block is usable (the sanitizer checks the bounds)
    EXPECT_GE(reinterpret_cast<uintptr_t>(b), reinterpret_cast<uintptr_t>(g_pages) + 2 * kPage);
    EXPECT_NE(heap.allocate(100), nullptr);  // the free first page is still in use
}
