#include "watch/polling_watcher.hpp"

namespace quellmir::watch {

Result<DirSnapshot> take_snapshot(FileSystem& fs, const std::filesystem::path& dir) {
    auto listing = fs.list_dir(dir);
    if (!listing) return fail(listing.error());
    DirSnapshot snap;
    for (auto& e : listing.value()) snap.emplace(e.name, std::move(e));
    return snap;
}

std::vector<Change> diff_snapshots(const DirSnapshot& before, const DirSnapshot& after) {
    std::vector<Change> changes;
    auto b = before.begin();
    auto a = after.begin();
    while (b != before.end() || a != after.end()) {
        if (a == after.end() || (b != before.end() && b->first < a->first)) {
            changes.push_back({Change::Kind::removed, b->first});
            ++b;
        } else if (b == before.end() || a->first < b->first) {
            changes.push_back({Change::Kind::created, a->first});
            ++a;
        } else {
            const DirEntry& x = b->second;
            const DirEntry& y = a->second;
            if (x.type != y.type || x.mtime_ns != y.mtime_ns || x.size != y.size) {
                changes.push_back({Change::Kind::modified, a->first});
            }
            ++a;
            ++b;
        }
    }
    return changes;
}

std::chrono::steady_clock::time_point next_poll(std::chrono::steady_clock::time_point deadline,
                                                std::chrono::steady_clock::time_point now,
                                                std::chrono::milliseconds interval) {
    if (interval <= std::chrono::milliseconds::zero()) return now;
    const auto next = deadline + interval;
    if (next > now) return next;
    const auto behind = (now - next) / interval + 1;
    return next + behind * interval;
}

Result<std::unique_ptr<PollingWatcher>> PollingWatcher::watch(std::shared_ptr<FileSystem> fs, std::filesystem::path dir,
                                                               std::chrono::milliseconds interval, Handler handler,
                                                               ErrorHandler on_error) {
    auto first = take_snapshot(*fs, dir);
    if (!first) return fail("cannot watch " + dir.string() + ": " + first.error());
    return watch_from(std::move(fs), std::move(dir), interval, std::move(handler), std::move(on_error),
                      std::move(first.value()));
}

std::unique_ptr<PollingWatcher> PollingWatcher::watch_from(std::shared_ptr<FileSystem> fs, std::filesystem::path dir,
                                                           std::chrono::milliseconds interval, Handler handler,
                                                           ErrorHandler on_error, DirSnapshot first) {
    return std::unique_ptr<PollingWatcher>(new PollingWatcher(std::move(fs), std::move(dir), interval, std::move(handler),
                                                              std::move(on_error), std::move(first)));
}

PollingWatcher::PollingWatcher(std::shared_ptr<FileSystem> fs, std::filesystem::path dir,
                               std::chrono::milliseconds interval, Handler handler, ErrorHandler on_error,
                               DirSnapshot first)
    : m_fs(std::move(fs)), m_dir(std::move(dir)), m_interval(interval), m_handler(std::move(handler)),
      m_on_error(std::move(on_error)), m_last(std::move(first)) {
    m_thread = std::thread([this] { run(); });
}

PollingWatcher::~PollingWatcher() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void PollingWatcher::run() {
    std::unique_lock lock(m_mutex);
    auto deadline = next_poll(std::chrono::steady_clock::now(), std::chrono::steady_clock::now(), m_interval);
    while (!m_wake.wait_until(lock, deadline, [this] { return m_stop; })) {
        lock.unlock();
        poll();
        lock.lock();
        deadline = next_poll(deadline, std::chrono::steady_clock::now(), m_interval);
    }
}

void PollingWatcher::poll() {
    // A throw here would end the program; it is told instead, and the snapshot stays as it was,
    // so the same changes are handled again at the next poll.
    std::string error;
    try {
        // A folder that cannot be listed (gone, for example) is an error notice, which nobody acts on;
        // the last good snapshot stays, so its return shows up as changes.
        auto snap = take_snapshot(*m_fs, m_dir);
        if (!snap) return;
        const auto changes = diff_snapshots(m_last, snap.value());
        if (!changes.empty()) m_handler(changes);
        m_last = std::move(snap.value());
    } catch (const std::exception& e) {
        error = *e.what() ? e.what() : "unknown error";
    } catch (...) {
        error = "unknown error";
    }
    if (!error.empty() && error != m_last_error && m_on_error) {
        try {
            m_on_error(error);
        } catch (...) {
        }
    }
    m_last_error = std::move(error);
}

} // namespace quellmir::watch
