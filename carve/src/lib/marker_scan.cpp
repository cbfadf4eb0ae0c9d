/*
 * Finds the first possible marker text in a byte range and counts the line feeds before it, so the
 * carver can copy everything ahead of that line in bulk. On x86-64 a vector body flags candidates
 * in 64-byte blocks and confirms them in position order with is_marker_text. scan_tail finishes
 * the last bytes. The AVX2 or SSE2 width is chosen from a flag computed once by has_wide_kernel.
 * On other targets scan_tail alone scans byte by byte.
 */
#include "marker_scan.hpp"

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quellmir::carve {
namespace {

// Every marker name holds one of these; a line without them cannot change the carver's state.
constexpr std::string_view kEncounter = "ENCOUNTER_";
constexpr std::string_view kChallenge = "CHALLENGE_MODE_";
constexpr std::string_view kVersion = "COMBAT_LOG_VERSION";
// The farthest byte the filter reads past a candidate is at offset 17, the 'N' of
// COMBAT_LOG_VERSION.
constexpr std::size_t kReach = kVersion.size() - 1; // bytes looked at beyond a candidate's first byte

// The length test comes first, so memcmp never reads past end; a text that would run past end does
// not match.
bool starts_with(const char* at, const char* end, std::string_view text) {
    return static_cast<std::size_t>(end - at) >= text.size() && std::memcmp(at, text.data(), text.size()) == 0;
}

// at must lie before end; its first byte chooses which texts are compared.
bool is_marker_text(const char* at, const char* end) {
    if (*at == 'E') return starts_with(at, end, kEncounter);
    return starts_with(at, end, kChallenge) || starts_with(at, end, kVersion);
}

// count carries the line feeds of blocks already scanned. With no marker, the function returns end
// with every line feed counted.
const char* scan_tail(const char* q, const char* end, std::uint64_t count, std::uint64_t* line_feeds) {
    for (; q < end; ++q) {
        if (*q == '\n') {
            ++count;
        } else if ((*q == 'E' || *q == 'C') && is_marker_text(q, end)) {
            break;
        }
    }
    *line_feeds = count;
    return q;
}

} // namespace

#if defined(__x86_64__)
// Candidates by three bytes each ("EN" + '_' at 9, "CH" + '_' at 14, "CO" + 'N' at 17): upper-case
// pairs that hex GUIDs never hold, so almost only real markers reach the full comparison.
// One body for both widths; the AVX2 copy also gets the popcount instruction.
#define QUELLMIR_SCAN_BODY(VEC, LOAD, EQ, AND, OR, MASK, W)                                                  \
    std::uint64_t count = 0;                                                                               \
    const char* q = p;                                                                                     \
    while (static_cast<std::size_t>(end - q) >= 64 + kReach) {                                             \
        std::uint64_t lf = 0, cand = 0;                                                                    \
        for (int k = 0; k < 64 / W; ++k) {                                                                 \
            const char* b = q + W * k;                                                                     \
            const VEC v0 = LOAD(b), v1 = LOAD(b + 1);                                                      \
            const VEC enc = AND(AND(EQ(v0, 'E'), EQ(v1, 'N')), EQ(LOAD(b + 9), '_'));                      \
            const VEC cha = AND(EQ(v1, 'H'), EQ(LOAD(b + 14), '_'));                                       \
            const VEC com = AND(EQ(v1, 'O'), EQ(LOAD(b + 17), 'N'));                                       \
            const VEC c = OR(enc, AND(EQ(v0, 'C'), OR(cha, com)));                                         \
            cand |= MASK(c) << (W * k);                                                                    \
            lf |= MASK(EQ(v0, '\n')) << (W * k);                                                           \
        }                                                                                                  \
        for (; cand; cand &= cand - 1) {                                                                   \
            const int i = __builtin_ctzll(cand);                                                           \
            if (is_marker_text(q + i, end)) {                                                              \
                *line_feeds =                                                                              \
                    count + static_cast<std::uint64_t>(__builtin_popcountll(lf & ((std::uint64_t{1} << i) - 1))); \
                return q + i;                                                                              \
            }                                                                                              \
        }                                                                                                  \
        count += static_cast<std::uint64_t>(__builtin_popcountll(lf));                                     \
        q += 64;                                                                                           \
    }                                                                                                      \
    return scan_tail(q, end, count, line_feeds);

namespace {

// The loop keeps 64 + kReach bytes ahead, so the last load of a block, at b + 17 with b = q + 48,
// ends at q + 80. Bit i of each 64-bit mask stands for byte q + i. Candidates are tried lowest bit
// first, so the earliest confirmed marker wins. The line feeds below its bit are added to the
// running count.
const char* find_sse2(const char* p, const char* end, std::uint64_t* line_feeds) {
#define LOAD(a) _mm_loadu_si128(reinterpret_cast<const __m128i*>(a))
#define EQ(v, ch) _mm_cmpeq_epi8(v, _mm_set1_epi8(ch))
// The 16-bit movemask is zero-extended before the shift into the 64-bit mask.
#define MASK(v) static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(v)))
    QUELLMIR_SCAN_BODY(__m128i, LOAD, EQ, _mm_and_si128, _mm_or_si128, MASK, 16)
#undef LOAD
#undef EQ
#undef MASK
}

// Same body in two 32-byte steps per block. The target attribute enables AVX2 for this function
// alone, so it runs only after has_wide_kernel reports support.
__attribute__((target("avx2,popcnt,bmi"))) const char* find_avx2(const char* p, const char* end,
                                                                  std::uint64_t* line_feeds) {
#define LOAD(a) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))
#define EQ(v, ch) _mm256_cmpeq_epi8(v, _mm256_set1_epi8(ch))
#define MASK(v) static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)))
    QUELLMIR_SCAN_BODY(__m256i, LOAD, EQ, _mm256_and_si256, _mm256_or_si256, MASK, 32)
#undef LOAD
#undef EQ
#undef MASK
}

} // namespace

namespace detail {
bool has_wide_kernel() {
    // The static is initialised once, so the CPU is queried only on first use.
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return avx2;
}
const char* find_marker_text_baseline(const char* p, const char* end, std::uint64_t* line_feeds) {
    return find_sse2(p, end, line_feeds);
}
const char* find_marker_text_wide(const char* p, const char* end, std::uint64_t* line_feeds) {
    return find_avx2(p, end, line_feeds);
}
} // namespace detail

// Both kernels return the same position and count; only the speed differs.
const char* find_marker_text(const char* p, const char* end, std::uint64_t* line_feeds) {
    return detail::has_wide_kernel() ? find_avx2(p, end, line_feeds) : find_sse2(p, end, line_feeds);
}
#else
namespace detail {
bool has_wide_kernel() { return false; }
// Without x86-64 every entry point runs the scalar scan from a zero count.
const char* find_marker_text_baseline(const char* p, const char* end, std::uint64_t* line_feeds) {
    return scan_tail(p, end, 0, line_feeds);
}
const char* find_marker_text_wide(const char* p, const char* end, std::uint64_t* line_feeds) {
    return scan_tail(p, end, 0, line_feeds);
}
} // namespace detail

const char* find_marker_text(const char* p, const char* end, std::uint64_t* line_feeds) {
    return scan_tail(p, end, 0, line_feeds);
}
#endif

} // namespace quellmir::carve
