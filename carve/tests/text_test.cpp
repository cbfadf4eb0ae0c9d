/*
 * Checks the carve text helpers against tables of input and expected output. Each case runs
 * through the helper under test, and a failing case prints its input in brackets so that leading
 * or trailing spaces show. The UTF-8 table also ties utf8_lossy and is_valid_utf8 together, so the
 * two functions cannot disagree on what counts as invalid.
 */
#include "carve_text.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace quellmir::carve;

TEST(Text, Utf8Lossy) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFFz", "a\xEF\xBF\xBDz"},
        {"\xE2\x82", "\xEF\xBF\xBD"},           // truncated sequence: one replacement
        {"\xE2\x82z", "\xEF\xBF\xBDz"},         // the ASCII byte after it survives
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong: each byte replaced
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(utf8_lossy(in), out);
        // A string counts as valid exactly when the lossy pass leaves it unchanged. For example,
        // "a\xFFz" gains a replacement sequence and so must be reported invalid, while the
        // embedded NUL case stays valid.
        EXPECT_EQ(is_valid_utf8(in), in == out);
    }
}

TEST(Text, TrimUnicodeSpace) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"  16\t", "16"},
        {"\xC2\xA0" "16\xE3\x80\x80", "16"}, // U+00A0, U+3000
        {"\r\n1 6\n", "1 6"},
        {"\xE2\x80\x8B" "1", "\xE2\x80\x8B" "1"}, // zero-width space is not White_Space
        {"\xC3\xA9", "\xC3\xA9"},
        {"   ", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_space(in), out) << "[" << in << "]";
}

TEST(Text, ParseI64) {
    using L = std::numeric_limits<std::int64_t>;
    // The accepted form is an optional sign followed by ASCII digits, with leading zeros allowed.
    // Anything else gives nullopt, including empty text, a bare sign, surrounding spaces and
    // overflow just past either int64 limit.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"0", 0},
        {"+16", 16},
        {"-16", -16},
        {"007", 7},
        {"9223372036854775807", L::max()},
        {"-9223372036854775808", L::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"--1", std::nullopt},
        {"1.5", std::nullopt},
        {" 1", std::nullopt},
        {"1x", std::nullopt},
        {"\xEF\xBC\x91", std::nullopt}, // full-width digit one
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(parse_i64(in), out) << "[" << in << "]";
}
