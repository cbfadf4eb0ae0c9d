/*
 * Watches one folder by polling it on a background thread. A DirCache reads the folder's names
 * again only when the folder's own stat may have changed, then stats each kept entry, and
 * diff_snapshots compares that with the last snapshot to report names that were created, removed
 * or modified. PollingWatcher starts its thread in the constructor. The thread runs an optional
 * job, then polls on a fixed grid from next_poll until stop() sets the flag under the mutex and
 * wakes the condition variable. Errors from the job and from each poll go through tell, which
 * reports a message only when it differs from the previous one.
 */
#include "watch/polling_watcher.hpp"

namespace quellmir::watch {
namespace {

// Folder times closer than this to the moment its names were read are not trusted to show a later
// change: on coarse clocks a change in the same tick leaves the time as it was.
constexpr std::int64_t kRacyNs = 2'000'000'000;

// Uses the system clock, not the steady one, because the result is subtracted from the folder's
// mtime_ns, so both must be on the same clock.
std::int64_t wall_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Two stats of a folder match when they are the same object (device and inode) of the same type
// with an unchanged modification time; size is not compared.
bool same_folder(const FileInfo& a, const FileInfo& b) {
    return a.device == b.device && a.inode == b.inode && a.mtime_ns == b.mtime_ns && a.type == b.type;
}

} // namespace

Result<std::vector<DirEntry>> DirCache::list(FileSystem& fs, const std::filesystem::path& dir) {
    auto folder = fs.stat(dir);
    if (!folder) return fail(folder.error());
    if (folder.value().type != EntryType::directory) return fail("not a directory: " + dir.string());
    // Cached names are reused only when the folder matches the stat kept from the last read and
    // that read came more than kRacyNs after the folder's time. Example: folder time 10 s, names
    // read at 11 s: the gap of 1 s is not above 2 s, so every call reads the names again until a
    // read lands after 12 s.
    const bool trusted = m_folder && same_folder(*m_folder, folder.value()) && m_read_at_ns - m_folder->mtime_ns > kRacyNs;
    if (!trusted) {
        // Taken before the listing, so the recorded read time is never later than the real read,
        // which keeps the racy check on the cautious side.
        const std::int64_t read_at = wall_now_ns();
        auto names = fs.list_names(dir);
        if (!names) {
            // Dropping the stored stat forces a full read on the next call.
            m_folder.reset();
            return fail(names.error());
        }
        ++m_folder_reads;
        m_names.clear();
        for (auto& name : names.value()) {
            // An empty filter keeps every name.
            if (!m_keep || m_keep(name)) m_names.push_back(std::move(name));
        }
        // The stat from before the listing is stored, so a change that lands during the listing
        // makes the next stat differ and forces another read.
        m_folder = folder.value();
        m_read_at_ns = read_at;
    }
    std::vector<DirEntry> entries;
    entries.reserve(m_names.size());
    for (const auto& name : m_names) {
        // An entry gone since the folder was read (or unreadable) is left out.
        auto info = fs.stat(dir / name);
        if (!info) continue;
        const FileInfo& i = info.value();
        entries.push_back(DirEntry{name, i.type, i.mtime_ns, i.size, i.device, i.inode});
    }
    return entries;
}

Result<DirSnapshot> DirCache::snapshot(FileSystem& fs, const std::filesystem::path& dir) {
    auto listing = list(fs, dir);
    if (!listing) return fail(listing.error());
    DirSnapshot snap;
    // The map orders names for diff_snapshots; emplace keeps the first entry if a name repeats.
    for (auto& e : listing.value()) snap.emplace(e.name, std::move(e));
    return snap;
}

// Unlike DirCache::snapshot, this lists the folder with its metadata on every call, with no filter
// and no cache.
Result<DirSnapshot> take_snapshot(FileSystem& fs, const std::filesystem::path& dir) {
    auto listing = fs.list_dir(dir);
    if (!listing) return fail(listing.error());
    DirSnapshot snap;
    for (auto& e : listing.value()) snap.emplace(e.name, std::move(e));
    return snap;
}

// Walks both ordered maps in step like a merge. A name only in before is removed, a name only in
// after is created, and a name in both is modified when any stored field differs. Example: before
// {a, b}, after {b, c} with b unchanged gives removed a, then created c. The output is in name
// order.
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
            // A file replaced by another of the same size and time is a change too.
            if (x.type != y.type || x.mtime_ns != y.mtime_ns || x.size != y.size || x.device != y.device ||
                x.inode != y.inode) {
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
    // The division below needs a positive interval; with any other interval the watcher polls
    // again at once.
    if (interval <= std::chrono::milliseconds::zero()) return now;
    const auto next = deadline + interval;
    if (next > now) return next;
    // Example: deadline 0, interval 100 ms, now 350 ms: next is 100, behind is 250 / 100 + 1 = 3,
    // so the result is 400 ms, and ticks 200 and 300 are dropped.
    const auto behind = (now - next) / interval + 1;
    return next + behind * interval;
}

Result<std::unique_ptr<PollingWatcher>> PollingWatcher::watch(std::shared_ptr<FileSystem> fs, std::filesystem::path dir,
                                                               std::chrono::milliseconds interval, Handler handler,
                                                               ErrorHandler on_error, DirCache::Filter keep) {
    // A throwaway cache with the same filter takes this first snapshot, so the watcher's own cache
    // still reads the folder at its first poll.
    auto first = DirCache(keep).snapshot(*fs, dir);
    if (!first) return fail("cannot watch " + dir.string() + ": " + first.error());
    return watch_from(std::move(fs), std::move(dir), interval, std::move(handler), std::move(on_error),
                      std::move(first.value()), std::move(keep));
}

std::unique_ptr<PollingWatcher> PollingWatcher::watch_from(std::shared_ptr<FileSystem> fs, std::filesystem::path dir,
                                                           std::chrono::milliseconds interval, Handler handler,
                                                           ErrorHandler on_error, std::optional<DirSnapshot> first,
                                                           DirCache::Filter keep, Job before, FolderHandler on_folder) {
    // new is used because the constructor is private, out of reach of make_unique.
    return std::unique_ptr<PollingWatcher>(new PollingWatcher(std::move(fs), std::move(dir), interval, std::move(handler),
                                                              std::move(on_error), std::move(first), std::move(keep),
                                                              std::move(before), std::move(on_folder)));
}

PollingWatcher::PollingWatcher(std::shared_ptr<FileSystem> fs, std::filesystem::path dir,
                               std::chrono::milliseconds interval, Handler handler, ErrorHandler on_error,
                               std::optional<DirSnapshot> first, DirCache::Filter keep, Job before, FolderHandler on_folder)
    : m_fs(std::move(fs)), m_dir(std::move(dir)), m_interval(interval), m_handler(std::move(handler)),
      m_on_error(std::move(on_error)), m_cache(std::move(keep)), m_before(std::move(before)),
      m_on_folder(std::move(on_folder)), m_last(std::move(first)) {
    // Started after every member is set, since run reads them at once; m_ended is raised whether
    // run polled or only ran the job.
    m_thread = std::thread([this] {
        run();
        m_ended = true;
    });
}

PollingWatcher::~PollingWatcher() {
    // stop comes before join: the loop in run ends only on m_stop.
    stop();
    if (m_thread.joinable()) m_thread.join();
}

void PollingWatcher::stop() {
    // Raised first, outside the lock, so a running handler or job sees it at once; m_stop is set
    // under the mutex so the wait in run cannot miss the notify.
    m_stopping = true;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void PollingWatcher::run() {
    if (m_before) {
        std::string error;
        try {
            m_before(m_stopping);
        } catch (const std::exception& e) {
            // An empty what() is replaced because tell ignores empty strings.
            error = *e.what() ? e.what() : "unknown error";
        } catch (...) {
            error = "unknown error";
        }
        // Called also without an error, so the empty string clears m_last_error and a later repeat
        // of an old error is told again.
        tell(std::move(error));
    }
    // With no first snapshot there is nothing to diff against, so the thread ends after the job.
    if (!m_last) return;
    std::unique_lock lock(m_mutex);
    // Passing now as the deadline puts the first poll one interval after the start, not at once.
    auto deadline = next_poll(std::chrono::steady_clock::now(), std::chrono::steady_clock::now(), m_interval);
    // The predicate is true only once m_stop is set; the lock is released during poll so stop()
    // can take it meanwhile.
    while (!m_wake.wait_until(lock, deadline, [this] { return m_stop; })) {
        lock.unlock();
        poll();
        lock.lock();
        // The next deadline stays on the grid of the previous one, not on the moment the poll
        // finished.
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
        auto snap = m_cache.snapshot(*m_fs, m_dir);
        // A watcher being dropped may have been cut off from its folder: that says nothing of the folder.
        if (!m_stopping.load() && snap.ok() != m_present) {
            // m_present starts true, so a folder already gone at the first poll is told as missing
            // once.
            m_present = snap.ok();
            if (m_on_folder) m_on_folder(m_present);
        }
        if (!snap) return;
        const auto changes = diff_snapshots(*m_last, snap.value());
        // The stopping flag is passed by reference so a long handler can end early.
        if (!changes.empty()) m_handler(changes, m_stopping);
        m_last = std::move(snap.value());
    } catch (const std::exception& e) {
        error = *e.what() ? e.what() : "unknown error";
    } catch (...) {
        error = "unknown error";
    }
    tell(std::move(error));
}

void PollingWatcher::tell(std::string error) {
    // A repeat of the last message is dropped, and a throw from on_error is swallowed so it cannot
    // end the thread. Example: errors x, x, none, x report x twice.
    if (!error.empty() && error != m_last_error && m_on_error) {
        try {
            m_on_error(error);
        } catch (...) {
        }
    }
    m_last_error = std::move(error);
}

} // namespace quellmir::watch
