#pragma once
// A folder watcher that polls: every interval it lists the folder, compares the listing with the
// previous one and reports the differences. Decisions live in the pure snapshot/diff pair.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.hpp"
#include "watch/file_system.hpp"

namespace quellmir::watch {

// The direct entries of a folder, by name.
using DirSnapshot = std::map<std::string, DirEntry>;

struct Change {
    enum class Kind { created, removed, modified };
    Kind kind;
    std::string name;
};

Result<DirSnapshot> take_snapshot(FileSystem& fs, const std::filesystem::path& dir);

// The entries of a folder whose names pass a filter, with their metadata. Only those entries are
// looked at on each call; the folder itself is read again only when its own identity or time changed,
// or changed so recently that a change within the same tick of its clock could still be hidden.
class DirCache {
  public:
    using Filter = std::function<bool(std::string_view)>;
    explicit DirCache(Filter keep) : m_keep(std::move(keep)) {}

    Result<std::vector<DirEntry>> list(FileSystem& fs, const std::filesystem::path& dir);
    Result<DirSnapshot> snapshot(FileSystem& fs, const std::filesystem::path& dir);
    // How many times the folder itself has been read.
    std::uint64_t folder_reads() const { return m_folder_reads; }

  private:
    Filter m_keep;
    std::optional<FileInfo> m_folder;          // the folder's metadata when its names were read
    std::int64_t m_read_at_ns = 0;             // wall-clock time of that read
    std::vector<std::string> m_names;          // the names that passed the filter
    std::uint64_t m_folder_reads = 0;
};

// The first tick of the fixed grid deadline + k * interval (k >= 1) that is still ahead of `now`: polls keep
// their rate whatever a scan takes, and ticks a long scan overran are dropped, not made up in a burst.
std::chrono::steady_clock::time_point next_poll(std::chrono::steady_clock::time_point deadline,
                                                std::chrono::steady_clock::time_point now,
                                                std::chrono::milliseconds interval);
std::vector<Change> diff_snapshots(const DirSnapshot& before, const DirSnapshot& after);

class PollingWatcher {
  public:
    // Told the changes, and through the flag when the watcher is being dropped, so a long scan can stop early.
    using Handler = std::function<void(const std::vector<Change>&, const std::atomic<bool>& stopping)>;
    // Told what a poll threw (the handler included); polling goes on.
    using ErrorHandler = std::function<void(const std::string&)>;

    // Run on the watcher's thread before its first poll; told through the flag when the watcher is
    // being dropped, so a long job can stop early.
    using Job = std::function<void(const std::atomic<bool>& stopping)>;
    // Told when the folder can no longer be listed (false) and when it can again (true).
    using FolderHandler = std::function<void(bool present)>;

    // Takes the first snapshot (failing when the folder cannot be listed) and starts polling.
    static Result<std::unique_ptr<PollingWatcher>> watch(std::shared_ptr<FileSystem> fs, std::filesystem::path dir,
                                                          std::chrono::milliseconds interval, Handler handler,
                                                          ErrorHandler on_error = {}, DirCache::Filter keep = {});
    // Runs `before`, then polls against a snapshot taken earlier, so changes made since then are
    // reported; without a snapshot it only runs `before`. Only entries that pass `keep` are watched.
    static std::unique_ptr<PollingWatcher> watch_from(std::shared_ptr<FileSystem> fs, std::filesystem::path dir,
                                                      std::chrono::milliseconds interval, Handler handler,
                                                      ErrorHandler on_error, std::optional<DirSnapshot> first,
                                                      DirCache::Filter keep = {}, Job before = {},
                                                      FolderHandler on_folder = {});
    // Stops polling and joins the thread; a handler call in progress runs to its end first.
    ~PollingWatcher();
    // Asks the thread to end (the flag handlers see is raised) without waiting for it.
    void stop();
    // The thread has done all it will do; dropping the watcher then waits for nothing.
    bool ended() const { return m_ended.load(); }
    PollingWatcher(const PollingWatcher&) = delete;
    PollingWatcher& operator=(const PollingWatcher&) = delete;

  private:
    PollingWatcher(std::shared_ptr<FileSystem> fs, std::filesystem::path dir, std::chrono::milliseconds interval,
                   Handler handler, ErrorHandler on_error, std::optional<DirSnapshot> first, DirCache::Filter keep,
                   Job before, FolderHandler on_folder);
    void run();
    void poll();
    void tell(std::string error);

    std::shared_ptr<FileSystem> m_fs;
    std::filesystem::path m_dir;
    std::chrono::milliseconds m_interval;
    Handler m_handler;
    ErrorHandler m_on_error;
    DirCache m_cache;
    Job m_before;
    FolderHandler m_on_folder;
    bool m_present = true; // the folder could be listed at the last poll
    std::optional<DirSnapshot> m_last; // nothing: no polling
    std::string m_last_error; // a failure that repeats every poll is told once
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

} // namespace quellmir::watch
