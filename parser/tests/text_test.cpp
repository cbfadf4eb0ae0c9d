#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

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
