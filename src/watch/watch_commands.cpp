#include "watch/watch_commands.hpp"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <thread>

#include "carve_text.hpp"
#include "watch/call_thread.hpp"
#include "watch/leavable_file_system.hpp"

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

// Under the control lock. The watcher is asked to end and kept with the stopped ones, never joined here:
// its folder's calls are left first, so it ends soon even when the folder does not answer.
void stop_polling_locked(WatchState& state) {
    if (state.control.watching) state.control.watching->leave();
    state.control.watching.reset();
    if (std::unique_ptr<PollingWatcher> old = std::move(*state.watcher())) {
        old->stop();
        state.control.stopped.push_back(std::move(old));
    }
}

// Under the control lock: the call with `ticket` decides the state now; starts called before it give way.
void commit_locked(WatchControl& control, std::uint64_t ticket) {
    control.committed = ticket;
    for (auto it = control.testing.begin(); it != control.testing.end() && it->first < ticket;) {
        it->second->leave();
        it = control.testing.erase(it);
    }
}

// A live scan by one watch's thread, only while the tail is still that watch's: a watcher asked to end
// may wake after a newer start has put its own tail in place.
void scan_own_tail(WatchState& state, const FileSystem* own, const std::atomic<bool>& stopping) {
    TailLock tail = state.tail();
    if (stopping.load() || !*tail || (*tail)->fs.get() != own) return;
    scan_logs_locked(state, tail, false, &stopping);
}

std::unique_ptr<PollingWatcher> make_watcher(WatchState& state, const std::string& dir,
                                             const std::shared_ptr<LeavableFileSystem>& calls,
                                             std::optional<DirSnapshot> first) {
    const FileSystem* own = calls.get();
    // The backfill runs on the watcher's thread before its first poll, so no caller waits on a large log;
    // a drop of the watcher stops it between two pieces it reads.
    auto backfill = [&state, own](const std::atomic<bool>& stopping) {
        std::uint64_t count = 0;
        std::string error;
        {
            TailLock tail = state.tail();
            if (!*tail || (*tail)->fs.get() != own) return; // a later start or stop came first; nothing to tell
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
        // Always told, so the page stops waiting for the backfill whatever happened to it.
        emit_ignoring_failure(state.sink, "backfill-complete", nlohmann::ordered_json{{"count", count}});
        if (!error.empty()) report_watch_error(state, error);
    };
    return PollingWatcher::watch_from(
        calls, dir, state.options.poll_interval,
        [&state, own](const std::vector<Change>&, const std::atomic<bool>& stopping) { scan_own_tail(state, own, stopping); },
        [&state](const std::string& what) { report_watch_error(state, what); }, std::move(first), is_log_file_name,
        std::move(backfill),
        [&state](bool present) { emit_ignoring_failure(state.sink, "watch-folder", nlohmann::ordered_json{{"missing", !present}}); });
}

// The body of one start, on a thread of its own: the folder's test, the reset, the watcher's first look
// and its start, each step given up once a later start or stop has taken over.
Status set_up(WatchState& state, const std::string& dir, std::uint64_t ticket, const std::shared_ptr<LeavableFileSystem>& calls) {
    const auto info = calls->stat(dir);
    const bool is_dir = info && info.value().type == EntryType::directory;
    {
        std::lock_guard lock(state.control.mutex);
        state.control.testing.erase(ticket);
        if (!is_dir && !calls->left()) return fail("not a directory: " + dir);
        // Overtaken by a later start or stop: as if it had been done before them.
        if (state.control.closing || ticket < state.control.committed) return ok_status();
        if (!is_dir) return fail("not a directory: " + dir);
        commit_locked(state.control, ticket);
        stop_polling_locked(state);
        {
            TailLock tail = state.tail();
            tail->emplace().watch_dir = dir;
            (*tail)->fs = calls;
        }
        // After the tail: a run the old watcher's last scan stored on its way out goes too.
        state.carved()->clear();
        state.control.watching = calls;
    }
    // The watcher's first look comes before the backfill: bytes appended while the backfill runs
    // then show up as a change at its first poll instead of hiding in its starting point.
    auto baseline = DirCache(is_log_file_name).snapshot(*calls, dir);
    {
        std::lock_guard lock(state.control.mutex);
        if (state.control.closing || state.control.committed != ticket) return ok_status();
        std::optional<DirSnapshot> first;
        if (baseline) first = std::move(baseline.value());
        // Without a first look there is no polling, only the backfill.
        std::unique_ptr<PollingWatcher> replaced = std::exchange(*state.watcher(), make_watcher(state, dir, calls, std::move(first)));
        if (replaced) {
            replaced->stop();
            state.control.stopped.push_back(std::move(replaced));
        }
    }
    if (!baseline) return fail("cannot watch " + dir + ": " + baseline.error());
    return ok_status();
}

} // namespace

