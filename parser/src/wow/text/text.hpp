#pragma once
// Small text rules shared by the reader: number grammars, Unicode white space and
// lower/upper case. No locale, no libc conversions (the wasm module has neither).
#include <cstddef>
#include <cstdint>
#include <string_view>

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

}  // namespace qp::text
