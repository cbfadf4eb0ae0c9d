#include "main/history_dirs.hpp"

#include <filesystem>
#include <system_error>

namespace quellmir::app {

namespace fs = std::filesystem;

std::string history_dir_of(const std::string& data_dir) { return (fs::path(data_dir) / "history").string(); }

Status ensure_allowed_dir(shell::FileScope& scope, const std::string& data_dir, const std::string& dir) {
    auto refuse = [&] { return fail("not an allowed history folder: " + dir); };
    fs::path wanted(dir);
    if (dir.empty() || dir.find('\0') != std::string::npos || !wanted.is_absolute()) return refuse();
    std::error_code ec;
    // Our own history folder may be created freely; it is the anchor of the check. The rest of the
    // data folder (the web view's own storage) stays out of the page's reach.
    const std::string history = history_dir_of(data_dir);
    fs::create_directories(history, ec);
    if (ec) return fail(ec.message());
    fs::path root = fs::canonical(history, ec);
    if (ec) return fail(ec.message());
    // Resolves every existing part, so a symlink inside the history folder cannot point the check outside.
    fs::path resolved = fs::weakly_canonical(wanted, ec);
    if (ec) return fail(ec.message());
    if (!shell::is_within(root, resolved)) return refuse();

    fs::create_directories(wanted, ec);
    if (ec) return fail(ec.message());
    if (!fs::is_directory(wanted, ec)) return fail("not a directory: " + dir);
    // Re-check after creation: a part may have been replaced by a symlink meanwhile.
    resolved = fs::canonical(wanted, ec);
    if (ec) return fail(ec.message());
    if (!shell::is_within(root, resolved)) return refuse();
    return scope.allow_dir(resolved.string());
}

} // namespace quellmir::app
