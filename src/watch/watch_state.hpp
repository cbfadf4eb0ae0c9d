#pragma once
// The native state of log watching and the scan that turns growth of the newest combat log
// into stored, announced runs.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "carver.hpp"
#include "platform/event_sink.hpp"
#include "watch/file_system.hpp"
#include "watch/polling_watcher.hpp"
#include "watch/run_summary.hpp"

namespace quellmir::watch {

using RunId = std::uint64_t;

inline constexpr std::chrono::milliseconds WATCH_POLL_INTERVAL{1500};

struct CarvedStore {
    std::unordered_map<RunId, carve::Bytes> carved_runs;
    RunId next_id = 0; // only grows while the process runs
};

struct TailState {
    std::filesystem::path watch_dir;
    carve::Carver carver;
    std::optional<std::filesystem::path> current_file;
    std::uint64_t offset = 0; // bytes of current_file already fed to carver
    // Identity of current_file when last read, to notice a file replaced under the same name.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> file_id;
};

struct WatchOptions {
    std::chrono::milliseconds poll_interval = WATCH_POLL_INTERVAL;
    std::size_t read_chunk = std::size_t{8} << 20; // a scan streams the file in pieces of this size
};

// Three parts, each behind its own mutex. Lock order: tail before carved, and only inside a scan.
struct WatchState {
    explicit WatchState(platform::EventSink& sink, std::shared_ptr<FileSystem> fs = posix_file_system(),
                        WatchOptions options = {});
    ~WatchState(); // stops the watcher before the parts go away
    WatchState(const WatchState&) = delete;
    WatchState& operator=(const WatchState&) = delete;

    platform::EventSink& sink;
    const std::shared_ptr<FileSystem> fs;
    const WatchOptions options;

    std::mutex carved_mutex;
    CarvedStore carved;

    std::mutex watcher_mutex;
    std::unique_ptr<PollingWatcher> watcher;

    std::mutex tail_mutex;
    std::optional<TailState> tail;
};

// True for names the game gives its combat logs: valid UTF-8, "WoWCombatLog" … ".txt", case-sensitive.
bool is_log_file_name(std::string_view name);

// Index of the newest log among `entries` (regular files only; unknown times rank lowest,
// ties go to the entry listed later), or nothing.
std::optional<std::size_t> choose_newest_log(const std::vector<DirEntry>& entries);

// The `run-carved` payload, ten keys in their fixed order.
nlohmann::ordered_json run_carved_payload(RunId id, std::string_view file_name, const carve::CarvedRun& run,
                                          bool backfill, const RunSummary& summary);

// Emits an event; a failing sink is ignored.
void emit_ignoring_failure(platform::EventSink& sink, std::string_view name, const nlohmann::ordered_json& payload);

// Reads what the newest log gained since the last scan, stores and announces completed runs.
// Returns the number of runs announced; problems give 0 (or the runs announced before them).
std::uint64_t scan_logs(WatchState& state, bool backfill);

// The same with the tail lock already held by the caller.
std::uint64_t scan_logs_locked(WatchState& state, TailState& tail, bool backfill);

} // namespace quellmir::watch
