#pragma once
// Small text rules shared by the reader: number grammars, Unicode white space and
// lower/upper case. No locale, no libc conversions (the wasm module has neither).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../../lib/inline.hpp"

namespace qp::text {

// An optional "-" and one or more ASCII digits that fit a signed 64-bit integer.
bool parse_int(std::string_view s, int64_t* out);
// One or more hex digits (either case) that fit a signed 64-bit integer.
bool parse_hex_digits(std::string_view s, int64_t* out);
// An optional "0x"/"0X" and hex digits.
bool parse_hexflags(std::string_view s, int64_t* out);
// "0x"/"0X" and hex digits, or an optional "-" and decimal digits.
bool parse_school(std::string_view s, int64_t* out);
// "1"/"true" or "0"/"false" in any letter case.
bool parse_bool(std::string_view s, bool* out);
// A decimal number (sign, digits, fraction, exponent) with a finite value, rounded
// correctly to the nearest double.
bool parse_float(std::string_view s, double* out);

// The same answers for the common shapes of log fields, reading whole words. Memory up to `end`
// (at least the text's own end) may be read. Each falls back to the full reader above for
// anything else, so only speed differs.
bool read_int(const char* p, size_t n, const char* end, int64_t* out);
bool read_school(const char* p, size_t n, const char* end, int64_t* out);
bool read_hexflags(const char* p, size_t n, const char* end, int64_t* out);
bool read_float(const char* p, size_t n, const char* end, double* out);

// Length of the Unicode white-space character at the start (0 when none).
size_t white_space_prefix(const char* p, size_t n);
// Length of the Unicode white-space character that ends the text (0 when none).
size_t white_space_suffix(const char* p, size_t n);
std::string_view trim_white_space(std::string_view s);

// Simple case mapping of one code point; covers Latin, Greek, Cyrillic, Armenian and
// fullwidth Latin letters, which is every script a log key could plausibly use.
uint32_t to_lower(uint32_t cp);
uint32_t to_upper(uint32_t cp);
// Decodes one UTF-8 character; invalid bytes decode as themselves, one byte long.
uint32_t decode_utf8(const char* p, size_t n, size_t* len);
// Appends the UTF-8 form of `cp` to out (at most 4 bytes); returns the length written.
size_t encode_utf8(uint32_t cp, char* out);
// Length of the UTF-8 character that ends the text (1 for stray bytes).
size_t last_char_length(const char* p, size_t n);
size_t first_char_length(const char* p, size_t n);

namespace detail {
inline uint64_t load_word(const char* p) {
    uint64_t w;
    __builtin_memcpy(&w, p, 8);
    return w;
}

// The first n (1-8) bytes of w (first byte lowest), when all are ASCII digits, as their value.
inline bool eight_digits(uint64_t w, size_t n, uint64_t* out) {
    constexpr uint64_t kZeros = 0x3030303030303030ull, kHigh = 0xF0F0F0F0F0F0F0F0ull;
    // the digits moved to the top, '0's before them
    const unsigned shift = static_cast<unsigned>(8 - n) * 8;
    if (shift) w = (w << shift) | (kZeros >> (64 - shift));
    if ((w & kHigh) != kZeros || ((w + 0x0606060606060606ull) & kHigh) != kZeros) return false;
    w -= kZeros;
    w = w * 10 + (w >> 8);
    w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    *out = static_cast<uint32_t>(w);
    return true;
}

// 1-16 digits; reads 8 bytes from p.
inline QP_WASM_INLINE bool digits_quick(const char* p, size_t n, uint64_t* out) {
    if (n <= 8) return eight_digits(load_word(p), n, out);
    uint64_t hi, lo;
    if (!eight_digits(load_word(p), n - 8, &hi) || !eight_digits(load_word(p + n - 8), 8, &lo)) return false;
    *out = hi * 100000000u + lo;
    return true;
}

inline QP_WASM_INLINE bool int_quick(const char* p, size_t n, const char* end, int64_t* out) {
    const bool neg = n && p[0] == '-';
    p += neg;
    n -= neg;
    if (n == 1) {
        // one digit: the commonest shape ("0")
        const unsigned d = static_cast<unsigned char>(p[0]) - '0';
        if (d > 9) return false;
        *out = neg ? -static_cast<int64_t>(d) : static_cast<int64_t>(d);
        return true;
    }
    uint64_t v;
    if (n == 0 || n > 16 || reinterpret_cast<uintptr_t>(p) + 8 > reinterpret_cast<uintptr_t>(end) ||
        !digits_quick(p, n, &v))
        return false;
    *out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

// 1-8 hex digits of either case in one word read from p (8 bytes readable).
inline bool hex_word(uint64_t w, size_t n, uint64_t* out) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    // the digits moved to the top, '0's before them
    const unsigned shift = static_cast<unsigned>(8 - n) * 8;
    if (shift) w = (w << shift) | (0x3030303030303030ull >> (64 - shift));
    if (w & kHigh) return false;
    // per byte, the high bit says "in range": '0'-'9', or 'a'-'f' once lowered
    const uint64_t lower = w | 0x2020202020202020ull;
    const uint64_t digit = (w + (0x80 - '0') * kOnes) & ~(w + (0x7F - '9') * kOnes);
    const uint64_t letter = (lower + (0x80 - 'a') * kOnes) & ~(lower + (0x7F - 'f') * kOnes);
    if (((digit | letter) & kHigh) != kHigh) return false;
    // a digit's value is its low nibble; a letter's is its low nibble + 9
    uint64_t v = (w & 0x0F0F0F0F0F0F0F0Full) + ((letter & kHigh) >> 7) * 9;
    // first byte most significant: pairs, then quads, then the whole word
    v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = ((v << 8) | (v >> 16)) & 0x0000FFFF0000FFFFull;
    v = ((v << 16) | (v >> 32)) & 0x00000000FFFFFFFFull;
    *out = v;
    return true;
}

inline bool hex_quick(const char* p, size_t n, const char* end, int64_t* out) {
    if (n >= 1 && n <= 8 && reinterpret_cast<uintptr_t>(p) + 8 <= reinterpret_cast<uintptr_t>(end)) {
        uint64_t v;
        if (!hex_word(load_word(p), n, &v)) return false;
        *out = static_cast<int64_t>(v);
        return true;
    }
    // up to 15 digits cannot overflow
    if (n == 0 || n > 15) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = static_cast<unsigned char>(p[i]);
        unsigned d = c - '0';
        if (d > 9) {
            d = (c | 0x20) - 'a';
            if (d > 5) return false;
            d += 10;
        }
        v = (v << 4) | d;
    }
    *out = static_cast<int64_t>(v);
    return true;
}

inline int lowest_bit(uint64_t m) { return __builtin_ctzll(m); }

inline bool has_hex_prefix(const char* p, size_t n) { return n >= 2 && p[0] == '0' && (p[1] | 0x20) == 'x'; }
}  // namespace detail

