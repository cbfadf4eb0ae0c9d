/*
 * Checks and decodes UTF-8 under the strict well-formed byte ranges, and parses signed decimals.
 * utf8_seq measures one sequence at a position; utf8_lossy, is_valid_utf8 and trim_unicode_space
 * walk text with it, the last also decoding each code point with decode_at to test it against a
 * whitespace set. parse_i64 stands apart: it accepts only an optional sign and digits, rejecting
 * overflow.
 */
#include "carve_text.hpp"

#include <limits>

namespace quellmir::carve {
namespace {

// Length of the well-formed sequence starting at s[i], or 0 with `bad` set to the
// length of the maximal invalid subpart (at least 1).
std::size_t utf8_seq(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = at(i);
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    // Second-byte bounds are narrowed below for E0, ED, F0 and F4 to exclude overlong forms,
    // surrogates and code points above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // Running out of input after k bytes makes those k bytes the invalid subpart, e.g. a
        // trailing E2 82 gives bad 2.
        if (i + k >= s.size()) { bad = k; return 0; }
        const unsigned char b = at(i + k);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) { bad = k; return 0; }
    }
    return need + 1;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    if (n == 1) return at(i);
    // The lead byte keeps 7 - n payload bits: C3 A9 gives (0xC3 & 0x1F) << 6 | 0x29 = U+00E9.
    char32_t c = at(i) & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (at(i + k) & 0x3F);
    return c;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

} // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        const std::size_t n = utf8_seq(bytes, i, bad);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            // Skipping the whole maximal subpart yields one U+FFFD per subpart: E0 80 gives two,
            // since 80 is outside E0's A0..BF range and then stands alone.
            i += bad;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        const std::size_t n = utf8_seq(bytes, i, bad);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t bad = 0;
    while (!text.empty()) {
        const std::size_t n = utf8_seq(text, 0, bad);
        // Trimming stops at an invalid byte, which is kept.
        if (!n || !is_white_space(decode_at(text, 0, n))) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the start of the last code point.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const std::size_t n = utf8_seq(text, start, bad);
        // The last sequence must end exactly at the text's end, so a truncated or invalid tail
        // stops trimming; a trailing E3 80 80 decodes to U+3000 and is removed.
        if (n != text.size() - start || !is_white_space(decode_at(text, start, n))) break;
        text.remove_suffix(n);
    }
    return text;
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number so that the int64 minimum fits.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const int d = ch - '0';
        // Keeps value * 10 - d at or above the minimum; division truncating toward zero gives
        // exactly that bound.
        if (value < (min + d) / 10) return std::nullopt;
        value = value * 10 - d;
    }
    if (!negative) {
        // A magnitude of 9223372036854775808 fits only as a negative, so without a minus sign it
        // is out of range.
        if (value == min) return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace quellmir::carve
