#pragma once
// The native state of log watching and the scan that turns growth of the newest combat log
// into stored, announced runs.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "carver.hpp"
#include "platform/event_sink.hpp"
#include "watch/file_system.hpp"
#include "watch/polling_watcher.hpp"
#include "watch/run_summary.hpp"

namespace quellmir::watch {

using RunId = std::uint64_t;

// True for names the game gives its combat logs: valid UTF-8, "WoWCombatLog" … ".txt", case-sensitive.
bool is_log_file_name(std::string_view name);

inline constexpr std::chrono::milliseconds WATCH_POLL_INTERVAL{1500};

// Most bytes of run text the store holds for the page. Past it the oldest runs are dropped first: the
// page has not taken them, and its take of a dropped id fails like that of a run taken twice.
inline constexpr std::uint64_t CARVED_STORE_CAP = std::uint64_t{1} << 30;

struct CarvedStore {
    std::map<RunId, carve::Bytes> carved_runs; // by id, so the oldest is first
    RunId next_id = 0;                         // only grows while the process runs
    std::uint64_t held = 0;                    // bytes of text in carved_runs

    // Stores a run under the next id; drops the oldest runs (never this one) while more than `cap`
    // bytes are held, and answers the ids dropped.
    std::vector<RunId> put(carve::Bytes text, RunId& id, std::uint64_t cap);
    std::optional<carve::Bytes> take(RunId id);
    void clear();
};

// Bytes of a followed file, at its start and just before the offset, kept to tell whether the
// file still holds what was read from it.
inline constexpr std::size_t PROBE_BYTES = 4096;

struct FileMark {
    bool known = false; // identity below taken
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_ns = 0; // at the last look
    std::string head;          // the file's first bytes, up to PROBE_BYTES
    std::string tail;          // the last bytes read, up to PROBE_BYTES
    // Runs carved from the file so far, by run_key: the n-th of equal runs is told from an earlier one.
    std::unordered_map<std::uint64_t, std::uint64_t> runs;
};

// A file followed before, kept with its carver so a return to it goes on where it stopped.
struct ParkedFile {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    FileMark mark;
    carve::Carver carver;
};

using FileKey = std::pair<std::uint64_t, std::uint64_t>; // device, inode

// Files kept parked; older ones are forgotten (and read again from the start should they return).
inline constexpr std::size_t PARKED_FILES = 4;

struct TailState {
    std::filesystem::path watch_dir;
    // What the folder is read through: the watch's own leavable calls (the state's file system when unset).
    std::shared_ptr<FileSystem> fs;
    carve::Carver carver;
    std::optional<std::filesystem::path> current_file;
    std::uint64_t offset = 0; // bytes of current_file already fed to carver
    FileMark mark;            // what current_file held up to offset
    std::vector<ParkedFile> parked; // most recent first
    // Keys of the runs announced while watching this folder: one already announced is not again,
    // whatever brought its bytes back (a rewrite, a copy, a return to an older file).
    std::unordered_set<std::uint64_t> announced;
    DirCache logs{is_log_file_name};
    // Logs by (device, inode): their size and time at the last scan of this folder (`listed` once
    // there was one), and those followed at some time since watching began.
    std::map<FileKey, std::pair<std::uint64_t, std::int64_t>> seen;
    std::set<FileKey> followed;
    bool listed = false;
};

struct WatchOptions {
    std::chrono::milliseconds poll_interval = WATCH_POLL_INTERVAL;
    std::size_t read_chunk = std::size_t{8} << 20; // a scan streams the file in pieces of this size
    // Where a failure on the watcher's thread is told; watching goes on. Standard error by default.
    std::function<void(const std::string&)> report_error;
    std::uint64_t store_cap = CARVED_STORE_CAP;
    std::size_t max_line = carve::MAX_LINE_BYTES;
};

// A value behind its own mutex, reached only through a lock on it. A thread holding one part of
// the watch state may take no other, except carved inside tail through TailLock::carved(): the
// one nesting the state allows. Breaking the rule ends the program at the offending lock.
[[noreturn]] void lock_order_broken(const char* part);

// Parts of the watch state this thread holds now.
inline int& parts_held() {
    thread_local int held = 0;
    return held;
}

template <class T>
class Part {
  public:
    class Lock {
      public:
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock() { --parts_held(); }
        T& operator*() const { return m_part.m_value; }
        T* operator->() const { return &m_part.m_value; }

