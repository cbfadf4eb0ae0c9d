#pragma once
// The native state of log watching and the scan that turns growth of the newest combat log
// into stored, announced runs.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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
    // Where a failure on the watcher's thread is told; watching goes on. Standard error by default.
    std::function<void(const std::string&)> report_error;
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
    ~WatchState(); // stops the watcher before the parts go away
    WatchState(const WatchState&) = delete;
    WatchState& operator=(const WatchState&) = delete;

    Part<CarvedStore>::Lock carved() { return m_carved.lock("carved"); }
    Part<std::unique_ptr<PollingWatcher>>::Lock watcher() { return m_watcher.lock("watcher"); }
    TailLock tail() { return TailLock(*this, m_tail); }

    platform::EventSink& sink;
    const std::shared_ptr<FileSystem> fs;
    const WatchOptions options;

  private:
    friend class TailLock;
    Part<CarvedStore> m_carved;
    Part<std::unique_ptr<PollingWatcher>> m_watcher;
    Part<std::optional<TailState>> m_tail;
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

// The same with the tail already held by the caller, which has a TailState in it.
std::uint64_t scan_logs_locked(WatchState& state, TailLock& tail, bool backfill);

// Tells a failure on the watcher's thread where the options say.
void report_watch_error(const WatchState& state, const std::string& what);

} // namespace quellmir::watch
