#include "watch/watch_state.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "carve_text.hpp"
#include "watch/leavable_file_system.hpp"

namespace quellmir::watch {
namespace {

constexpr std::string_view kLogPrefix = "WoWCombatLog";
constexpr std::string_view kLogSuffix = ".txt";
// The bytes at each end of a run that its key reads; enough to tell apart any two runs of real logs.
constexpr std::size_t kKeyEnds = std::size_t{64} << 10;

void announce(WatchState& state, TailLock& tail, carve::CarvedRun& run, bool backfill, const std::string& file_name) {
    const RunSummary summary = summarize_run(run.text, run.is_encounter);
    RunId id;
    std::vector<RunId> dropped;
    {
        auto carved = tail.carved();
        dropped = carved->put(std::move(run.text), id, state.options.store_cap);
    }
    // run.text has moved into the store; the payload needs only the counts and summary.
    emit_ignoring_failure(state.sink, "run-carved", run_carved_payload(id, file_name, run, backfill, summary));
    for (const RunId old : dropped) {
        report_watch_error(state, "carved run " + std::to_string(old) + " dropped: the page had not taken it and the store "
                                  "held more than " + std::to_string(state.options.store_cap >> 20) + " MiB");
    }
}

Result<std::string> read_range(FileSystem& fs, const std::filesystem::path& path, std::uint64_t offset, std::size_t n) {
    auto reader = fs.open_at(path, offset);
    if (!reader) return fail(reader.error());
    std::string buf(n, '\0');
    auto got = reader.value()->read(buf.data(), n);
    if (!got) return fail(got.error());
    buf.resize(got.value());
    return buf;
}

// Whether the file still holds, at both ends of what was read, the bytes read from it.
// Nothing when it cannot be told now (a failed read); the scan then waits for the next one.
std::optional<bool> still_holds(FileSystem& fs, const std::filesystem::path& path, std::uint64_t offset, const FileMark& mark) {
    if (!mark.head.empty()) {
        auto head = read_range(fs, path, 0, mark.head.size());
        if (!head) return std::nullopt;
        if (head.value() != mark.head) return false;
    }
    if (!mark.tail.empty()) {
        auto tail = read_range(fs, path, offset - mark.tail.size(), mark.tail.size());
        if (!tail) return std::nullopt;
        if (tail.value() != mark.tail) return false;
    }
    return true;
}

// Keeps the probes of `mark` up to date with `bytes`, read from `at`.
void note_read(FileMark& mark, std::uint64_t at, std::string_view bytes) {
    if (at < PROBE_BYTES && mark.head.size() == at) {
        mark.head.append(bytes.substr(0, PROBE_BYTES - static_cast<std::size_t>(at)));
    }
    if (bytes.size() >= PROBE_BYTES) {
        mark.tail.assign(bytes.substr(bytes.size() - PROBE_BYTES));
    } else {
        mark.tail.append(bytes);
        if (mark.tail.size() > PROBE_BYTES) mark.tail.erase(0, mark.tail.size() - PROBE_BYTES);
    }
}

struct Followed {
    std::filesystem::path& path;
    std::uint64_t& offset;
    FileMark& mark;
    carve::Carver& carver;
};

void start_over(const WatchState& state, Followed f) {
    f.offset = 0;
    f.carver = carve::Carver(state.options.max_line);
    const bool known = f.mark.known;
    const auto device = f.mark.device;
    const auto inode = f.mark.inode;
    f.mark = FileMark{};
    f.mark.known = known;
    f.mark.device = device;
    f.mark.inode = inode;
}

// Reads what the followed file gained and announces the runs it completes. The file is `info`, found
// at `path` this scan; one whose bytes are no longer those read from it is read again from its start.
std::uint64_t follow(WatchState& state, FileSystem& fs, TailLock& held, Followed f, const FileInfo& info, bool backfill,
                     const std::atomic<bool>* stop) {
    if (info.type != EntryType::regular) return 0;
    if (f.mark.known && (f.mark.device != info.device || f.mark.inode != info.inode)) start_over(state, f);
    f.mark.known = true;
    f.mark.device = info.device;
    f.mark.inode = info.inode;
    if (info.size < f.offset) {
        start_over(state, f);
    } else if (f.offset > 0 && (info.size != f.offset || info.mtime_ns != f.mark.mtime_ns)) {
        // Rewritten in place, even past the old length or to the same length, within one poll.
        const auto holds = still_holds(fs, f.path, f.offset, f.mark);
        if (!holds) return 0;
        if (!*holds) start_over(state, f);
    }
    f.mark.mtime_ns = info.mtime_ns;
    if (info.size == f.offset) return 0;

    auto reader = fs.open_at(f.path, f.offset);
    if (!reader) return 0;

    // Stream in bounded pieces; `offset` advances with every piece fed, so a failed read
    // resumes exactly there next time and no run is lost or announced twice.
    const std::string file_name = f.path.filename().string();
    std::uint64_t remaining = info.size - f.offset;
    std::string buf(static_cast<std::size_t>(std::min<std::uint64_t>(remaining, state.options.read_chunk)), '\0');
    std::uint64_t count = 0;
    const std::uint64_t dropped_before = f.carver.dropped_lines();
    while (remaining > 0) {
        if (stop && stop->load()) break;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buf.size()));
        const auto got = reader.value()->read(buf.data(), want);
        if (!got || got.value() == 0) break;
        const std::size_t n = got.value();
        const std::string_view piece(buf.data(), n);
        note_read(f.mark, f.offset, piece);
        f.offset += n;
        remaining -= n;
        for (auto& run : f.carver.feed(piece)) {
            const std::uint64_t content = run_key(run);
            const std::uint64_t nth = f.mark.runs[content]++;
            const std::uint64_t key = (content ^ (nth * 0x9e3779b97f4a7c15ull)) * 0x100000001b3ull;
            if ((**held).announced.contains(key)) continue;
            announce(state, held, run, backfill, file_name);
            (**held).announced.insert(key);
            ++count;
        }
        if (n < want) break; // the file shrank while we read it
    }
    if (const auto dropped = f.carver.dropped_lines() - dropped_before; dropped > 0) {
        report_watch_error(state, file_name + ": " + std::to_string(dropped) + " line(s) longer than " +
                                      std::to_string(state.options.max_line) + " bytes left out");
    }
    return count;
}

