#pragma once
// The script the shell places in its own pages: the bridge object and the plugins' page parts.
#include <string>
#include <string_view>

namespace quellmir::shell {

// `token` authenticates the page's command calls for this launch.
std::string build_page_script(std::string_view token);

// A fresh random token (hex) for one launch.
std::string make_launch_token();

} // namespace quellmir::shell
