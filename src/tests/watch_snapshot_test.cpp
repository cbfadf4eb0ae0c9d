/*
 * Tests the folder-watching pieces: snapshot diffing, log-name matching, picking the newest log,
 * the poll schedule, the polling watcher on a real temporary folder, and the directory cache. Most
 * tests are tables of cases fed to one free function, and each case's name is streamed into the
 * failure message. The watcher test shares a mutex, condition variable and vector between the
 * watcher's callback and the test thread, so every check reads the collected changes under the
 * lock. The cache test wraps the POSIX file system in a counter, and its expectations are counts
 * of listings and stats.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "watch/polling_watcher.hpp"
#include "watch/watch_state.hpp"
#include "watch_test_util.hpp"

using namespace quellmir::watch;
using quellmir::Result;

namespace {
// Size defaults to 0 for entries where it does not matter, such as directories; a nullopt mtime
// stands for an unknown time.
DirEntry entry(std::string name, EntryType type, std::optional<std::int64_t> mtime, std::uint64_t size = 0) {
    return DirEntry{std::move(name), type, mtime, size};
}
} // namespace

TEST(Snapshot, Diff) {
    const DirSnapshot before = {{"a", entry("a", EntryType::regular, 1, 10)},
                                {"b", entry("b", EntryType::regular, 1, 10)},
                                {"c", entry("c", EntryType::regular, 1, 10)},
                                {"d", entry("d", EntryType::regular, 1, 10)}};
    // Against `before`: a is equal and yields nothing, b's size 10 to 11 counts as modified even
    // with the same time, c's time 1 to 2 counts as modified, d is absent so removed, and e is new
    // so created.
    const DirSnapshot after = {{"a", entry("a", EntryType::regular, 1, 10)},  // unchanged
                               {"b", entry("b", EntryType::regular, 1, 11)},  // grew, same time
                               {"c", entry("c", EntryType::regular, 2, 10)},  // touched
                               {"e", entry("e", EntryType::directory, 1)}};   // new; d is gone
    const auto changes = diff_snapshots(before, after);
    // Four changes, because the unchanged entry a produces none.
    ASSERT_EQ(changes.size(), 4u);
    // The expected order is by name (b, c, d, e), not grouped by kind.
    EXPECT_EQ(changes[0].name, "b");
    EXPECT_EQ(changes[0].kind, Change::Kind::modified);
    EXPECT_EQ(changes[1].name, "c");
    EXPECT_EQ(changes[1].kind, Change::Kind::modified);
    EXPECT_EQ(changes[2].name, "d");
    EXPECT_EQ(changes[2].kind, Change::Kind::removed);
    EXPECT_EQ(changes[3].name, "e");
    EXPECT_EQ(changes[3].kind, Change::Kind::created);
    // Identical snapshots give no changes.
    EXPECT_TRUE(diff_snapshots(after, after).empty());
}

TEST(Snapshot, LogNames) {
    // Matching is case-sensitive and needs the exact prefix and a final ".txt"; extra suffixes, a
    // leading prefix, a missing or short extension and a raw high byte in the name are all
    // rejected.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"WoWCombatLog.txt", true},
        {"WoWCombatLog-050923_172619.txt", true},
        {"wowcombatlog-1.txt", false},
        {"WoWCombatLog-1.TXT", false},
        {"WoWCombatLog-1.txt.bak", false},
        {"WoWCombatLog-1.txt.gz", false},
        {"old-WoWCombatLog-1.txt", false},
        {"WoWCombatLog", false},
        {"WoWCombatLog.tx", false},
        {"WoWCombatLog-\xff.txt", false},
    };
    // Streaming the name labels which case failed.
    for (const auto& [name, ok] : cases) EXPECT_EQ(is_log_file_name(name), ok) << name;
}

TEST(Snapshot, ChooseNewestLog) {
    using E = std::vector<DirEntry>;
    struct Case {
        const char* name;
        E entries;
        // Index into `entries` of the expected pick, or nullopt when nothing qualifies.
        std::optional<std::size_t> want;
    };
    // The cases expect that ties go to the entry listed later, that an unknown time ranks below
    // any known one, and that only regular entries with log names are candidates.
    const std::vector<Case> cases = {
        {"empty", E{}, std::nullopt},
        {"newest wins",
         E{entry("WoWCombatLog-a.txt", EntryType::regular, 5), entry("WoWCombatLog-b.txt", EntryType::regular, 9),
           entry("WoWCombatLog-c.txt", EntryType::regular, 7)},
         1},
        {"equal times: listed later wins",
         E{entry("WoWCombatLog-a.txt", EntryType::regular, 5), entry("WoWCombatLog-b.txt", EntryType::regular, 5)}, 1},
        {"unknown time ranks lowest",
         E{entry("WoWCombatLog-a.txt", EntryType::regular, 1), entry("WoWCombatLog-b.txt", EntryType::regular, std::nullopt)},
         0},
        {"only unknown times: later wins",
         E{entry("WoWCombatLog-a.txt", EntryType::regular, std::nullopt),
           entry("WoWCombatLog-b.txt", EntryType::regular, std::nullopt)},
         1},
        {"a folder named like a log is no candidate",
         E{entry("WoWCombatLog-a.txt", EntryType::regular, 1), entry("WoWCombatLog-b.txt", EntryType::directory, 9),
           entry("WoWCombatLog-c.txt", EntryType::other, 9), entry("WoWCombatLog-d.txt", EntryType::unknown, 9)},
         0},
        {"non-log names ignored", E{entry("notes.txt", EntryType::regular, 9), entry("WoWCombatLog.txt.old", EntryType::regular, 9)},
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_newest_log(c.entries), c.want) << c.name;
}

// Polls stay on one grid: a scan's own time does not push later ticks back, and ticks it overran are dropped.
TEST(Snapshot, NextPollKeepsTheGrid) {
    using namespace std::chrono_literals;
    // `t0` is the deadline the poll was due at; each case gives "now" and the wanted next deadline
    // as offsets from it.
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    struct Case {
        const char* name;
        std::chrono::milliseconds now_after_deadline;
        std::chrono::milliseconds want_after_deadline;
    };
    const Case cases[] = {
        {"a quick poll: the next tick one interval on", 2ms, 1500ms},
        {"a scan of 80 ms does not delay the next tick", 80ms, 1500ms},
        {"a scan that ends just before the next tick", 1499ms, 1500ms},
        {"a scan that ends exactly on the next tick skips it", 1500ms, 3000ms},
        {"a scan of 4 s: the ticks it overran are dropped", 4000ms, 4500ms},
        {"a clock read before the deadline", -5ms, 1500ms},
    };
    // The expected result is the first point deadline + k × interval lying strictly after now,
    // with k at least 1. For example, now at +4000 ms with 1500 ms gives 4500 ms, because 1500 and
    // 3000 are already past. Now at exactly +1500 ms gives 3000 ms.
    for (const auto& c : cases)
        EXPECT_EQ(next_poll(t0, t0 + c.now_after_deadline, 1500ms) - t0, std::chrono::steady_clock::duration(c.want_after_deadline)) << c.name;
}

// The watcher with a real folder: reports creations and appends, and its destructor returns promptly.
TEST(Snapshot, PollingWatcherReportsAndStops) {
    quellmir::watch::testing::TempDir dir;
    std::mutex m;
    std::condition_variable cv;
    std::vector<Change> seen;
    // With a 20 ms interval, the callback appends each batch under the lock and wakes the waiting
    // test; its second argument is unused.
    auto w = PollingWatcher::watch(posix_file_system(), dir.path(), std::chrono::milliseconds(20),
                                   [&](const std::vector<Change>& changes, const auto&) {
                                       std::lock_guard lock(m);
                                       seen.insert(seen.end(), changes.begin(), changes.end());
                                       cv.notify_all();
                                   });
    ASSERT_TRUE(w.ok()) << w.error();
    quellmir::watch::testing::write_file(dir / "WoWCombatLog.txt", "a");
    {
        std::unique_lock lock(m);
        // The predicate form also covers a notification sent before the wait began; 10 s bounds a
        // watcher that never reports.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty(); }));
        EXPECT_EQ(seen[0].kind, Change::Kind::created);
        // Cleared so the next wait only sees changes caused by the append.
        seen.clear();
    }
    quellmir::watch::testing::append_file(dir / "WoWCombatLog.txt", "bc");
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty(); }));
        // The append changes the file's size, so it is reported as modified.
        EXPECT_EQ(seen[0].kind, Change::Kind::modified);
    }

    // A long interval must not delay stopping: without a prompt wake-up this would hang past the test timeout.
    auto slow = PollingWatcher::watch(posix_file_system(), dir.path(), std::chrono::hours(1), [](const auto&, const auto&) {});
    ASSERT_TRUE(slow.ok());
    // Destroying the watcher here must return despite its one-hour interval.
    slow.value().reset();

    // Watching a folder that does not exist fails up front.
    EXPECT_FALSE(PollingWatcher::watch(posix_file_system(), dir / "missing", std::chrono::seconds(1), [](const auto&, const auto&) {}).ok());
}

// A folder of many other files: only names the game gives its logs are looked at, and the folder
// itself is read again only after it changed.
TEST(Snapshot, DirCacheLooksOnlyAtLogsAndRereadsAChangedFolder) {
    // Forwards every call to the real file system, counting both listing calls as `lists` and each
    // stat as `stats`; opens are not counted.
    struct CountingFs final : FileSystem {
        std::shared_ptr<FileSystem> real = posix_file_system();
        int lists = 0, stats = 0;
        Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) override {
            ++lists;
            return real->list_dir(dir);
        }
        Result<std::vector<std::string>> list_names(const std::filesystem::path& dir) override {
            ++lists;
            return real->list_names(dir);
        }
        Result<FileInfo> stat(const std::filesystem::path& path) override {
            ++stats;
            return real->stat(path);
        }
        Result<std::unique_ptr<FileReader>> open_at(const std::filesystem::path& path, std::uint64_t offset) override {
            return real->open_at(path, offset);
        }
    } fs;
    using quellmir::watch::testing::write_file;
    quellmir::watch::testing::TempDir dir;
    // 300 files the filter must skip without a stat each.
    for (int i = 0; i < 300; ++i) write_file(dir / ("screenshot-" + std::to_string(i) + ".jpg"), "x");
    write_file(dir / "WoWCombatLog-1.txt", "a");
    write_file(dir / "WoWCombatLog-2.txt", "b");
    // Backdating the folder's time puts its last change outside the clock's resolution, so the
    // cache may reuse a listing.
    const auto settle = [&] { // the folder's last change long enough ago to be trusted
        std::filesystem::last_write_time(dir.path(), std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    };
    settle();
    DirCache cache(is_log_file_name);
    // Sorted so the comparison does not depend on listing order.
    const auto names = [&] {
        std::vector<std::string> out;
        const auto listing = cache.list(fs, dir.path());
        for (const auto& e : listing.value()) out.push_back(e.name);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"WoWCombatLog-1.txt", "WoWCombatLog-2.txt"}));
    EXPECT_EQ(fs.lists, 1);
    // One stat for the folder and one for each log, none for the screenshots.
    EXPECT_EQ(fs.stats, 3) << "the folder and its two logs";
    quellmir::watch::testing::append_file(dir / "WoWCombatLog-2.txt", "more");
    const auto grown = cache.list(fs, dir.path()).value();
    EXPECT_EQ(fs.lists, 1) << "an append leaves the folder as it was";
    // Three more stats (folder plus two logs) and no new listing, since appending to a file leaves
    // the folder's own time unchanged.
    EXPECT_EQ(fs.stats, 6);
    // Log 2 holds "b" plus "more", 5 bytes; log 1 still holds 1.
    for (const auto& e : grown) EXPECT_EQ(e.size, e.name == "WoWCombatLog-2.txt" ? 5u : 1u);

    // A new log, a removed one: the folder changed, so it is read again.
    write_file(dir / "WoWCombatLog-3.txt", "c");
    std::filesystem::remove(dir / "WoWCombatLog-1.txt");
    EXPECT_EQ(names(), (std::vector<std::string>{"WoWCombatLog-2.txt", "WoWCombatLog-3.txt"}));
    EXPECT_EQ(fs.lists, 2);
    // Changed just now, within the folder clock's tick: read again each time until it settles.
    names();
    EXPECT_EQ(fs.lists, 3);
    settle();
    names();
    names();
    // After settling, the first call lists once more and the second reuses it: 4 in total.
    EXPECT_EQ(fs.lists, 4);
    // The cache's own counter agrees with the wrapper's listing count.
    EXPECT_EQ(cache.folder_reads(), 4u);

    std::filesystem::remove_all(dir.path());
    // Once the folder is gone, listing it reports an error rather than a cached result.
    EXPECT_FALSE(cache.list(fs, dir.path()).ok());
}
