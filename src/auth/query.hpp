#pragma once
// Pure text helpers of the sign-in capture: request-line and query decoding.
#include <optional>
#include <string>
#include <string_view>

#include "carve_text.hpp"

namespace quellmir::auth {

// Bytes as UTF-8; every maximal invalid subpart becomes U+FFFD. The carver's decoder.
using carve::utf8_lossy;

// The query of a request: the target's text after its first '?' up to the next '?' or the end.
// The request line is the text up to the first line feed (a CR before it dropped), or all of it.
std::string_view request_query(std::string_view request);

// The query of a URL: the text after its first '?' up to a '#' or the end; empty when it has none.
std::string_view url_query(std::string_view url);

// The decoded value of the first parameter named `key`; a name without '=' has the empty value.
std::optional<std::string> query_param(std::string_view query, std::string_view key);

} // namespace quellmir::auth
