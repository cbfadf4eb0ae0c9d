#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "wow/text/text.hpp"

using namespace qp;

namespace {
void expect_same_as_strtod(const std::string& s) {
    double ours = 0;
    const bool ok = text::parse_float(s, &ours);
    const double ref = std::strtod(s.c_str(), nullptr);
    if (!std::isfinite(ref)) {
        EXPECT_FALSE(ok) << s;
        return;
    }
    ASSERT_TRUE(ok) << s;
    uint64_t a, b;
    std::memcpy(&a, &ours, 8);
    std::memcpy(&b, &ref, 8);
    EXPECT_EQ(a, b) << s << " ours " << ours << " ref " << ref;
}
}  // namespace

TEST(DecimalToDouble, HardCasesMatchTheCLibrary) {
    const char* cases[] = {
        "0", "-0", "0.0", "1", "-1.5", "3.1416", "1234.5", "-567.25", "412.500000", "0.1", "0.3",
        "9007199254740993",                     // halfway, ties to even
        "9007199254740995",
        "2.2250738585072011e-308",              // just below the smallest normal
        "2.2250738585072014e-308",
        "4.9406564584124654e-324",              // smallest subnormal
        "2.4703282292062327e-324",              // below half of it: 0
        "2.4703282292062328e-324",              // above half: the smallest subnormal
        "1.7976931348623157e308",
        "1.7976931348623158e308",               // still rounds down to the largest double
        "1.7976931348623159e308",               // rounds to infinity
        "123456789012345678901234567890",
        "0.000000000000000000000000000000000001234",
        "1e22", "1e23", "8.98846567431158e307",
        "7.2057594037927933e16",
        "1.00000000000000011102230246251565404236316680908203125",   // exactly halfway above 1
        "1.00000000000000011102230246251565404236316680908203126",
        "1.00000000000000011102230246251565404236316680908203124",
    };
    for (const char* c : cases) expect_same_as_strtod(c);
    // a long mantissa beyond the kept digits still decides the rounding
    std::string longest = "1.00000000000000011102230246251565404236316680908203125" + std::string(1000, '0') + "1";
    expect_same_as_strtod(longest);
}

TEST(DecimalToDouble, RandomValuesMatchTheCLibrary) {
    std::mt19937_64 rng(12345);
    char buf[64];
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, 8);
        if (!std::isfinite(d)) continue;
        std::snprintf(buf, sizeof buf, "%.*g", static_cast<int>(1 + rng() % 20), d);
        expect_same_as_strtod(buf);
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(rng() % 8), std::ldexp(static_cast<double>(rng() % 100000), -static_cast<int>(rng() % 12)));
        expect_same_as_strtod(buf);
    }
}

TEST(DecimalToDouble, RejectsWhatIsNotADecimalNumber) {
    for (const char* s : {"", "-", ".", "e5", "1e", "1e+", "1.2.3", " 1", "1 ", "0x10", "inf", "nan", "1,5", "--1"}) {
        double d;
        EXPECT_FALSE(text::parse_float(s, &d)) << s;
    }
    double d = 0;
    ASSERT_TRUE(text::parse_float("1e-99999999999", &d));
    EXPECT_EQ(d, 0.0);
    EXPECT_FALSE(text::parse_float("1e99999999999", &d));
}

