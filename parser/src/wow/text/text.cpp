/*
 * Holds the text rules that don't fit in the header. These are integer and hex parsers with exact
 * overflow checks, a correctly rounded decimal-to-double reader, and UTF-8 white-space tests with
 * trimming. It also has simple case mapping and UTF-8 decoding and encoding. parse_float first
 * tries the shapes where one double operation on exact operands already gives the right answer.
 * Otherwise it estimates and then steps to the correct neighbour, comparing against exact
 * midpoints built with the Big integer type in cmp_midpoint. read_float_rest is where the header's
 * one-word read_float lands, and it in turn falls back to parse_float.
 */
#include "text.hpp"

#include <cstring>

namespace qp::text {

namespace {
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Returns -1 for a non-hex byte, so callers test for a negative value rather than a range.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
}  // namespace

bool parse_int(std::string_view s, int64_t* out) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && s[i] == '-') {
        neg = true;
        ++i;
    }
    // Counts every byte after the sign, not only digits, so an empty text or a lone "-" fails
    // here, and non-digits are caught in the loops.
    const size_t digits = s.size() - i;
    if (digits == 0) return false;
    // up to 18 digits cannot overflow; checked arithmetic (128-bit helpers in wasm) only beyond
    uint64_t v = 0;
    // Fewer than 19 digits keep v below 10^18, far under 2^63, so no check is needed; a non-digit
    // wraps the unsigned subtraction above 9.
    if (digits <= 18) {
        for (; i < s.size(); ++i) {
            const unsigned d = static_cast<unsigned char>(s[i]) - '0';
            if (d > 9) return false;
            v = v * 10 + d;
        }
    } else {
        // The negative side allows one more: "-9223372036854775808" passes with limit 2^63, and 0
        // - v then yields INT64_MIN.
        const uint64_t limit = neg ? uint64_t(1) << 63 : static_cast<uint64_t>(INT64_MAX);
        for (; i < s.size(); ++i) {
            const unsigned d = static_cast<unsigned char>(s[i]) - '0';
            // Rejecting v > (limit - d) / 10 keeps v * 10 + d within limit; with v =
            // 922337203685477580, d = 8 gives (limit - 8) / 10 = 922337203685477579 < v, rejected,
            // while d = 7 passes and yields INT64_MAX.
            if (d > 9 || v > (limit - d) / 10) return false;
            v = v * 10 + d;
        }
    }
    *out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

bool parse_hex_digits(std::string_view s, int64_t* out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        int d = hex_value(c);
        if (d < 0) return false;
        // Checked before the shift, so the value never exceeds INT64_MAX: "7FFFFFFFFFFFFFFF"
        // passes, "8000000000000000" fails, and leading zeros cost nothing since v stays 0.
        if (v > (static_cast<uint64_t>(INT64_MAX) >> 4)) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    *out = static_cast<int64_t>(v);
    return true;
}

bool parse_hexflags(std::string_view s, int64_t* out) {
    // The prefix is optional, so "ff" and "0xff" both give 255; a bare "0x" leaves an empty text
    // and fails.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    return parse_hex_digits(s, out);
}

bool parse_school(std::string_view s, int64_t* out) {
    // Only the decimal form takes a sign; "0x" switches to hex digits with no fallback to decimal.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return parse_hex_digits(s.substr(2), out);
    return parse_int(s, out);
}

bool parse_bool(std::string_view s, bool* out) {
    if (s == "1") return *out = true, true;
    if (s == "0") return *out = false, true;
    // Only 4- and 5-byte texts can spell true or false; they are lowered into a local buffer since
    // the view is read-only.
    if (s.size() == 4 || s.size() == 5) {
        char low[5];
        for (size_t i = 0; i < s.size(); ++i) low[i] = ascii_lower(s[i]);
        std::string_view l(low, s.size());
        if (l == "true") return *out = true, true;
        if (l == "false") return *out = false, true;
    }
    return false;
}

// ---- decimal to double ----------------------------------------------------------------

namespace {
// Every power of ten up to 10^22 is an exact double, so one multiply or divide by these rounds
// only once.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxDigits = 768;  // enough to decide any rounding, with a sticky tail flag

// An unsigned big integer in 32-bit limbs, least significant first, with n limbs in use; zero is n
// == 0, and the top used limb stays nonzero, which cmp depends on.
struct Big {
    static constexpr int kCap = 200;
    uint32_t limb[kCap];
    int n = 0;