inline bool read_int(const char* p, size_t n, const char* end, int64_t* out) {
    return detail::int_quick(p, n, end, out) || parse_int({p, n}, out);
}

inline bool read_hexflags(const char* p, size_t n, const char* end, int64_t* out) {
    const size_t skip = detail::has_hex_prefix(p, n) ? 2 : 0;
    return detail::hex_quick(p + skip, n - skip, end, out) || parse_hexflags({p, n}, out);
}

inline QP_WASM_INLINE bool read_school(const char* p, size_t n, const char* end, int64_t* out) {
    if (detail::has_hex_prefix(p, n)) return detail::hex_quick(p + 2, n - 2, end, out) || parse_school({p, n}, out);
    return detail::int_quick(p, n, end, out) || parse_school({p, n}, out);
}

namespace detail {
// read_float past its one-word form
bool read_float_rest(const char* p, size_t n, double* out);
}  // namespace detail

// An optional "-", digits, and an optional "." with digits after it: 15 digits at most, so the
// value is the digits' integer over a power of ten, both exact.
inline QP_WASM_INLINE bool read_float(const char* p, size_t n, const char* end, double* out) {
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
    const bool neg = n && p[0] == '-';
    const size_t m = n - neg;
    if (m >= 1 && m <= 8 && reinterpret_cast<uintptr_t>(p) + neg + 8 <= reinterpret_cast<uintptr_t>(end)) {
        // one word: find the dot, close the gap it leaves, read the digits at once
        const uint64_t w = detail::load_word(p + neg);
        const uint64_t x = w ^ 0x2E2E2E2E2E2E2E2Eull;
        uint64_t dots = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
        if (m < 8) dots &= (uint64_t(1) << (m * 8)) - 1;
        uint64_t digits = w;
        size_t count = m, frac = 0;
        bool shape = true;
        if (dots) {
            const unsigned d = static_cast<unsigned>(detail::lowest_bit(dots)) / 8;  // bytes before the dot
            const uint64_t below = (uint64_t(1) << (d * 8)) - 1;                    // d < 8
            digits = (w & below) | ((w >> 8) & ~below);
            count = m - 1;
            frac = m - 1 - d;
            shape = d >= 1 && frac >= 1;
        }
        uint64_t v;
        if (shape && detail::eight_digits(digits, count, &v)) {
            const double y = static_cast<double>(v) / kTens[frac];
            *out = neg ? -y : y;
            return true;
        }
    }
    return detail::read_float_rest(p, n, out);
}

}  // namespace qp::text
