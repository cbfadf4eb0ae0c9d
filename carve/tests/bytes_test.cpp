#include "bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using quellmir::carve::Bytes;

namespace {

// Deterministic, position-dependent content so that a lost or shifted byte shows.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
    return s;
}

} // namespace

// Growth crosses from the heap into an own mapping and then past the first mapping's size,
// where the pages are moved rather than copied.
TEST(Bytes, GrowthKeepsEveryByte) {
    struct Case {
        const char* name;
        std::size_t piece;
        std::size_t total;
    };
    const Case cases[] = {
        {"small pieces past the heap limit", 4093, (std::size_t{5} << 20) + 17},
        {"large pieces past the first mapping", (std::size_t{3} << 20) + 1, (std::size_t{70} << 20) + 5},
        {"one piece larger than the first mapping", std::size_t{65} << 20, (std::size_t{65} << 20) + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b;
        std::string want;
        unsigned seed = 0;
        while (want.size() < c.total) {
            const std::string p = pattern(std::min(c.piece, c.total - want.size()), seed++);
            b.append(p);
            want += p;
        }
        ASSERT_EQ(b.size(), want.size());
        EXPECT_TRUE(b.view() == want);
        EXPECT_GE(b.capacity(), b.size());
    }
}

TEST(Bytes, PrependShrinkAndAppendAgain) {
    for (const std::size_t n : {std::size_t{100}, std::size_t{6} << 20}) {
        SCOPED_TRACE(n);
        Bytes b(pattern(n, 1));
        b.prepend("header\n");
        std::string want = "header\n" + pattern(n, 1);
        EXPECT_TRUE(b.view() == want);

        b.shrink_to_fit();
        EXPECT_TRUE(b.view() == want);
        // Growing after a shrink must still keep the bytes.
        const std::string more = pattern(std::size_t{5} << 20, 2);
        b.append(more);
        want += more;
        EXPECT_TRUE(b.view() == want);
    }
    Bytes empty;
    empty.shrink_to_fit();
    empty.prepend("");
    EXPECT_TRUE(empty.empty());
}

TEST(Bytes, CopyMoveAndRelease) {
    const std::string big = pattern(std::size_t{5} << 20, 3);
    Bytes a(big);
    Bytes copy(a);
    Bytes moved(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(copy.view() == big);
    EXPECT_TRUE(moved.view() == big);

    Bytes small("abc");
    small = std::move(moved); // frees the old heap block, takes the mapping
    EXPECT_TRUE(small.view() == big);
    moved = copy;
    EXPECT_TRUE(moved.view() == big);
    copy = Bytes("x");
    EXPECT_TRUE(copy.view() == "x");

    small.release();
    EXPECT_EQ(small.size(), 0u);
    small.append("again");
    EXPECT_TRUE(small.view() == "again");
}

// Freed mappings and the tails that shrinking gives back are reused by later buffers: no buffer
// may ever share bytes with another that is still alive.
TEST(Bytes, ReusedMemoryIsNeverShared) {
    const auto fill = [](Bytes& b, std::size_t n, unsigned seed) {
        for (std::size_t done = 0; done < n;) {
            const std::string p = pattern(std::min<std::size_t>(n - done, 1 << 20), seed + static_cast<unsigned>(done));
            b.append(p);
            done += p.size();
        }
    };
    const auto intact = [](const Bytes& b, std::size_t n, unsigned seed) {
        if (b.size() != n) return false;
        for (std::size_t done = 0; done < n; done += std::size_t{1} << 20) {
            const std::string p = pattern(std::min<std::size_t>(n - done, 1 << 20), seed + static_cast<unsigned>(done));
            if (b.view().substr(done, p.size()) != p) return false;
        }
        return true;
    };
    const std::size_t big = (std::size_t{70} << 20) + 3, mid = (std::size_t{30} << 20) + 1;
    Bytes a;
    fill(a, big, 1);
    a.shrink_to_fit(); // its unused tail is free for the next buffer
    Bytes b;
    fill(b, mid, 2);
    EXPECT_TRUE(intact(a, big, 1));
    EXPECT_TRUE(intact(b, mid, 2));
    {
        Bytes gone;
        fill(gone, big, 3);
    } // its mapping is kept for the next
    Bytes c;
    fill(c, big + mid, 4); // takes the kept mapping and outgrows it
    Bytes d;
    fill(d, mid, 5);
    EXPECT_TRUE(intact(a, big, 1));
    EXPECT_TRUE(intact(b, mid, 2));
    EXPECT_TRUE(intact(c, big + mid, 4));
    EXPECT_TRUE(intact(d, mid, 5));
}

namespace {

// The ways pages reach a buffer: faulted in ahead by the helper threads, by the writer in large
// steps, or only by the writes themselves when asking the kernel fails.
struct PageMode {
    const char* name;
    bool helpers_fail;
    bool populate_fails;
};
const PageMode kPageModes[] = {
    {"helpers", false, false},
    {"no helpers", true, false},
    {"helpers whose populate fails", false, true},
    {"no helpers, populate fails", true, true},
};

struct UsePageMode {
    explicit UsePageMode(const PageMode& m) {
        quellmir::carve::testing::fail_helpers(m.helpers_fail);
        quellmir::carve::testing::fail_populate(m.populate_fails);
    }
    ~UsePageMode() {
        quellmir::carve::testing::wait_helpers_idle();
        quellmir::carve::testing::fail_helpers(false);
        quellmir::carve::testing::fail_populate(false);
    }
};

} // namespace

// Many buffers grown one after another and kept, as the carver keeps runs: each larger or smaller
// than the stretch faulted in ahead, some past the first mapping (moved while pages may be coming
// in), each shrunk when done and some freed between, so that freed stretches and the spare are
// reused while helpers may still be working near them.
TEST(Bytes, BuffersKeptAcrossManyRunsKeepEveryByte) {
    const std::size_t sizes[] = {(std::size_t{3} << 20) + 1, (std::size_t{20} << 20) + 5, 4093,
                                 (std::size_t{70} << 20) + 3, (std::size_t{5} << 20) + 11};
    for (const auto& mode : kPageModes) {
        SCOPED_TRACE(mode.name);
        const UsePageMode use(mode);
        std::vector<Bytes> kept;
        std::vector<std::pair<std::size_t, unsigned>> want;
        unsigned seed = 0;
        for (const std::size_t n : sizes) {
            Bytes b;
            for (std::size_t done = 0; done < n;) {
                // pieces of uneven size, so that the writer crosses every step at a different offset
                const std::string p = pattern(std::min<std::size_t>(n - done, (1 << 20) + 13), seed + static_cast<unsigned>(done));
                b.append(p);
                done += p.size();
            }
            ASSERT_EQ(b.size(), n);
            b.shrink_to_fit();
            if (seed % 3 == 1) {
                Bytes dropped(std::move(b)); // freed at once, its memory kept for the next buffer
            } else {
                kept.push_back(std::move(b));
                want.emplace_back(n, seed);
            }
            ++seed;
        }
        ASSERT_EQ(kept.size(), want.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const auto [n, s] = want[i];
            ASSERT_EQ(kept[i].size(), n);
            bool same = true;
            for (std::size_t done = 0; same && done < n; done += (1 << 20) + 13) {
                const std::string p = pattern(std::min<std::size_t>(n - done, (1 << 20) + 13), s + static_cast<unsigned>(done));
                same = kept[i].view().substr(done, p.size()) == p;
            }
            EXPECT_TRUE(same) << "buffer " << i << " of " << n << " bytes";
        }
    }
}