    void set(uint64_t v) {
        n = 0;
        while (v) {
            limb[n++] = static_cast<uint32_t>(v);
            v >>= 32;
        }
    }
    void mul_small(uint32_t f) {
        uint64_t carry = 0;
        for (int i = 0; i < n; ++i) {
            uint64_t t = static_cast<uint64_t>(limb[i]) * f + carry;
            limb[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry && n < kCap) limb[n++] = static_cast<uint32_t>(carry);
    }
    void add_small(uint32_t a) {
        uint64_t carry = a;
        for (int i = 0; i < n && carry; ++i) {
            uint64_t t = static_cast<uint64_t>(limb[i]) + carry;
            limb[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry && n < kCap) limb[n++] = static_cast<uint32_t>(carry);
    }
    // Multiplies by 10^9, the largest power of ten that fits a 32-bit factor, then by the rest: e
    // = 20 gives two steps of 10^9 and one of 100.
    void mul_pow10(int e) {
        while (e >= 9) {
            mul_small(1000000000u);
            e -= 9;
        }
        static constexpr uint32_t p[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        if (e) mul_small(p[e]);
    }
    // Shifts by the leftover bits within limbs first, carrying into a new top limb, then moves all
    // limbs up by whole words and zero-fills below.
    void shl(int bits) {
        if (n == 0 || bits <= 0) return;
        int words = bits / 32, rem = bits % 32;
        if (n + words + 1 > kCap) return;  // bounded by the range checks before
        if (rem) {
            uint32_t carry = 0;
            for (int i = 0; i < n; ++i) {
                uint32_t v = limb[i];
                limb[i] = (v << rem) | carry;
                carry = v >> (32 - rem);
            }
            if (carry) limb[n++] = carry;
        }
        if (words) {
            for (int i = n - 1; i >= 0; --i) limb[i + words] = limb[i];
            for (int i = 0; i < words; ++i) limb[i] = 0;
            n += words;
        }
    }
    // Comparing limb counts first is valid only because neither operand has leading zero limbs.
    static int cmp(const Big& a, const Big& b) {
        if (a.n != b.n) return a.n < b.n ? -1 : 1;
        for (int i = a.n - 1; i >= 0; --i)
            if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
        return 0;
    }
};

// The significand as read: M is the integer of the kept digits, and truncated records a nonzero
// digit dropped past kMaxDigits.
struct Decimal {
    const char* digits;  // significant digits, possibly with '.' in between
    size_t span;         // bytes from the first significant digit to the last kept one
    int kept = 0;
    int64_t e = 0;       // value = M * 10^e
    bool truncated = false;
};

// Compares M * 10^e with the midpoint between positive x and its successor.
int cmp_midpoint(const Decimal& d, double x) {
    // x is m * 2^k, with k = -1074 for subnormals and the hidden bit added for normals; its
    // midpoint to the successor is (2m + 1) * 2^(k-1), and negative powers of ten or two move to
    // the other side so both stay integers.
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    int exp = static_cast<int>((bits >> 52) & 0x7ff);
    uint64_t m = bits & ((uint64_t(1) << 52) - 1);
    int k;
    if (exp == 0) {
        k = -1074;
    } else {
        m |= uint64_t(1) << 52;
        k = exp - 1075;
    }
    static Big a, b;  // ~1.6 KB each; kept off the 1 MB stack's hot path
    a.n = 0;
    for (size_t i = 0; i < d.span; ++i) {
        char c = d.digits[i];
        if (c == '.') continue;
        a.mul_small(10);
        // mul_small on an empty Big does nothing, so the first digit, nonzero because leading
        // zeros were skipped, enters through set.
        if (a.n == 0) a.set(static_cast<uint64_t>(c - '0'));
        else a.add_small(static_cast<uint32_t>(c - '0'));
    }
    // For x = 0.0, m = 0 and k = -1074, so b stands for 2^-1075, half the smallest subnormal, the
    // comparison parse_float needs at the bottom.
    b.set(2 * m + 1);
    if (d.e >= 0) a.mul_pow10(static_cast<int>(d.e));
    else b.mul_pow10(static_cast<int>(-d.e));
    int p = k - 1;
    if (p >= 0) b.shl(p);
    else a.shl(-p);
    int c = Big::cmp(a, b);
    // Kept digits equal to the midpoint plus nonzero dropped digits put the true value just above
    // it.
    if (c == 0 && d.truncated) c = 1;
    return c;
}

// For a positive finite double, the bit pattern plus one is the next larger value and minus one
// the next smaller; parse_float never steps up from the largest double.
double next_up(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    ++bits;
    std::memcpy(&x, &bits, 8);
    return x;
}
double next_down(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    --bits;
    std::memcpy(&x, &bits, 8);
    return x;
}
// The low mantissa bit; ties are resolved towards the neighbour whose bit is 0.
bool odd_mantissa(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    return bits & 1;
}
constexpr double kMaxDouble = 1.7976931348623157e308;
}  // namespace

namespace detail {
bool read_float_rest(const char* p, size_t n, double* out) {
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool neg = n && p[0] == '-';
    size_t i = neg, dot = 0;
    uint64_t v = 0;
    unsigned digits = 0;
    // Quick only when 1 to 16 bytes follow the sign: digits, and at most one dot after at least
    // one digit; any other byte ends it.
    bool quick = n > i && n - i <= 16;
    for (; quick && i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(p[i]) - '0';
        if (d <= 9) {
            v = v * 10 + d;
            ++digits;
        } else if (p[i] == '.' && !dot && digits) {
            dot = i;
        } else {
            quick = false;
        }
    }
    // At most 15 digits keep v below 10^15, exact in a double, and the divisor is exact, so one
    // correctly rounded division: "12.5" gives v = 125, dot = 2, n = 4, so 125 / 10^1. A trailing
    // dot as in "5." goes to parse_float.
    if (quick && digits <= 15 && (!dot || dot + 1 < n)) {
        const double x = static_cast<double>(v) / kTens[dot ? n - dot - 1 : 0];
        *out = neg ? -x : x;
        return true;
    }
    return parse_float({p, n}, out);
}
}  // namespace detail

bool parse_float(std::string_view s, double* out) {
    size_t i = 0, n = s.size();
    bool neg = false;
    // A leading '+' is accepted here, though the header's quick paths send it on to this function.
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    Decimal d;
    uint64_t w = 0;
    int w_digits = 0;
    int64_t scale = 0;
    bool any_digit = false, in_frac = false;
    const char* first_sig = nullptr;
    const char* last_kept = nullptr;
    for (; i < n; ++i) {
        char c = s[i];
        if (c == '.') {
            if (in_frac) return false;
            in_frac = true;
            continue;
        }
        if (!is_digit(c)) break;
        any_digit = true;
        // Leading zeros are not kept, but those after the dot still lower scale: "0.005" ends with
        // M = 5, scale = -3.
        if (!first_sig && c == '0') {
            if (in_frac) --scale;
            continue;
        }
        if (!first_sig) first_sig = s.data() + i;
        // Past 768 kept digits the rest only set truncated and, before the dot, raise scale; w
        // holds just the first 19 kept digits.
        if (d.kept < kMaxDigits) {
            ++d.kept;
            last_kept = s.data() + i;
            if (w_digits < 19) {
                w = w * 10 + static_cast<uint64_t>(c - '0');
                ++w_digits;
            }
            if (in_frac) --scale;
        } else {
            d.truncated |= c != '0';
            if (!in_frac) ++scale;
        }
    }
    if (!any_digit) return false;
    int64_t exp = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
        if (i == n) return false;
        for (; i < n; ++i) {
            if (!is_digit(s[i])) return false;
            // Accumulation stops near 10^8, so huge exponents can't overflow; they fall far
            // outside the range checks below anyway.
            if (exp < 100000000) exp = exp * 10 + (s[i] - '0');
        }
        if (eneg) exp = -exp;
    }
    if (i != n) return false;
    const double sign = neg ? -1.0 : 1.0;
    // All digits zero: a zero carrying the sign, whatever the exponent.
    if (!first_sig) {
        *out = sign * 0.0;
        return true;
    }
    d.e = scale + exp;
    if (d.kept + d.e > 310) return false;  // beyond the largest double: not finite
    // M < 10^kept, so the value is below 10^-324, under half the smallest subnormal, and rounds to
    // zero.
    if (d.kept + d.e <= -324) {
        *out = sign * 0.0;
        return true;
    }
    if (!d.truncated && d.kept <= 15) {
        double v = static_cast<double>(w);
        if (d.e >= 0 && d.e <= 22) {
            *out = sign * (v * kPow10[d.e]);
            return true;
        }
        if (d.e < 0 && d.e >= -22) {
            *out = sign * (v / kPow10[-d.e]);
            return true;
        }
        // Pushes part of the exponent into an exact product: "1e30" has kept 1 and e 30, so 1 *
        // 10^8 stays exact below 10^15, and the single multiply by 1e22 rounds once.
        if (d.e > 22 && d.e <= 22 + 15 - d.kept) {
            *out = sign * (v * kPow10[d.e - 22] * 1e22);
            return true;
        }
    }
    // Slow path: estimate, then step to the correctly rounded neighbour with exact arithmetic.
    d.digits = first_sig;
    d.span = static_cast<size_t>(last_kept - first_sig) + 1;
    // w lacks kept digits beyond the 19th, so their count moves into the exponent: 25 kept digits
    // with e = -30 give w * 10^-24.
    int64_t e2 = d.e + (d.kept - w_digits);
    double x = static_cast<double>(w);
    while (e2 > 0 && x <= kMaxDouble) {
        int step = e2 > 22 ? 22 : static_cast<int>(e2);
        x *= kPow10[step];
        e2 -= step;
    }
    while (e2 < 0 && x > 0) {
        int step = e2 < -22 ? 22 : static_cast<int>(-e2);
        x /= kPow10[step];
        e2 += step;
    }
    // The estimate can overflow or reach zero; clamping starts the stepping from a finite positive
    // double.
    if (!(x <= kMaxDouble)) x = kMaxDouble;
    if (x <= 0) x = 4.9406564584124654e-324;
    // Each round moves x one step toward the value by testing the midpoints above and below it,
    // and stops once the value lies between them; the guard caps the number of rounds.
    for (int guard = 0; guard < 4096; ++guard) {
        int c = cmp_midpoint(d, x);
        if (c > 0 || (c == 0 && odd_mantissa(x))) {
            if (x == kMaxDouble) return false;  // rounds to infinity
            x = next_up(x);
            continue;
        }
        double below = next_down(x);
        if (below > 0) {
            int c2 = cmp_midpoint(d, below);
            // A tie with the lower midpoint moves down only when x is odd, so exact halves settle
            // on the even neighbour.
            if (c2 < 0 || (c2 == 0 && odd_mantissa(x))) {
                x = below;
                continue;
            }
        } else {
            // x is the smallest subnormal: compare with half of it
            int c2 = cmp_midpoint(d, 0.0);
            if (c2 < 0 || (c2 == 0 && odd_mantissa(x))) {
                x = 0.0;
                break;
            }
        }
        break;
    }
    *out = sign * x;
    return true;
}

// ---- white space and case --------------------------------------------------------------

size_t white_space_prefix(const char* p, size_t n) {
    if (n == 0) return 0;
    unsigned char c = static_cast<unsigned char>(p[0]);
    // ASCII space and the control range 0x09 to 0x0D are one byte; other ASCII, continuation bytes
    // and overlong leads below 0xC2 never start a match.
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c < 0xC2) return 0;
    unsigned char c1 = n > 1 ? static_cast<unsigned char>(p[1]) : 0;
    if (c == 0xC2) return (c1 == 0x85 || c1 == 0xA0) ? 2 : 0;
    // The three-byte forms need three bytes present; shorter texts return 0 for them.
    if (n < 3) return 0;
    unsigned char c2 = static_cast<unsigned char>(p[2]);
    if (c == 0xE1) return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;
    if (c == 0xE2) {
        if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) return 3;
        if (c1 == 0x81 && c2 == 0x9F) return 3;
        return 0;
    }
    if (c == 0xE3) return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;
    return 0;
}