FileInfo info_of(const DirEntry& e) {
    return FileInfo{e.type, e.size, e.mtime_ns.value_or(0), e.device, e.inode};
}

bool is_file(const FileMark& mark, const DirEntry& e) {
    return mark.known && mark.device == e.device && mark.inode == e.inode;
}

FileKey key_of(const DirEntry& e) { return {e.device, e.inode}; }

void park(TailState& tail, ParkedFile file) {
    tail.parked.insert(tail.parked.begin(), std::move(file));
    if (tail.parked.size() > PARKED_FILES) tail.parked.pop_back();
}

std::optional<ParkedFile> unpark(TailState& tail, const DirEntry& e) {
    for (auto it = tail.parked.begin(); it != tail.parked.end(); ++it) {
        if (is_file(it->mark, e)) {
            ParkedFile file = std::move(*it);
            tail.parked.erase(it);
            return file;
        }
    }
    return std::nullopt;
}

} // namespace

void emit_ignoring_failure(platform::EventSink& sink, std::string_view name, const nlohmann::ordered_json& payload) {
    try {
        sink.emit(name, payload);
    } catch (...) {
        // Emitting is fire-and-forget: the run stays in the store either way.
    }
}

std::vector<RunId> CarvedStore::put(carve::Bytes text, RunId& id, std::uint64_t cap) {
    id = next_id++;
    held += text.size();
    carved_runs.emplace(id, std::move(text));
    std::vector<RunId> dropped;
    while (held > cap && carved_runs.size() > 1) {
        const auto oldest = carved_runs.begin();
        held -= std::min<std::uint64_t>(held, oldest->second.size());
        dropped.push_back(oldest->first);
        carved_runs.erase(oldest);
    }
    return dropped;
}

std::optional<carve::Bytes> CarvedStore::take(RunId id) {
    const auto it = carved_runs.find(id);
    if (it == carved_runs.end()) return std::nullopt;
    carve::Bytes bytes = std::move(it->second);
    carved_runs.erase(it);
    held -= std::min<std::uint64_t>(held, bytes.size());
    return bytes;
}

void CarvedStore::clear() {
    carved_runs.clear();
    held = 0;
}

