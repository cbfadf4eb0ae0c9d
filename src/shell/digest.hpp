#pragma once
// SHA-256 and Base64, for the script hashes of the page policy.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quellmir::shell {

std::array<std::uint8_t, 32> sha256(std::string_view data);
std::string base64_encode(std::string_view bytes);
// "'sha256-<base64>'", the form a content security policy takes.
std::string csp_script_hash(std::string_view script);

} // namespace quellmir::shell