size_t white_space_suffix(const char* p, size_t n) {
    if (n == 0) return 0;
    unsigned char c = static_cast<unsigned char>(p[n - 1]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c < 0x80) return 0;
    // A non-ASCII last byte: the last 2, then last 3 bytes are tested as one white-space
    // character, accepted only if the match covers exactly them.
    if (n >= 2 && white_space_prefix(p + n - 2, 2) == 2) return 2;
    if (n >= 3 && white_space_prefix(p + n - 3, 3) == 3) return 3;
    return 0;
}

std::string_view trim_white_space(std::string_view s) {
    const char* p = s.data();
    size_t n = s.size();
    // Strips repeatedly from each end; text made only of white space becomes an empty view.
    while (size_t k = white_space_prefix(p, n)) {
        p += k;
        n -= k;
    }
    while (size_t k = white_space_suffix(p, n)) n -= k;
    return {p, n};
}

uint32_t to_lower(uint32_t c) {
    // Blocks with a fixed distance between cases add a constant, and ranges where upper and lower
    // alternate decide by parity. A few single code points are mapped on their own, and anything
    // else is returned unchanged.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130) return 0x69;
        if (c == 0x178) return 0xFF;
        bool even_upper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (even_upper && c % 2 == 0 && c != 0x130) return c + 1;
        if (odd_upper && c % 2 == 1) return c + 1;
        return c;
    }
    if (c >= 0x370 && c <= 0x3FF) {
        if (c == 0x386) return 0x3AC;
        if (c >= 0x388 && c <= 0x38A) return c + 37;
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return c + 63;
        if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 32;
        return c;
    }
    if (c >= 0x400 && c <= 0x52F) {
        if (c <= 0x40F) return c + 80;
        if (c <= 0x42F) return c + 32;
        if (c == 0x4C0) return 0x4CF;
        if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) && c % 2 == 0)
            return c + 1;
        if (c >= 0x4C1 && c <= 0x4CE && c % 2 == 1) return c + 1;
        return c;
    }
    if (c >= 0x531 && c <= 0x556) return c + 48;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
    return c;
}