TEST(UnicodeTables, WhiteSpaceAndCase) {
    EXPECT_EQ(text::trim_white_space("\xE2\x80\x80\t x \xE2\x80\xAF\xC2\x85"), "x");
    EXPECT_EQ(text::trim_white_space("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
    EXPECT_EQ(text::trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not white space
    struct Case {
        uint32_t upper, lower;
    } pairs[] = {{'A', 'a'}, {0xC4, 0xE4}, {0x100, 0x101}, {0x139, 0x13A}, {0x391, 0x3B1}, {0x410, 0x430},
                 {0x401, 0x451}, {0x531, 0x561}, {0xFF21, 0xFF41}, {0x178, 0xFF}};
    for (const Case& c : pairs) {
        EXPECT_EQ(text::to_lower(c.upper), c.lower) << std::hex << c.upper;
        EXPECT_EQ(text::to_upper(c.lower), c.upper) << std::hex << c.lower;
    }
    EXPECT_EQ(text::to_lower(0xD7), 0xD7u);
    EXPECT_EQ(text::to_lower('_'), static_cast<uint32_t>('_'));
}

// The word-at-a-time readers must answer exactly as the full readers, both where they may read past
// the text (the text inside a longer buffer) and where they may not (the text ends the buffer,
// which the sanitizer would catch being overread).
TEST(QuickReaders, AgreeWithTheFullReaders) {
    std::vector<std::string> texts = {
        "0", "7", "-0", "-", "12345678", "123456789", "1234567890123456", "12345678901234567", "-9223372036854775808",
        "9223372036854775807", "9223372036854775808", "00000000000000001", "0x511", "0X1f", "0x", "0xg", "0x7FFFFFFFFFFFFFFF",
        "0x8000000000000000", "0x123456789abcdef", "ff", "12:4", "12/4", "1@", "0x1@", "0x1`", "0x1G", "1.5", "-1234.56",
        "0.000", "-0.0", "5.", ".5", "1.2.3", "1e5", "+1", "123456789012345.6", "1234567890123456.7", "0.1234567890123456",
        "\x13" "5", "0x\x16" "1", "12 ", " 12"};
    std::mt19937_64 rng(99);
    const char alphabet[] = "0123456789-.xXaAfFgG:/@`\x13\x16\xC1\xE6";
    for (int i = 0; i < 30000; ++i) {
        std::string t;
        for (size_t n = rng() % 20; n; --n) t += alphabet[rng() % (sizeof alphabet - 1)];
        texts.push_back(t);
    }
    for (int i = 0; i < 3000; ++i) {
        // mostly digits, the shapes logs hold
        std::string t = rng() % 2 ? "-" : "";
        for (size_t n = 1 + rng() % 18; n; --n) t += static_cast<char>('0' + rng() % 10);
        if (rng() % 2) t.insert(t.size() - rng() % (t.size() - (t[0] == '-')), ".");
        texts.push_back(t);
    }
    for (int i = 0; i < 3000; ++i) {
        // flags: "0x" and 1-10 hex digits of either case, now and then one byte just outside a digit range
        const char hex[] = "0123456789abcdefABCDEF";
        const char near[] = "/:@G`g\xB0\xE1";
        std::string t = "0x";
        for (size_t n = 1 + rng() % 10; n; --n) t += hex[rng() % (sizeof hex - 1)];
        if (rng() % 4 == 0) t[2 + rng() % (t.size() - 2)] = near[rng() % (sizeof near - 1)];
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        // after the text: nothing, digits, or dots and signs that must not be taken for its own
        for (const std::string after : {"", "9999999999999999", ".5.5-.5.5.5.5.5."}) {
            std::vector<char> buf(t.begin(), t.end());
            buf.insert(buf.end(), after.begin(), after.end());
            const char* p = buf.data();
            const char* end = buf.data() + buf.size();
            int64_t want = 0, got = 0;
            double fwant = 0, fgot = 0;
            bool ok = text::parse_int(t, &want);
            ASSERT_EQ(text::read_int(p, t.size(), end, &got), ok) << t;
            if (ok) ASSERT_EQ(got, want) << t;
            ok = text::parse_school(t, &want);
            ASSERT_EQ(text::read_school(p, t.size(), end, &got), ok) << t;
            if (ok) ASSERT_EQ(got, want) << t;
            ok = text::parse_hexflags(t, &want);
            ASSERT_EQ(text::read_hexflags(p, t.size(), end, &got), ok) << t;
            if (ok) ASSERT_EQ(got, want) << t;
            ok = text::parse_float(t, &fwant);
            ASSERT_EQ(text::read_float(p, t.size(), end, &fgot), ok) << t;
            if (ok) ASSERT_EQ(std::memcmp(&fgot, &fwant, 8), 0) << t << " " << fgot << " " << fwant;
        }
    }
}
