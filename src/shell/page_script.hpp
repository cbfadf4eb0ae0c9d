#pragma once
// The script the shell places in its own pages: the bridge object and the plugins' page parts.
#include <string>
#include <string_view>

namespace quellmir::shell {

// `token` authenticates the page's command calls for this launch.
std::string build_page_script(std::string_view token);

// Test-hook programs only: a script that hands the page its deployment settings (a JSON object of
// strings, e.g. a fake service's random port). Anything else gives an empty script.
std::string test_deployment_script(std::string_view json);

// A fresh random token (hex) for one launch.
std::string make_launch_token();

} // namespace quellmir::shell
