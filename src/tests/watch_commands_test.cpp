// The watch commands with real folders and the polling watcher on a short interval.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>

#include "watch/watch_commands.hpp"
#include "watch_test_util.hpp"

using namespace quellmir::watch;
using namespace quellmir::watch::testing;
using namespace std::chrono_literals;
using quellmir::Result;

namespace {

struct Fixture {
    Fixture() : state(sink, posix_file_system(), WatchOptions{20ms, std::size_t{1} << 16, {}}) {}
    RecordingSink sink;
    TempDir dir;
    WatchState state;
};

// The real file system with two hooks: an action run once when the first reader closes (the
// backfill's read), and a number of opens that throw.
class HookedFileSystem final : public FileSystem {
  public:
    std::shared_ptr<FileSystem> real = posix_file_system();
    std::function<void()> after_first_read;
    std::function<void()> on_read; // before every read, on the reading thread
    std::atomic<int> opens_that_throw{0};

    Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) override { return real->list_dir(dir); }
    Result<FileInfo> stat(const std::filesystem::path& path) override { return real->stat(path); }
    Result<std::unique_ptr<FileReader>> open_at(const std::filesystem::path& path, std::uint64_t offset) override {
        if (opens_that_throw.load() > 0) {
            --opens_that_throw;
            throw std::runtime_error("disk on fire");
        }
        auto inner = real->open_at(path, offset);
        if (!inner) return inner;
        return std::unique_ptr<FileReader>(
            std::make_unique<Reader>(std::move(inner.value()), std::exchange(after_first_read, {}), on_read));
    }

  private:
    struct Reader final : FileReader {
        Reader(std::unique_ptr<FileReader> inner, std::function<void()> on_close, std::function<void()> on_read)
            : m_inner(std::move(inner)), m_on_close(std::move(on_close)), m_on_read(std::move(on_read)) {}
        ~Reader() override {
            if (m_on_close) m_on_close();
        }
        Result<std::size_t> read(char* buf, std::size_t n) override {
            if (m_on_read) m_on_read();
            return m_inner->read(buf, n);
        }
        std::unique_ptr<FileReader> m_inner;
        std::function<void()> m_on_close;
        std::function<void()> m_on_read;
    };
};

struct HookedFixture {
    HookedFixture()
        : fs(std::make_shared<HookedFileSystem>()),
          state(sink, fs, WatchOptions{20ms, std::size_t{1} << 16, [this](const std::string& what) {
                    std::lock_guard lock(mutex);
                    reported.push_back(what);
                }}) {}
    std::vector<std::string> reports() {
        std::lock_guard lock(mutex);
        return reported;
    }
    RecordingSink sink;
    TempDir dir;
    std::shared_ptr<HookedFileSystem> fs;
    std::mutex mutex;
    std::vector<std::string> reported;
    WatchState state;
};

std::size_t count_named(const std::vector<Event>& events, const std::string& name) {
    std::size_t n = 0;
    for (const auto& e : events) n += e.name == name;
    return n;
}

// Starts watching and waits for the backfill, which runs on the watcher's thread.
void start_and_backfill(WatchState& state, const RecordingSink& sink, const std::filesystem::path& dir) {
    const std::size_t done = count_named(sink.events(), "backfill-complete");
    ASSERT_TRUE(start_watching(state, dir.string()).ok());
    ASSERT_TRUE(sink.wait_for_named("backfill-complete", done + 1)) << "no backfill-complete";
}

} // namespace

TEST(Commands, StartWatchingRefusesWhatIsNotAFolder) {
    Fixture f;
    write_file(f.dir / "file.txt", "x");
    for (const std::string& dir : {(f.dir / "file.txt").string(), (f.dir / "missing").string(), std::string(),
                                  (f.dir / "missing").string() + "/../",
                                  // the system would read only up to the NUL: the folder itself
                                  f.dir.path().string() + std::string("\0/elsewhere", 11)}) {
        const auto r = start_watching(f.state, dir);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "not a directory: " + dir);
    }
    EXPECT_TRUE(f.sink.events().empty());
    EXPECT_FALSE(f.state.tail()->has_value());
    EXPECT_EQ(*f.state.watcher(), nullptr);
}

