#include "shell/page_script.hpp"

#include <random>

#include <nlohmann/json.hpp>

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

std::string test_deployment_script(std::string_view json) {
    auto value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_object()) return {};
    nlohmann::json clean = nlohmann::json::object();
    for (const auto& [key, v] : value.items()) {
        if (!v.is_string()) return {};
        clean[key] = v;
    }
    // dump() escapes quotes and control characters; ensure_ascii keeps U+2028 and friends out of the source.
    return "window.__QUELLMIR_TEST_DEPLOYMENT__ = Object.freeze(" +
           clean.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
}

std::string make_launch_token() {
    std::random_device rd;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string t;
    for (int i = 0; i < 32; ++i) t += kHex[rd() & 15];
    return t;
}

} // namespace quellmir::shell
