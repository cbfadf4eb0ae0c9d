#pragma once
// Small byte/text helpers shared by the carver and the log scan.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellmir::carve {

// Valid UTF-8 copy of `bytes`; each maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Strips Unicode White_Space code points from both ends of valid UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

// An optional single sign, then one or more ASCII digits, nothing else, within int64.
std::optional<std::int64_t> parse_i64(std::string_view text);

} // namespace quellmir::carve