// Mirrors to_lower, but a few inputs map into other ranges, so to_lower(to_upper(c)) need not give
// c: 0x131 becomes 'I', which lowers to 'i'.
uint32_t to_upper(uint32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x131) return 0x49;
        if (c == 0x17F) return 0x53;
        bool even_upper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (even_upper && c % 2 == 1 && c != 0x131) return c - 1;
        if (odd_upper && c % 2 == 0) return c - 1;
        return c;
    }
    if (c >= 0x370 && c <= 0x3FF) {
        if (c == 0x3AC) return 0x386;
        if (c >= 0x3AD && c <= 0x3AF) return c - 37;
        if (c == 0x3CC) return 0x38C;
        if (c == 0x3CD || c == 0x3CE) return c - 63;
        if (c == 0x3C2) return 0x3A3;
        if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 32;
        return c;
    }
    if (c >= 0x400 && c <= 0x52F) {
        if (c >= 0x450 && c <= 0x45F) return c - 80;
        if (c >= 0x430 && c <= 0x44F) return c - 32;
        if (c == 0x4CF) return 0x4C0;
        if (((c >= 0x461 && c <= 0x481) || (c >= 0x48B && c <= 0x4BF) || (c >= 0x4D1 && c <= 0x52F)) && c % 2 == 1)
            return c - 1;
        if (c >= 0x4C2 && c <= 0x4CE && c % 2 == 0) return c - 1;
        return c;
    }
    if (c >= 0x561 && c <= 0x586) return c - 48;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
    return c;
}

