#pragma once
// Where the application keeps its data on this desktop.
#include <string>

#include "common/result.hpp"

namespace quellmir::shell {

// $XDG_DATA_HOME (absolute) or ~/.local/share, joined with the application identifier.
Result<std::string> app_data_dir(const char* xdg_data_home, const char* home, const std::string& identifier);
// $XDG_CACHE_HOME (absolute) or ~/.cache, joined with the application identifier.
Result<std::string> app_cache_dir(const char* xdg_cache_home, const char* home, const std::string& identifier);
// The same, read from the process environment.
Result<std::string> app_data_dir_from_env(const std::string& identifier);
Result<std::string> app_cache_dir_from_env(const std::string& identifier);

} // namespace quellmir::shell