TEST(Commands, BackfillThenLiveRuns) {
    Fixture f;
    const auto log = f.dir / "WoWCombatLog-1.txt";
    write_file(log, kHeader + mplus_run(2) + raid_pull() + mplus_run(3).substr(0, 40));
    start_and_backfill(f.state, f.sink, f.dir.path());

    // Backfill events, all before backfill-complete, whose count matches them.
    auto events = f.sink.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].payload["backfill"], true);
    EXPECT_EQ(events[1].payload["backfill"], true);
    EXPECT_EQ(events[2].name, "backfill-complete");
    EXPECT_EQ(events[2].payload.dump(), R"({"count":2})");

    // The rest of the open run arrives later and is announced live by the watcher.
    append_file(log, mplus_run(3).substr(40));
    ASSERT_TRUE(f.sink.wait_for_events(4));
    events = f.sink.events();
    EXPECT_EQ(events[3].name, "run-carved");
    EXPECT_EQ(events[3].payload["backfill"], false);
    EXPECT_EQ(events[3].payload["level"], 3);
    EXPECT_EQ(events[3].payload["id"], 2);

    // A log in a subfolder is never read.
    std::filesystem::create_directory(f.dir / "sub");
    write_file(f.dir / "sub" / "WoWCombatLog-9.txt", kHeader + mplus_run(9));
    EXPECT_EQ(scan_logs(f.state, false), 0u);
    EXPECT_TRUE(stop_watching(f.state).ok());
    EXPECT_EQ(f.sink.events().size(), 4u);
}

TEST(Commands, BytesAppendedDuringTheBackfillAreAnnounced) {
    HookedFixture f;
    const auto log = f.dir / "WoWCombatLog.txt";
    write_file(log, kHeader + mplus_run(2) + mplus_run(3).substr(0, 40));
    // The game writes the rest of the run just after the backfill has read the file.
    f.fs->after_first_read = [&] { append_file(log, mplus_run(3).substr(40)); };
    start_and_backfill(f.state, f.sink, f.dir.path());
    EXPECT_EQ(f.sink.events().at(1).name, "backfill-complete");

    ASSERT_TRUE(f.sink.wait_for_events(3, 3s)) << "the appended run was never announced";
    const auto runs = f.sink.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1]["level"], 3);
    EXPECT_EQ(runs[1]["backfill"], false);
}

TEST(Commands, AThrowOnTheWatcherThreadIsReportedAndWatchingGoesOn) {
    HookedFixture f;
    const auto log = f.dir / "WoWCombatLog.txt";
    write_file(log, kHeader);
    start_and_backfill(f.state, f.sink, f.dir.path());

    f.fs->opens_that_throw = 3;
    append_file(log, mplus_run(4));
    // The failed scans are told once; a later poll reads the same bytes and announces the run.
    ASSERT_TRUE(f.sink.wait_for_events(2, 5s));
    EXPECT_EQ(f.sink.runs().at(0)["level"], 4);
    EXPECT_EQ(f.fs->opens_that_throw.load(), 0);
    EXPECT_EQ(f.reports(), std::vector<std::string>{"disk on fire"});

    f.fs->opens_that_throw = 1;
    append_file(log, mplus_run(5));
    ASSERT_TRUE(f.sink.wait_for_events(3, 5s));
    EXPECT_EQ(f.sink.runs().at(1)["level"], 5);
    EXPECT_EQ(f.reports().size(), 2u) << "a failure after a success is told again";
    EXPECT_TRUE(stop_watching(f.state).ok());
}

