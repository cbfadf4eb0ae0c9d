#pragma once
// Bodies of the log-watching commands. The command table reads the JSON arguments, calls these
// and turns the answers into replies. None of them waits on the watched folder's file system:
//
//   void start_watching(WatchState&, const std::string& dir, done)
//       {dir: string} -> null; errors "not a directory: <dir>" or "cannot watch <dir>: <why>".
//       Returns at once; a thread of its own tests the folder (through calls a later start or stop leaves
//       when the folder does not answer) and tells `done` the answer. A start overtaken by a later start or
//       stop answers null (or "not a directory") and changes nothing. The watcher's thread then emits
//       run-carved (backfill true) for each run already in the newest log, then backfill-complete {count},
//       and only then polls; watch-folder {missing: bool} when the folder can no longer be listed, and again
//       once it can.
//   Status stop_watching(WatchState&)
//       {} -> null; carved runs stay takeable. The watcher is asked to end and joined later, elsewhere.
//   Result<carve::Bytes> take_carved_run(WatchState&, RunId id)
//       {id: unsigned 64-bit} -> the run's raw bytes (a binary body, not JSON); error "no carved run <id>",
//       also for a run dropped because the store held more than its cap (CARVED_STORE_CAP).
//       The table refuses a missing, negative or non-integer id before calling this.
//   Result<std::optional<std::string>> default_log_dir()
//       {} -> string, or null when no candidate folder exists. Never fails.
//   std::vector<std::string> log_dir_candidates()
//       {} -> the candidate folders that exist, Steam's Proton prefixes last. Never fails.
//   Both look for at most LOG_DIR_LOOKUP_WAIT; folders that have not answered by then are left out.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "watch/watch_state.hpp"

namespace quellmir::watch {

void start_watching(WatchState& state, const std::string& dir, std::function<void(Status)> done);
// The same, waiting for the answer (tests and tools; never the main thread).
Status start_watching(WatchState& state, const std::string& dir);
Status stop_watching(WatchState& state);

inline constexpr std::chrono::milliseconds LOG_DIR_LOOKUP_WAIT{2000};
Result<carve::Bytes> take_carved_run(WatchState& state, RunId id);

Result<std::optional<std::string>> default_log_dir();
// The first candidate that is an existing folder, as text (invalid characters replaced). Candidates are
// tested on a call thread; those not tested by `wait` are taken as missing.
Result<std::optional<std::string>> default_log_dir(const std::vector<std::filesystem::path>& candidates,
                                                   std::chrono::milliseconds wait = LOG_DIR_LOOKUP_WAIT);

// The game's usual log folders inside the usual Wine prefixes: $WINEPREFIX (when set), ~/.wine and
// ~/Games/battlenet, each with the six Windows locations mapped under its drive_c.
std::vector<std::filesystem::path> default_log_dir_candidates(const char* wine_prefix, const char* home);

// The Proton prefixes of the usual Steam libraries (~/.steam/steam and ~/.local/share/Steam), in name
// order, at most `limit` of them.
std::vector<std::filesystem::path> proton_prefixes(const char* home, std::size_t limit = 256);

// The candidates that are existing folders, in order, each once; tested like default_log_dir's.
std::vector<std::string> existing_log_dirs(const std::vector<std::filesystem::path>& candidates,
                                           std::chrono::milliseconds wait = LOG_DIR_LOOKUP_WAIT);
std::vector<std::string> log_dir_candidates();

} // namespace quellmir::watch
