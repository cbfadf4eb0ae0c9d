#pragma once
// Bodies of the log-watching commands. The command table reads the JSON arguments, calls these
// on its thread and turns the answers into replies:
//
//   Status start_watching(WatchState&, const std::string& dir)
//       {dir: string} -> null; errors "not a directory: <dir>" or the watcher's message.
//       Answers at once; the watcher's thread then emits run-carved (backfill true) for each run already
//       in the newest log, then backfill-complete {count}, and only then polls.
//   Status stop_watching(WatchState&)
//       {} -> null; carved runs stay takeable.
//   Result<carve::Bytes> take_carved_run(WatchState&, RunId id)
//       {id: unsigned 64-bit} -> the run's raw bytes (a binary body, not JSON); error "no carved run <id>",
//       also for a run dropped because the store held more than its cap (CARVED_STORE_CAP).
//       The table refuses a missing, negative or non-integer id before calling this.
//   Result<std::optional<std::string>> default_log_dir()
//       {} -> string, or null when no candidate folder exists. Never fails.
//   std::vector<std::string> log_dir_candidates()
//       {} -> the candidate folders that exist, Steam's Proton prefixes last. Never fails.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "watch/watch_state.hpp"

namespace quellmir::watch {

Status start_watching(WatchState& state, const std::string& dir);
Status stop_watching(WatchState& state);
Result<carve::Bytes> take_carved_run(WatchState& state, RunId id);

Result<std::optional<std::string>> default_log_dir();
// The first candidate that is an existing folder, as text (invalid characters replaced).
Result<std::optional<std::string>> default_log_dir(const std::vector<std::filesystem::path>& candidates);

// The game's usual log folders inside the usual Wine prefixes: $WINEPREFIX (when set), ~/.wine and
// ~/Games/battlenet, each with the six Windows locations mapped under its drive_c.
std::vector<std::filesystem::path> default_log_dir_candidates(const char* wine_prefix, const char* home);

// The Proton prefixes of the usual Steam libraries (~/.steam/steam and ~/.local/share/Steam), in name
// order, at most `limit` of them.
std::vector<std::filesystem::path> proton_prefixes(const char* home, std::size_t limit = 256);

// The candidates (and the same folders under each Proton prefix) that are existing folders, in order,
// each once.
std::vector<std::string> existing_log_dirs(const std::vector<std::filesystem::path>& candidates);
std::vector<std::string> log_dir_candidates();

} // namespace quellmir::watch
