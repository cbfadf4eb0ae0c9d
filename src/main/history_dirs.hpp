#pragma once
// The run history's folder and the rule for which folders the page may open for it.
#include <string>

#include "common/result.hpp"
#include "shell/file_scope.hpp"

namespace quellmir::app {

// <data dir>/history, where <data dir> is $XDG_DATA_HOME (or ~/.local/share) + the identifier.
std::string history_dir_of(const std::string& data_dir);

// Creates `dir` and its parents and adds it to the file scope. Only the history folder or a folder
// inside it is accepted, so a page script cannot widen the scope to arbitrary places, nor to the
// web view's own storage beside it in the data folder (symlinks are followed before the check).
Status ensure_allowed_dir(shell::FileScope& scope, const std::string& data_dir, const std::string& dir);

} // namespace quellmir::app