// A gate that holds the reading thread until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int reads = 0;
    std::thread::id reader;
    void pass() {
        std::unique_lock lock(m);
        ++reads;
        reader = std::this_thread::get_id();
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    bool wait_reads(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return reads >= n; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

// The caller of start_watching (the main thread in the program) never waits on the backfill's reads,
// and stopping cuts a long backfill short instead of waiting for all of it.
TEST(Commands, BackfillRunsOnTheWatchersThread) {
    HookedFixture f;
    write_file(f.dir / "WoWCombatLog.txt", kHeader + mplus_run(2) + mplus_run(3));
    Gate gate;
    f.fs->on_read = [&] { gate.pass(); };
    auto started = std::async(std::launch::async, [&] { return start_watching(f.state, f.dir.path().string()).ok(); });
    const bool returned = started.wait_for(10s) == std::future_status::ready;
    ASSERT_TRUE(gate.wait_reads(1));
    EXPECT_TRUE(returned) << "start_watching waited for the backfill's read";
    EXPECT_NE(gate.reader, std::this_thread::get_id());
    EXPECT_TRUE(f.sink.events().empty());
    gate.release();
    EXPECT_TRUE(started.get());
    ASSERT_TRUE(f.sink.wait_for_named("backfill-complete", 1));
    EXPECT_EQ(f.sink.events().back().payload["count"], 2);
    EXPECT_TRUE(stop_watching(f.state).ok());
}

// Stopping waits neither for the backfill's read in progress nor for the rest of the log.
TEST(Commands, StoppingCutsTheBackfillShort) {
    HookedFixture f; // reads 64 KiB at a time
    std::string big = kHeader;
    for (int i = 0; i < 3000; ++i) big += mplus_run(i + 2);
    write_file(f.dir / "WoWCombatLog.txt", big);
    Gate gate;
    f.fs->on_read = [&] { gate.pass(); };
    ASSERT_TRUE(start_watching(f.state, f.dir.path().string()).ok());
    ASSERT_TRUE(gate.wait_reads(1));
    auto stopped = std::async(std::launch::async, [&] { return stop_watching(f.state).ok(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "stop_watching waited for a read";
    EXPECT_TRUE(stopped.get());
    // The backfill, cut off from its file, tells what it announced before the stop.
    ASSERT_TRUE(f.sink.wait_for_named("backfill-complete", 1));
    gate.release();
    const auto events = f.sink.events();
    ASSERT_EQ(count_named(events, "backfill-complete"), 1u);
    EXPECT_EQ(events.back().name, "backfill-complete");
    const auto count = events.back().payload["count"].get<std::size_t>();
    EXPECT_EQ(count, count_named(events, "run-carved"));
    EXPECT_LT(count, 3000u) << "the whole log was read after the stop";
}

using CommandsDeathTest = ::testing::Test;

TEST(CommandsDeathTest, TheWatchStateRefusesLocksOutOfOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingSink sink;
    WatchState state(sink);
    {
        TailLock tail = state.tail();
        auto carved = tail.carved(); // the one nesting allowed
        carved->next_id = 7;
    }
    EXPECT_EQ(state.carved()->next_id, 7u);
    EXPECT_DEATH(
        {
            auto carved = state.carved();
            TailLock tail = state.tail();
        },
        "tail was taken while another part was held");
    EXPECT_DEATH(
        {
            TailLock tail = state.tail();
            auto carved = state.carved();
        },
        "carved was taken while another part was held");
    EXPECT_DEATH(
        {
            auto watcher = state.watcher();
            auto carved = state.carved();
        },
        "carved was taken");
}

TEST(Commands, EmptyFolderThenNewLog) {
    Fixture f;
    start_and_backfill(f.state, f.sink, f.dir.path());
    ASSERT_EQ(f.sink.events().size(), 1u);
    EXPECT_EQ(f.sink.events()[0].payload.dump(), R"({"count":0})");

    write_file(f.dir / "WoWCombatLog.txt", kHeader + raid_pull("Loom'ithar", 0));
    ASSERT_TRUE(f.sink.wait_for_events(2));
    const auto run = f.sink.events()[1].payload;
    EXPECT_EQ(run["backfill"], false);
    EXPECT_EQ(run["bossName"], "Loom'ithar");
    EXPECT_EQ(run["success"], false);
    EXPECT_EQ(take_carved_run(f.state, 0).value(), kHeader + raid_pull("Loom'ithar", 0));
}

TEST(Commands, RestartTakeAndStop) {
    Fixture f;
    write_file(f.dir / "WoWCombatLog.txt", kHeader + mplus_run(4) + mplus_run(5));
    start_and_backfill(f.state, f.sink, f.dir.path());
    start_and_backfill(f.state, f.sink, f.dir.path());

    // Second call: the store was emptied, the log read again, ids continue.
    const auto runs = f.sink.runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[2]["id"], 2);
    EXPECT_EQ(runs[3]["id"], 3);
    EXPECT_EQ(take_carved_run(f.state, 0).error(), "no carved run 0");

    ASSERT_TRUE(stop_watching(f.state).ok());
    EXPECT_FALSE(f.state.tail()->has_value());
    EXPECT_EQ(take_carved_run(f.state, 3).value(), kHeader + mplus_run(5));
    EXPECT_EQ(take_carved_run(f.state, 3).error(), "no carved run 3");
    EXPECT_EQ(take_carved_run(f.state, 18446744073709551615ull).error(), "no carved run 18446744073709551615");
    EXPECT_TRUE(stop_watching(f.state).ok()) << "stopping twice is harmless";
}

TEST(Commands, FolderDisappearsWhileWatched) {
    Fixture f;
    const auto sub = f.dir / "logs";
    std::filesystem::create_directory(sub);
    start_and_backfill(f.state, f.sink, sub);
    std::filesystem::remove_all(sub);
    ASSERT_TRUE(f.sink.wait_for_named("watch-folder", 1)) << "the missing folder was never told";
    std::this_thread::sleep_for(100ms); // a few more polls over the missing folder, told once
    std::filesystem::create_directory(sub);
    write_file(sub / "WoWCombatLog.txt", kHeader + mplus_run());
    ASSERT_TRUE(f.sink.wait_for_named("run-carved", 1));
    EXPECT_EQ(f.sink.runs().size(), 1u);
    // The page is told the folder went missing, once, and that it is back before its run arrives.
    std::vector<std::string> told;
    for (const auto& e : f.sink.events())
        if (e.name != "backfill-complete") told.push_back(e.name + (e.name == "watch-folder" ? e.payload.dump() : ""));
    EXPECT_EQ(told, (std::vector<std::string>{R"(watch-folder{"missing":true})", R"(watch-folder{"missing":false})", "run-carved"}));
    EXPECT_TRUE(stop_watching(f.state).ok());
}

// A watcher callback of the old folder must never announce the new folder's backfill as live.
TEST(Commands, RestartNeverAnnouncesBackfillAsLive) {
    Fixture f;
    TempDir other;
    std::string big = kHeader;
    for (int i = 0; i < 200; ++i) big += mplus_run(i % 30 + 2);
    write_file(other / "WoWCombatLog.txt", big);
    for (int round = 0; round < 10; ++round) {
        start_and_backfill(f.state, f.sink, f.dir.path());
        // Keep the old watcher busy with changes while the restart happens.
        write_file(f.dir / "WoWCombatLog.txt", kHeader + std::to_string(round) + "\n");
        std::this_thread::sleep_for(25ms);
        f.sink.clear();
        start_and_backfill(f.state, f.sink, other.path());
        const auto events = f.sink.events();
        ASSERT_FALSE(events.empty());
        ASSERT_EQ(events.back().name, "backfill-complete");
        EXPECT_EQ(events.back().payload["count"], 200);
        EXPECT_EQ(count_named(events, "run-carved"), 200u);
        for (const auto& e : events) {
            if (e.name == "run-carved") {
                ASSERT_EQ(e.payload["backfill"], true) << "round " << round;
            }
        }
    }
}

TEST(Commands, DefaultLogDir) {
    TempDir root;
    std::vector<std::filesystem::path> candidates;
    for (int i = 1; i <= 6; ++i) candidates.push_back(root / ("c" + std::to_string(i)));
    EXPECT_EQ(default_log_dir(candidates).value(), std::nullopt);

    std::filesystem::create_directory(candidates[1]);
    std::filesystem::create_directory(candidates[3]);
    write_file(candidates[0], "a file, not a folder");
    EXPECT_EQ(default_log_dir(candidates).value(), candidates[1].string());
}

TEST(Commands, DefaultLogDirCandidates) {
    const auto c = default_log_dir_candidates("/pfx", "/home/u");
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.front(), "/pfx/drive_c/Program Files (x86)/World of Warcraft/_retail_/Logs");
    EXPECT_EQ(c[1], "/pfx/drive_c/Program Files/World of Warcraft/_retail_/Logs");
    EXPECT_EQ(c.size(), 12u); // four distinct folders per prefix: D: and E: share C:'s drive_c paths
    EXPECT_EQ(c.back(), "/home/u/Games/battlenet/drive_c/Games/World of Warcraft/_retail_/Logs");
    EXPECT_EQ(std::count(c.begin(), c.end(), "/home/u/.wine/drive_c/Games/World of Warcraft/_retail_/Logs"), 1);
    EXPECT_TRUE(default_log_dir_candidates(nullptr, nullptr).empty());
    EXPECT_EQ(default_log_dir_candidates("", "/h").front(), "/h/.wine/drive_c/Program Files (x86)/World of Warcraft/_retail_/Logs");
}
