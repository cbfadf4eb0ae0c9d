#pragma once
// A folder watcher that polls: every interval it lists the folder, compares the listing with the
// previous one and reports the differences. Decisions live in the pure snapshot/diff pair.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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

// The first tick of the fixed grid deadline + k * interval (k >= 1) that is still ahead of `now`: polls keep
// their rate whatever a scan takes, and ticks a long scan overran are dropped, not made up in a burst.
std::chrono::steady_clock::time_point next_poll(std::chrono::steady_clock::time_point deadline,
                                                std::chrono::steady_clock::time_point now,
                                                std::chrono::milliseconds interval);
std::vector<Change> diff_snapshots(const DirSnapshot& before, const DirSnapshot& after);

class PollingWatcher {
  public:
    using Handler = std::function<void(const std::vector<Change>&)>;
    // Told what a poll threw (the handler included); polling goes on.
    using ErrorHandler = std::function<void(const std::string&)>;

    // Takes the first snapshot (failing when the folder cannot be listed) and starts polling.
    static Result<std::unique_ptr<PollingWatcher>> watch(std::shared_ptr<FileSystem> fs, std::filesystem::path dir,
                                                          std::chrono::milliseconds interval, Handler handler,
                                                          ErrorHandler on_error = {});
    // Starts polling against a snapshot taken earlier, so changes made since then are reported.
    static std::unique_ptr<PollingWatcher> watch_from(std::shared_ptr<FileSystem> fs, std::filesystem::path dir,
                                                      std::chrono::milliseconds interval, Handler handler,
                                                      ErrorHandler on_error, DirSnapshot first);
    // Stops polling and joins the thread; a handler call in progress runs to its end first.
    ~PollingWatcher();
    PollingWatcher(const PollingWatcher&) = delete;
    PollingWatcher& operator=(const PollingWatcher&) = delete;

  private:
    PollingWatcher(std::shared_ptr<FileSystem> fs, std::filesystem::path dir, std::chrono::milliseconds interval,
                   Handler handler, ErrorHandler on_error, DirSnapshot first);
    void run();
    void poll();

    std::shared_ptr<FileSystem> m_fs;
    std::filesystem::path m_dir;
    std::chrono::milliseconds m_interval;
    Handler m_handler;
    ErrorHandler m_on_error;
    DirSnapshot m_last;
    std::string m_last_error; // a failure that repeats every poll is told once
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace quellmir::watch