      private:
        friend class Part;
        explicit Lock(Part& part) : m_part(part), m_lock(part.m_mutex) { ++parts_held(); }
        Part& m_part;
        std::unique_lock<std::mutex> m_lock;
    };

    Lock lock(const char* name) {
        if (parts_held() != 0) lock_order_broken(name);
        return Lock(*this);
    }
    // For TailLock::carved() only.
    Lock lock_nested() { return Lock(*this); }

  private:
    std::mutex m_mutex;
    T m_value{};
};

class LeavableFileSystem;

// What start_watching and stop_watching share besides the three parts: the order of the calls (which the
// main thread gave them when they ran there whole) and the threads they leave behind. Its mutex is taken
// before any part, never while one is held, and never across a call to the file system.
struct WatchControl {
    struct Starter {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex;
    std::uint64_t issued = 0;    // tickets of start and stop calls, in call order
    std::uint64_t committed = 0; // ticket of the last call that changed the state; an older start gives way
    bool closing = false;        // the state is going away
    // Starts still testing their folder, by ticket, and the calls of the watch in place.
    std::map<std::uint64_t, std::shared_ptr<LeavableFileSystem>> testing;
    std::shared_ptr<LeavableFileSystem> watching;
    std::vector<Starter> starters;
    std::vector<std::unique_ptr<PollingWatcher>> stopped; // asked to end; dropped once they have

    // Joins the starters and watchers that have ended (at once: they have nothing left to do).
    void reap_locked();
};

struct WatchState;

// The tail held for a whole scan; the store is taken inside it, once per run.
class TailLock {
  public:
    std::optional<TailState>& operator*() const { return *m_lock; }
    std::optional<TailState>* operator->() const { return &*m_lock; }
    Part<CarvedStore>::Lock carved();

  private:
    friend struct WatchState;
    TailLock(WatchState& state, Part<std::optional<TailState>>& tail) : m_state(state), m_lock(tail.lock("tail")) {}
    WatchState& m_state;
    Part<std::optional<TailState>>::Lock m_lock;
};

// Three parts, each behind its own mutex (see Part for the order).
struct WatchState {
    explicit WatchState(platform::EventSink& sink, std::shared_ptr<FileSystem> fs = posix_file_system(),
                        WatchOptions options = {});
    // Leaves every call to a watched folder, then ends the threads of watching before the parts go away:
    // at once, as none of them waits on a folder.
    ~WatchState();
    WatchState(const WatchState&) = delete;
    WatchState& operator=(const WatchState&) = delete;

    Part<CarvedStore>::Lock carved() { return m_carved.lock("carved"); }
    Part<std::unique_ptr<PollingWatcher>>::Lock watcher() { return m_watcher.lock("watcher"); }
    TailLock tail() { return TailLock(*this, m_tail); }

    platform::EventSink& sink;
    const std::shared_ptr<FileSystem> fs;
    const WatchOptions options;
    WatchControl control;

  private:
    friend class TailLock;
    Part<CarvedStore> m_carved;
    Part<std::unique_ptr<PollingWatcher>> m_watcher;
    Part<std::optional<TailState>> m_tail;
};

// Index of the newest log among `entries` (regular files only; unknown times rank lowest,
// ties go to the entry listed later), or nothing.
std::optional<std::size_t> choose_newest_log(const std::vector<DirEntry>& entries);

// The `run-carved` payload, ten keys in their fixed order.
nlohmann::ordered_json run_carved_payload(RunId id, std::string_view file_name, const carve::CarvedRun& run,
                                          bool backfill, const RunSummary& summary);

// Emits an event; a failing sink is ignored.
void emit_ignoring_failure(platform::EventSink& sink, std::string_view name, const nlohmann::ordered_json& payload);

// Reads what the newest log gained since the last scan, stores and announces completed runs. A file
// left for a newer one is read to its end first. Returns the number of runs announced; problems give
// 0 (or the runs announced before them). A raised `stop` ends the scan between two pieces it reads.
std::uint64_t scan_logs(WatchState& state, bool backfill, const std::atomic<bool>* stop = nullptr);

// The same with the tail already held by the caller, which has a TailState in it.
std::uint64_t scan_logs_locked(WatchState& state, TailLock& tail, bool backfill, const std::atomic<bool>* stop = nullptr);

// The key under which a run counts as announced: its kind, size, line count and the bytes at both ends.
std::uint64_t run_key(const carve::CarvedRun& run);

// Tells a failure on the watcher's thread where the options say.
void report_watch_error(const WatchState& state, const std::string& what);

} // namespace quellmir::watch
