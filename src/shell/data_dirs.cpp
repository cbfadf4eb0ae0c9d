/*
 * Finds the per-user data and cache folders by the XDG base-directory rules. An absolute XDG
 * variable takes priority; otherwise a fixed folder under an absolute HOME is used. Either way the
 * result is joined with the application identifier.
 */
#include "shell/data_dirs.hpp"

#include <cstdlib>

namespace quellmir::shell {
namespace {

Result<std::string> xdg_dir(const char* xdg, const char* home, const char* fallback, const std::string& identifier) {
    // A relative XDG value is invalid by the base-directory rules and is ignored.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + identifier;
    // For example, HOME "/home/u", fallback ".local/share" and identifier "app.x" give
    // "/home/u/.local/share/app.x". An unset or relative HOME fails.
    if (home && home[0] == '/') return std::string(home) + "/" + fallback + "/" + identifier;
    return fail("cannot find the user's data folder: HOME is not set");
}

} // namespace

Result<std::string> app_data_dir(const char* xdg_data_home, const char* home, const std::string& identifier) {
    return xdg_dir(xdg_data_home, home, ".local/share", identifier);
}

Result<std::string> app_cache_dir(const char* xdg_cache_home, const char* home, const std::string& identifier) {
    return xdg_dir(xdg_cache_home, home, ".cache", identifier);
}

Result<std::string> app_data_dir_from_env(const std::string& identifier) {
    return app_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), identifier);
}

Result<std::string> app_cache_dir_from_env(const std::string& identifier) {
    return app_cache_dir(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"), identifier);
}

} // namespace quellmir::shell
