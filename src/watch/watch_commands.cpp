#include "watch/watch_commands.hpp"

#include <algorithm>
#include <cstdlib>

#include "carve_text.hpp"

namespace quellmir::watch {
namespace {

// The Windows folders C:\Program Files (x86)\World of Warcraft\_retail_\Logs and so on, in the
// game's usual order, with the drive letter dropped: Wine keeps them under the prefix's drive_c.
constexpr const char* kWindowsLogDirs[] = {
    "Program Files (x86)/World of Warcraft/_retail_/Logs", // C:
    "Program Files/World of Warcraft/_retail_/Logs",       // C:
    "Program Files (x86)/World of Warcraft/_retail_/Logs", // D:
    "World of Warcraft/_retail_/Logs",                     // D:
    "Games/World of Warcraft/_retail_/Logs",               // D:
    "World of Warcraft/_retail_/Logs",                     // E:
};

void stop_polling(WatchState& state) {
    std::unique_ptr<PollingWatcher> old = std::move(*state.watcher());
    // Joined here, outside the lock: once this returns no callback of the old watcher can run.
    old.reset();
}

} // namespace

Status start_watching(WatchState& state, const std::string& dir) {
    // A NUL ends the path early for the system: "/logs\0x" would watch "/logs".
    if (dir.find('\0') != std::string::npos) return fail("not a directory: " + dir);
    const auto info = state.fs->stat(dir);
    if (!info || info.value().type != EntryType::directory) return fail("not a directory: " + dir);

    stop_polling(state);
    state.carved()->clear();
    state.tail()->emplace().watch_dir = dir;
    // The watcher's first look comes before the backfill: bytes appended while the backfill runs
    // then show up as a change at its first poll instead of hiding in its starting point.
    auto baseline = DirCache(is_log_file_name).snapshot(*state.fs, dir);

    // The backfill runs on the watcher's thread before its first poll, so the caller's thread never
    // waits on a large log; a drop of the watcher stops it between two pieces it reads.
    auto backfill = [&state](const std::atomic<bool>& stopping) {
        std::uint64_t count = 0;
        std::string error;
        {
            TailLock tail = state.tail();
            if (*tail) {
                try {
                    scan_logs_locked(state, tail, true, &stopping);
                } catch (const std::exception& e) {
                    error = *e.what() ? e.what() : "unknown error";
                } catch (...) {
                    error = "unknown error";
                }
                // The tail is new, so all it announced is the backfill's, also when a throw cut it short.
                count = (*tail)->announced.size();
            }
        }
        // Always told, so the page stops waiting for the backfill whatever happened to it.
        emit_ignoring_failure(state.sink, "backfill-complete", nlohmann::ordered_json{{"count", count}});
        if (!error.empty()) report_watch_error(state, error);
    };
    std::optional<DirSnapshot> first;
    if (baseline) first = std::move(baseline.value());
    auto watcher = PollingWatcher::watch_from(
        state.fs, dir, state.options.poll_interval,
        [&state](const std::vector<Change>&, const std::atomic<bool>& stopping) { scan_logs(state, false, &stopping); },
        [&state](const std::string& what) { report_watch_error(state, what); }, std::move(first), is_log_file_name,
        std::move(backfill));
    // Without a first look there is no polling, only the backfill; the watcher is kept so that
    // stopping or restarting waits for it.
    std::unique_ptr<PollingWatcher> replaced = std::exchange(*state.watcher(), std::move(watcher));
    replaced.reset();
    if (!baseline) return fail("cannot watch " + dir + ": " + baseline.error());
    return ok_status();
}

Status stop_watching(WatchState& state) {
    stop_polling(state);
    state.tail()->reset();
    return ok_status();
}

Result<carve::Bytes> take_carved_run(WatchState& state, RunId id) {
    auto bytes = state.carved()->take(id);
    if (!bytes) return fail("no carved run " + std::to_string(id));
    return std::move(*bytes);
}

std::vector<std::filesystem::path> default_log_dir_candidates(const char* wine_prefix, const char* home) {
    std::vector<std::filesystem::path> prefixes;
    if (wine_prefix && *wine_prefix) prefixes.emplace_back(wine_prefix);
    if (home && *home) {
        prefixes.push_back(std::filesystem::path(home) / ".wine");
        prefixes.push_back(std::filesystem::path(home) / "Games" / "battlenet");
    }
    std::vector<std::filesystem::path> out;
    for (const auto& prefix : prefixes) {
        for (const char* rel : kWindowsLogDirs) {
            auto p = prefix / "drive_c" / rel;
            if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
        }
    }
    return out;
}

Result<std::optional<std::string>> default_log_dir(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& dir : candidates) {
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec)) return std::optional<std::string>(carve::utf8_lossy(dir.string()));
    }
    return std::optional<std::string>();
}

std::vector<std::filesystem::path> proton_prefixes(const char* home, std::size_t limit) {
    std::vector<std::filesystem::path> out;
    if (!home || !*home) return out;
    const std::filesystem::path h(home);
    for (const auto& library : {h / ".steam" / "steam", h / ".local" / "share" / "Steam"}) {
        std::error_code ec;
        std::vector<std::filesystem::path> found;
        std::filesystem::directory_iterator it(library / "steamapps" / "compatdata", ec), end;
        // A library with thousands of entries is read only as far as the limit.
        for (; !ec && it != end && found.size() < limit; it.increment(ec)) {
            std::error_code e2;
            if (it->is_directory(e2)) found.push_back(it->path() / "pfx");
        }
        std::sort(found.begin(), found.end());
        for (auto& p : found)
            if (out.size() < limit) out.push_back(std::move(p));
    }
    return out;
}

std::vector<std::string> existing_log_dirs(const std::vector<std::filesystem::path>& candidates) {
    std::vector<std::string> out;
    for (const auto& dir : candidates) {
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) continue;
        // ~/.steam/steam is often a link to ~/.local/share/Steam: one folder, shown once.
        const auto real = std::filesystem::canonical(dir, ec);
        std::string text = carve::utf8_lossy((ec ? dir : real).string());
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> log_dir_candidates() {
    const char* home = std::getenv("HOME");
    auto candidates = default_log_dir_candidates(std::getenv("WINEPREFIX"), home);
    for (const auto& prefix : proton_prefixes(home))
        for (const char* rel : kWindowsLogDirs) candidates.push_back(prefix / "drive_c" / rel);
    return existing_log_dirs(candidates);
}

Result<std::optional<std::string>> default_log_dir() {
    return default_log_dir(default_log_dir_candidates(std::getenv("WINEPREFIX"), std::getenv("HOME")));
}

} // namespace quellmir::watch