uint32_t decode_utf8(const char* p, size_t n, size_t* len) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(p[i]); };
    // Reads p[0] unconditionally, so n must be at least 1; an invalid sequence returns UINT32_MAX
    // with len 1.
    unsigned char c = b(0);
    *len = 1;
    if (c < 0x80) return c;
    size_t need;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) need = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) need = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) need = 3, cp = c & 0x07;
    else return UINT32_MAX;
    // A sequence cut short by the end of the text fails rather than reading past it.
    if (n < need + 1) return UINT32_MAX;
    for (size_t i = 1; i <= need; ++i) {
        if ((b(i) & 0xC0) != 0x80) return UINT32_MAX;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, surrogates and values above 0x10FFFF; bytes C3
    // A9 give cp = (0x03 << 6) | 0x29 = 0xE9 with len 2.
    if ((need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
        return UINT32_MAX;
    *len = need + 1;
    return cp;
}

// Picks the form by value alone; the caller supplies room for 4 bytes.
size_t encode_utf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t first_char_length(const char* p, size_t n) {
    if (n == 0) return 0;
    size_t len;
    // An invalid lead still counts as one byte, because decode_utf8 sets len to 1 before failing.
    decode_utf8(p, n, &len);
    return len;
}

size_t last_char_length(const char* p, size_t n) {
    if (n == 0) return 0;
    // walk back over at most three continuation bytes to a lead byte that claims them
    for (size_t back = 2; back <= 4 && back <= n; ++back) {
        if ((static_cast<unsigned char>(p[n - back + 1]) & 0xC0) != 0x80) break;
        size_t len;
        if (decode_utf8(p + n - back, back, &len) != UINT32_MAX && len == back) return back;
    }
    return 1;
}

}  // namespace qp::text
