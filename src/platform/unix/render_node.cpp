#include "platform/unix/render_node.hpp"

#include <unistd.h>

#include <filesystem>
#include <string_view>

namespace quellmir::platform::unix_host {

bool has_render_node(const std::string& dri_dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dri_dir, ec);
    if (ec) return false;
    // Stepped with an error code: a listing that fails part way must not throw at start-up.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A node the user cannot open leaves Mesa on the CPU as well.
        if (std::string_view(name).starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

bool paint_in_software(bool render_node, const EnvLookup& env) {
    for (const char* name : {"WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_FORCE_COMPOSITING_MODE"})
        if (env && env(name)) return false;
    return !render_node;
}

} // namespace quellmir::platform::unix_host
