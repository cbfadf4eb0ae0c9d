/*
 * Finds the install prefix from the executable's path: the program must sit in a folder named bin,
 * and the sibling share folder must hold the identifier's desktop entry.
 */
#include "main/install_layout.hpp"

#include <string>
#include <system_error>

namespace quellmir::app {

std::optional<std::filesystem::path> installed_share_dir(const std::filesystem::path& exe, std::string_view identifier) {
    if (identifier.empty() || !exe.has_parent_path()) return std::nullopt;
    std::filesystem::path bin = exe.parent_path();
    if (bin.filename() != "bin") return std::nullopt;
    std::filesystem::path share = bin.parent_path() / "share";
    std::error_code ec;
    // An error while checking the entry counts as absent.
    if (!std::filesystem::is_regular_file(share / "applications" / (std::string(identifier) + ".desktop"), ec))
        return std::nullopt;
    return share;
}

} // namespace quellmir::app