void start_watching(WatchState& state, const std::string& dir, std::function<void(Status)> done) {
    // A NUL ends the path early for the system: "/logs\0x" would watch "/logs".
    if (dir.find('\0') != std::string::npos) return done(fail("not a directory: " + dir));
    std::lock_guard lock(state.control.mutex);
    state.control.reap_locked();
    const std::uint64_t ticket = ++state.control.issued;
    auto calls = std::make_shared<LeavableFileSystem>(state.fs);
    state.control.testing.emplace(ticket, calls);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread starter([&state, dir, ticket, calls, done = std::move(done), finished] {
        Status answer = ok_status();
        try {
            answer = set_up(state, dir, ticket, calls);
        } catch (const std::exception& e) {
            answer = fail(*e.what() ? e.what() : "unknown error");
        } catch (...) {
            answer = fail("unknown error");
        }
        done(std::move(answer));
        *finished = true;
    });
    state.control.starters.push_back({std::move(starter), std::move(finished)});
}

Status start_watching(WatchState& state, const std::string& dir) {
    auto answer = std::make_shared<std::promise<Status>>();
    auto answered = answer->get_future();
    start_watching(state, dir, [answer](Status s) { answer->set_value(std::move(s)); });
    return answered.get();
}

Status stop_watching(WatchState& state) {
    std::lock_guard lock(state.control.mutex);
    state.control.reap_locked();
    commit_locked(state.control, ++state.control.issued);
    stop_polling_locked(state);
    // Waits only for a scan in progress to see its folder's calls left.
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

Result<std::optional<std::string>> default_log_dir(const std::vector<std::filesystem::path>& candidates,
                                                   std::chrono::milliseconds wait) {
    // A candidate on a share that stopped answering would hold the answer for ever.
    CallThread calls(CallThread::Clock::now() + wait);
    for (const auto& dir : candidates) {
        const auto found = calls.call<bool>([dir] {
            std::error_code ec;
            return std::filesystem::is_directory(dir, ec);
        });
        if (!found) break;
        if (*found) return std::optional<std::string>(carve::utf8_lossy(dir.string()));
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

std::vector<std::string> existing_log_dirs(const std::vector<std::filesystem::path>& candidates, std::chrono::milliseconds wait) {
    CallThread calls(CallThread::Clock::now() + wait);
    std::vector<std::string> out;
    for (const auto& dir : candidates) {
        const auto text = calls.call<std::optional<std::string>>([dir]() -> std::optional<std::string> {
            std::error_code ec;
            if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
            // ~/.steam/steam is often a link to ~/.local/share/Steam: one folder, shown once.
            const auto real = std::filesystem::canonical(dir, ec);
            return carve::utf8_lossy((ec ? dir : real).string());
        });
        if (!text) break;
        if (*text && std::find(out.begin(), out.end(), **text) == out.end()) out.push_back(std::move(**text));
    }
    return out;
}

std::vector<std::string> log_dir_candidates() {
    const auto start = CallThread::Clock::now();
    const char* home = std::getenv("HOME");
    auto candidates = default_log_dir_candidates(std::getenv("WINEPREFIX"), home);
    CallThread listing(start + LOG_DIR_LOOKUP_WAIT);
    const std::string h = home ? home : "";
    const auto prefixes = listing.call<std::vector<std::filesystem::path>>([h] { return proton_prefixes(h.c_str()); });
    for (const auto& prefix : prefixes.value_or(std::vector<std::filesystem::path>{}))
        for (const char* rel : kWindowsLogDirs) candidates.push_back(prefix / "drive_c" / rel);
    const auto left = LOG_DIR_LOOKUP_WAIT - std::chrono::duration_cast<std::chrono::milliseconds>(CallThread::Clock::now() - start);
    return existing_log_dirs(candidates, std::max(left, std::chrono::milliseconds::zero()));
}

Result<std::optional<std::string>> default_log_dir() {
    return default_log_dir(default_log_dir_candidates(std::getenv("WINEPREFIX"), std::getenv("HOME")));
}

} // namespace quellmir::watch