std::uint64_t run_key(const carve::CarvedRun& run) {
    const std::string_view text = run.text.view();
    const std::hash<std::string_view> hash;
    std::uint64_t key = hash(text.substr(0, kKeyEnds));
    if (text.size() > kKeyEnds) key = key * 0x100000001b3ull ^ hash(text.substr(text.size() - kKeyEnds));
    key = key * 0x100000001b3ull ^ text.size();
    key = key * 0x100000001b3ull ^ run.lines;
    return key * 0x100000001b3ull ^ static_cast<std::uint64_t>(run.is_encounter);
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

void WatchControl::reap_locked() {
    std::erase_if(starters, [](Starter& s) {
        if (!s.done->load()) return false;
        s.thread.join();
        return true;
    });
    std::erase_if(stopped, [](const std::unique_ptr<PollingWatcher>& w) { return w->ended(); });
}

WatchState::~WatchState() {
    std::vector<WatchControl::Starter> starters;
    std::vector<std::unique_ptr<PollingWatcher>> watchers;
    {
        std::lock_guard lock(control.mutex);
        control.closing = true;
        for (auto& [ticket, calls] : control.testing) calls->leave();
        if (control.watching) control.watching->leave();
        if (std::unique_ptr<PollingWatcher> w = std::move(*watcher())) {
            w->stop();
            control.stopped.push_back(std::move(w));
        }
        starters = std::move(control.starters);
        watchers = std::move(control.stopped);
    }
    for (auto& s : starters) s.thread.join();
    watchers.clear(); // joins each; a scan in progress has lost its folder and returns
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

std::uint64_t scan_logs(WatchState& state, bool backfill, const std::atomic<bool>* stop) {
    TailLock tail = state.tail();
    if (!*tail) return 0;
    return scan_logs_locked(state, tail, backfill, stop);
}

std::uint64_t scan_logs_locked(WatchState& state, TailLock& held, bool backfill, const std::atomic<bool>* stop) {
    TailState& tail = **held;
    FileSystem& fs = tail.fs ? *tail.fs : *state.fs;
    // Only names the game gives its logs are looked at, and the folder is read again only when it changed.
    auto listing = tail.logs.list(fs, tail.watch_dir);
    if (!listing) return 0;
    const auto& entries = listing.value();
    const auto chosen_index = choose_newest_log(entries);
    if (!chosen_index) return 0;
    const DirEntry& chosen_entry = entries[*chosen_index];
    const std::filesystem::path chosen = tail.watch_dir / chosen_entry.name;

    std::uint64_t count = 0;
    const bool same_as_current =
        tail.current_file && (tail.mark.known ? is_file(tail.mark, chosen_entry) : *tail.current_file == chosen);
    if (tail.current_file && !same_as_current) {
        park(tail, ParkedFile{*tail.current_file, tail.offset, std::move(tail.mark), std::move(tail.carver)});
        tail.current_file.reset();
    }
    if (tail.listed) {
        // Before the newest, every other log that changed since the last scan is read up, oldest first:
        // the one followed until now (a run may have ended just before the new log appeared), logs
        // written in between, and any followed before. Logs never followed stay unread, as at the start.
        std::vector<const DirEntry*> behind;
        for (const auto& e : entries) {
            if (&e == &chosen_entry || e.type != EntryType::regular) continue;
            const auto parked = std::find_if(tail.parked.begin(), tail.parked.end(),
                                             [&](const ParkedFile& p) { return is_file(p.mark, e); });
            const auto seen = tail.seen.find(key_of(e));
            const bool changed = seen == tail.seen.end() || seen->second != std::pair(e.size, e.mtime_ns.value_or(0));
            if (parked != tail.parked.end() ? e.size != parked->offset || e.mtime_ns.value_or(0) != parked->mark.mtime_ns
                                            : changed && (seen == tail.seen.end() || tail.followed.contains(key_of(e)))) {
                behind.push_back(&e);
            }
        }
        std::stable_sort(behind.begin(), behind.end(), [](const DirEntry* a, const DirEntry* b) {
            return a->mtime_ns.value_or(0) < b->mtime_ns.value_or(0);
        });
        for (const DirEntry* e : behind) {
            ParkedFile file = unpark(tail, *e).value_or(ParkedFile{{}, 0, FileMark{}, carve::Carver(state.options.max_line)});
            file.path = tail.watch_dir / e->name;
            count += follow(state, fs, held, {file.path, file.offset, file.mark, file.carver}, info_of(*e), backfill, stop);
            tail.followed.insert(key_of(*e));
            park(tail, std::move(file));
            if (stop && stop->load()) return count;
        }
    }
    tail.listed = true;
    tail.seen.clear();
    for (const auto& e : entries) tail.seen[key_of(e)] = {e.size, e.mtime_ns.value_or(0)};

    if (!tail.current_file) {
        // Back to a file followed before: on where it stopped. Otherwise from its first byte.
        ParkedFile file = unpark(tail, chosen_entry).value_or(ParkedFile{{}, 0, FileMark{}, carve::Carver(state.options.max_line)});
        tail.offset = file.offset;
        tail.mark = std::move(file.mark);
        tail.carver = std::move(file.carver);
    }
    tail.current_file = chosen;
    tail.followed.insert(key_of(chosen_entry));
    count += follow(state, fs, held, {*tail.current_file, tail.offset, tail.mark, tail.carver}, info_of(chosen_entry), backfill,
                    stop);
    return count;
}

} // namespace quellmir::watch
