#include "shell/page_script.hpp"

#include <random>

namespace quellmir::shell {
namespace {

// page_script.js, compiled in by the build.
constexpr std::string_view kScript =
#include "page_script_js.inc"
    ;

} // namespace

std::string build_page_script(std::string_view token) {
    std::string out(kScript);
    auto at = out.find("@TOKEN@");
    // The token is hex, so it needs no escaping inside the quotes.
    out.replace(at, 7, token);
    return out;
}

std::string make_launch_token() {
    std::random_device rd;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string t;
    for (int i = 0; i < 32; ++i) t += kHex[rd() & 15];
    return t;
}

} // namespace quellmir::shell
