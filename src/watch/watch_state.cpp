#include "watch/watch_state.hpp"

#include <cstdio>
#include <cstdlib>

#include "carve_text.hpp"

namespace quellmir::watch {
namespace {

constexpr std::string_view kLogPrefix = "WoWCombatLog";
constexpr std::string_view kLogSuffix = ".txt";

void announce(WatchState& state, TailLock& tail, carve::CarvedRun& run, bool backfill) {
    const RunSummary summary = summarize_run(run.text, run.is_encounter);
    RunId id;
    {
        auto carved = tail.carved();
        id = carved->next_id++;
        carved->carved_runs[id] = std::move(run.text);
    }
    // run.text has moved into the store; the payload needs only the counts and summary.
    const std::string file_name = (*tail)->current_file->filename().string();
    emit_ignoring_failure(state.sink, "run-carved", run_carved_payload(id, file_name, run, backfill, summary));
}

void restart_file(TailState& tail) {
    tail.offset = 0;
    tail.carver = carve::Carver();
}

} // namespace

void emit_ignoring_failure(platform::EventSink& sink, std::string_view name, const nlohmann::ordered_json& payload) {
    try {
        sink.emit(name, payload);
    } catch (...) {
        // Emitting is fire-and-forget: the run stays in the store either way.
    }
}

void lock_order_broken(const char* part) {
    std::fprintf(stderr, "quellmir: the watch state's %s was taken while another part was held\n", part);
    std::abort();
}

Part<CarvedStore>::Lock TailLock::carved() {
    if (parts_held() != 1) lock_order_broken("carved");
    return m_state.m_carved.lock_nested();
}

void report_watch_error(const WatchState& state, const std::string& what) {
    if (state.options.report_error) return state.options.report_error(what);
    std::fprintf(stderr, "quellmir: log watching: %s\n", what.c_str());
}

WatchState::WatchState(platform::EventSink& sink_, std::shared_ptr<FileSystem> fs_, WatchOptions options_)
    : sink(sink_), fs(std::move(fs_)), options(std::move(options_)) {}

WatchState::~WatchState() {
    std::unique_ptr<PollingWatcher> w = std::move(*watcher());
    w.reset(); // joins the polling thread, which may be inside a scan
}

bool is_log_file_name(std::string_view name) {
    return name.size() >= kLogPrefix.size() + kLogSuffix.size() && name.starts_with(kLogPrefix) &&
           name.ends_with(kLogSuffix) && carve::is_valid_utf8(name);
}

std::optional<std::size_t> choose_newest_log(const std::vector<DirEntry>& entries) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DirEntry& e = entries[i];
        // A folder or pipe named like a log would stall or fail every scan.
        if (e.type != EntryType::regular || !is_log_file_name(e.name)) continue;
        if (!best) {
            best = i;
            continue;
        }
        const auto& cur = entries[*best].mtime_ns;
        if (!e.mtime_ns) {
            if (!cur) best = i;
        } else if (!cur || *e.mtime_ns >= *cur) {
            best = i;
        }
    }
    return best;
}

nlohmann::ordered_json run_carved_payload(RunId id, std::string_view file_name, const carve::CarvedRun& run,
                                          bool backfill, const RunSummary& summary) {
    const auto opt = [](const auto& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr); };
    nlohmann::ordered_json p = nlohmann::ordered_json::object();
    p["id"] = id;
    p["fileName"] = carve::utf8_lossy(file_name);
    p["lines"] = run.lines;
    p["kind"] = run.is_encounter ? "raid-encounter" : "mplus";
    p["backfill"] = backfill;
    p["dungeon"] = opt(summary.dungeon);
    p["level"] = opt(summary.level);
    p["bossName"] = opt(summary.boss_name);
    p["success"] = opt(summary.success);
    p["durationMs"] = opt(summary.duration_ms);
    return p;
}

std::uint64_t scan_logs(WatchState& state, bool backfill) {
    TailLock tail = state.tail();
    if (!*tail) return 0;
    return scan_logs_locked(state, tail, backfill);
}

std::uint64_t scan_logs_locked(WatchState& state, TailLock& held, bool backfill) {
    TailState& tail = **held;
    auto listing = state.fs->list_dir(tail.watch_dir);
    if (!listing) return 0;
    const auto chosen_index = choose_newest_log(listing.value());
    if (!chosen_index) return 0;
    const std::filesystem::path chosen = tail.watch_dir / listing.value()[*chosen_index].name;

    if (!tail.current_file || *tail.current_file != chosen) {
        tail.current_file = chosen;
        tail.file_id.reset();
        restart_file(tail);
    }

    const auto info = state.fs->stat(chosen);
    if (!info || info.value().type != EntryType::regular) return 0;
    const std::pair id{info.value().device, info.value().inode};
    // Replaced under the same name: its bytes after `offset` do not continue what the carver holds.
    if (tail.file_id && *tail.file_id != id) restart_file(tail);
    tail.file_id = id;
    const std::uint64_t length = info.value().size;
    if (length < tail.offset) restart_file(tail);
    if (length == tail.offset) return 0;

    auto reader = state.fs->open_at(chosen, tail.offset);
    if (!reader) return 0;

    // Stream in bounded pieces; `offset` advances with every piece fed, so a failed read
    // resumes exactly there next time and no run is lost or announced twice.
    std::uint64_t remaining = length - tail.offset;
    std::string buf(static_cast<std::size_t>(std::min<std::uint64_t>(remaining, state.options.read_chunk)), '\0');
    std::uint64_t count = 0;
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buf.size()));
        const auto got = reader.value()->read(buf.data(), want);
        if (!got || got.value() == 0) break;
        const std::size_t n = got.value();
        tail.offset += n;
        remaining -= n;
        for (auto& run : tail.carver.feed(std::string_view(buf.data(), n))) {
            announce(state, held, run, backfill);
            ++count;
        }
        if (n < want) break; // the file shrank while we read it
    }
    return count;
}

} // namespace quellmir::watch
