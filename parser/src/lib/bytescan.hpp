#pragma once
// Byte masks over 64 bytes at a time, from one source: wasm simd128 in the module, SSE2 or AVX2
// natively (whichever the build targets), plain bytes elsewhere. Bit i of a mask stands for byte i.
// Loads never reach past the given end: a short tail is copied into a zeroed block first, and a
// zero byte is in no class used here.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#elif defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qp::bytescan {

namespace detail {
#if defined(__wasm_simd128__)
constexpr int kWidth = 16;
template <char... Cs>
inline uint64_t part(const char* p) {
    const v128_t v = wasm_v128_load(p);
    return wasm_i8x16_bitmask((wasm_i8x16_eq(v, wasm_i8x16_splat(Cs)) | ...));
}
#elif defined(__AVX2__)
constexpr int kWidth = 32;
template <char... Cs>
inline uint64_t part(const char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i m = _mm256_setzero_si256();
    ((m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(Cs)))), ...);
    return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}
#elif defined(__SSE2__)
constexpr int kWidth = 16;
template <char... Cs>
inline uint64_t part(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i m = _mm_setzero_si128();
    ((m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(Cs)))), ...);
    return static_cast<uint16_t>(_mm_movemask_epi8(m));
}
#else
constexpr int kWidth = 8;
template <char... Cs>
inline uint64_t part(const char* p) {
    uint64_t m = 0;
    for (int i = 0; i < 8; ++i) m |= uint64_t(((p[i] == Cs) || ...)) << i;
    return m;
}
#endif

template <char... Cs>
inline uint64_t full(const char* p) {
    uint64_t m = 0;
    for (int k = 0; k < 64 / kWidth; ++k) m |= part<Cs...>(p + k * kWidth) << (k * kWidth);
    return m;
}
}  // namespace detail

// Bits for the 64 bytes from p that equal one of Cs; all 64 must be readable.
template <char... Cs>
inline uint64_t mask_full(const char* p) {
    return detail::full<Cs...>(p);
}

// Bits for the bytes among the 64 from p (and before `end`) that equal one of Cs.
template <char... Cs>
inline uint64_t mask(const char* p, const char* end) {
    if (end - p >= 64) return detail::full<Cs...>(p);
    alignas(16) char tail[64] = {};
    if (end > p) std::memcpy(tail, p, static_cast<size_t>(end - p));
    return detail::full<Cs...>(tail);
}

// As mask, for bytes that lie in memory readable up to `limit` (null: only up to `end`): a block
// that fits before `limit` is read whole and the bits past `end` are dropped, with no copy.
template <char... Cs>
inline uint64_t mask_in(const char* p, const char* end, const char* limit) {
    if (reinterpret_cast<uintptr_t>(limit) < reinterpret_cast<uintptr_t>(p) + 64) return mask<Cs...>(p, end);
    const uint64_t m = detail::full<Cs...>(p);
    return end - p >= 64 ? m : m & ((uint64_t(1) << (end - p)) - 1);
}

inline int lowest(uint64_t m) { return __builtin_ctzll(m); }
inline int ones(uint64_t m) {
#if defined(__POPCNT__) || defined(__wasm__)
    return __builtin_popcountll(m);
#else
    // without the instruction the builtin is a library call; masks here hold few bits
    int n = 0;
    for (; m; m &= m - 1) ++n;
    return n;
#endif
}

}  // namespace qp::bytescan
