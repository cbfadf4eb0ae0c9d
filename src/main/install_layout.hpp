#pragma once
// Whether the program runs from an install tree (<prefix>/bin next to <prefix>/share), which decides
// how the window, the tray and desktop notices name their icon.
#include <filesystem>
#include <optional>
#include <string_view>

namespace quellmir::app {

// `<prefix>/share` when `exe` is `<prefix>/bin/<program>` and that prefix holds the program's desktop
// entry; nothing when it runs from a build folder.
std::optional<std::filesystem::path> installed_share_dir(const std::filesystem::path& exe, std::string_view identifier);

} // namespace quellmir::app
