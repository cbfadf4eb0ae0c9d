// The log scan over real temporary folders, called directly (no watcher thread, no sleeps).
#include <gtest/gtest.h>

#include <functional>

#include "watch/watch_commands.hpp"
#include "watch/watch_state.hpp"
#include "watch_test_util.hpp"

using namespace quellmir::watch;
using namespace quellmir::watch::testing;
using quellmir::Result;

namespace {

// Passes everything to the real file system but can fail reads after a number of bytes.
class FlakyFileSystem final : public FileSystem {
  public:
    // Each reader copies fail_reads_after when it is opened, so changing it later only affects
    // readers opened by later scans.
    std::shared_ptr<FileSystem> real = posix_file_system();
    std::optional<std::uint64_t> fail_reads_after; // bytes a reader gives before failing
    bool fail_list = false;

    // With fail_list set, the scan sees the folder as unlistable even when a valid log is in it.
    Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) override {
        if (fail_list) return quellmir::fail("listing refused");
        return real->list_dir(dir);
    }
    Result<FileInfo> stat(const std::filesystem::path& path) override { return real->stat(path); }
    // Only open_at is wrapped; list_dir and stat failures come from the real file system alone.
    Result<std::unique_ptr<FileReader>> open_at(const std::filesystem::path& path, std::uint64_t offset) override {
        auto inner = real->open_at(path, offset);
        if (!inner) return inner;
        return std::unique_ptr<FileReader>(std::make_unique<Reader>(std::move(inner.value()), fail_reads_after));
    }

  private:
    struct Reader final : FileReader {
        Reader(std::unique_ptr<FileReader> inner, std::optional<std::uint64_t> budget)
            : m_inner(std::move(inner)), m_budget(budget) {}
        // The budget counts down over one reader's life. For example, with a budget of 10 and n of
        // 64, the read is clamped to 10 bytes. If all 10 arrive, the budget hits zero and the next
        // read fails instead of returning a short count.
        Result<std::size_t> read(char* buf, std::size_t n) override {
            if (m_budget && *m_budget == 0) return quellmir::fail("injected read failure");
            if (m_budget) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *m_budget));
            auto got = m_inner->read(buf, n);
            // Only bytes actually read are charged, so a failed inner read leaves the budget as it
            // was.
            if (got && m_budget) *m_budget -= got.value();
            return got;
        }
        std::unique_ptr<FileReader> m_inner;
        std::optional<std::uint64_t> m_budget;
    };
};

struct Fixture {
    // The default chunk of 8 MiB reads each test log in one go; smaller chunks make the scan see a
    // run split across many reads.
    explicit Fixture(std::size_t chunk = std::size_t{8} << 20, std::uint64_t store_cap = CARVED_STORE_CAP,
                     std::size_t max_line = quellmir::carve::MAX_LINE_BYTES)
        : fs(std::make_shared<FlakyFileSystem>()),
          state(sink, fs,
                WatchOptions{std::chrono::milliseconds(1500), chunk,
                             [this](const std::string& what) { reported.push_back(what); }, store_cap, max_line}) {
        // Sets the watch folder directly instead of calling start_watching, so no watcher thread
        // runs and each scan happens only when a test calls it.
        state.tail()->emplace().watch_dir = dir.path();
    }
    std::uint64_t scan() { return scan_logs(state, false); }
    std::string take(RunId id) {
        auto r = take_carved_run(state, id);
        // Errors come back in angle brackets, so a test can compare a taken run and a refusal with
        // the same string check.
        return r ? r.value().str() : "<" + r.error() + ">";
    }
    // Keystone levels of the runs announced so far, in order (the tests give each run its own level).
    std::vector<int> levels() const {
        std::vector<int> out;
        for (const auto& r : sink.runs()) out.push_back(r["level"].get<int>());
        return out;
    }

    TempDir dir;
    RecordingSink sink;
    std::shared_ptr<FlakyFileSystem> fs;
    std::vector<std::string> reported; // scans here run on the test's thread
    // Declared last so that sink, fs and reported exist before state's options capture them, and
    // so state is destroyed first.
    WatchState state;
};

} // namespace

TEST(Scan, ReadsOnlyTheNewestLogAndSwitches) {
    Fixture f;
    write_file(f.dir / "WoWCombatLog-A.txt", kHeader + mplus_run(2));
    write_file(f.dir / "WoWCombatLog-B.txt", kHeader + mplus_run(3));
    set_mtime(f.dir / "WoWCombatLog-A.txt", 1);
    set_mtime(f.dir / "WoWCombatLog-B.txt", 2);
    // The scan returns the number of runs it announced. A's run is older by mtime and is not
    // carved yet.
    EXPECT_EQ(f.scan(), 1u);
    ASSERT_EQ(f.sink.runs().size(), 1u);
    EXPECT_EQ(f.sink.runs()[0]["fileName"], "WoWCombatLog-B.txt");
    EXPECT_EQ(f.sink.runs()[0]["level"], 3);

    // A becomes the newest: read from its first byte.
    append_file(f.dir / "WoWCombatLog-A.txt", kFiller);
    set_mtime(f.dir / "WoWCombatLog-A.txt", 3);
    EXPECT_EQ(f.scan(), 1u);
    ASSERT_EQ(f.sink.runs().size(), 2u);
    EXPECT_EQ(f.sink.runs()[1]["fileName"], "WoWCombatLog-A.txt");
    EXPECT_EQ(f.sink.runs()[1]["id"], 1);
    // Ids keep counting across files, so A's run gets 1 after B's 0. The carved bytes start with
    // the header and hold no filler.
    EXPECT_EQ(f.take(1), kHeader + mplus_run(2));
}

TEST(Scan, NoGrowthNoEvents) {
    Fixture f;
    write_file(f.dir / "WoWCombatLog.txt", kHeader + mplus_run());
    EXPECT_EQ(f.scan(), 1u);
    // The offset already sits at the file's end, so nothing is read or told again.
    EXPECT_EQ(f.scan(), 0u);
    EXPECT_EQ(f.sink.events().size(), 1u);
}

TEST(Scan, RunSpanningScansIsAnnouncedOnce) {
    const std::string run = mplus_run();
    // A 7-byte chunk forces many reads that split lines as well as the run.
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        Fixture f(chunk);
        const auto log = f.dir / "WoWCombatLog.txt";
        write_file(log, kHeader + run.substr(0, 100));
        // An open run stays pending across scans until its end line arrives. Then it is announced
        // once, along with the raid pull appended behind it.
        EXPECT_EQ(f.scan(), 0u);
        append_file(log, run.substr(100, 50));
        EXPECT_EQ(f.scan(), 0u);
        append_file(log, run.substr(150) + raid_pull());
        EXPECT_EQ(f.scan(), 2u);
        EXPECT_EQ(f.scan(), 0u);
        const auto runs = f.sink.runs();
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0]["kind"], "mplus");
        EXPECT_EQ(runs[0]["lines"], 4);
        EXPECT_EQ(runs[1]["kind"], "raid-encounter");
        EXPECT_EQ(runs[1]["bossName"], "Fractillus");
        EXPECT_EQ(f.take(0), kHeader + run);
    }
}

TEST(Scan, ShrunkOrReplacedFileIsReadAgain) {
    Fixture f;
    const auto log = f.dir / "WoWCombatLog.txt";
    write_file(log, kHeader + mplus_run(5) + kFiller);
    EXPECT_EQ(f.scan(), 1u);

    // Truncated below the offset: carved again under a new id.
    write_file(log, kHeader + mplus_run(6));
    // The file is shorter than the saved offset, so it is read from byte zero and the new run gets
    // the next id.
    EXPECT_EQ(f.scan(), 1u);
    EXPECT_EQ(f.sink.runs()[1]["id"], 1);
    EXPECT_EQ(f.sink.runs()[1]["level"], 6);

    // Replaced by a new file of at least the same length: read from its start, not from the old offset.
    const auto tmp = f.dir / "next";
    write_file(tmp, kHeader + mplus_run(7) + kFiller + kFiller);
    std::filesystem::rename(tmp, log);
    // The length did not shrink, yet the run at the new file's start is still found.
    EXPECT_EQ(f.scan(), 1u);
    ASSERT_EQ(f.sink.runs().size(), 3u);
    EXPECT_EQ(f.sink.runs()[2]["level"], 7);
    EXPECT_EQ(f.take(2), kHeader + mplus_run(7));
}

TEST(Scan, FailedReadLosesNothing) {
    Fixture f(64);
    const auto log = f.dir / "WoWCombatLog.txt";
    write_file(log, kHeader + mplus_run(2) + mplus_run(3) + mplus_run(4));

    f.fs->fail_reads_after = 0;
    // A read that fails at once leaves the offset at zero, so the next scan starts over with
    // nothing lost.
    EXPECT_EQ(f.scan(), 0u);
    EXPECT_EQ((*f.state.tail())->offset, 0u);

    // Fails part-way: the runs completed before the failure are announced, the rest wait.
    f.fs->fail_reads_after = kHeader.size() + mplus_run(2).size() + 10;
    EXPECT_EQ(f.scan(), 1u);

    f.fs->fail_reads_after.reset();
    // The remaining two runs are announced. Run 3 is taken whole, including the 10 bytes read
    // before the failure.
    EXPECT_EQ(f.scan(), 2u);
    const auto runs = f.sink.runs();
    ASSERT_EQ(runs.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(runs[i]["level"], i + 2);
    EXPECT_EQ(f.take(1), kHeader + mplus_run(3));
}

TEST(Scan, SkipsWhatIsNotAReadableLog) {
    Fixture f;
    EXPECT_EQ(f.scan(), 0u) << "empty folder";
    // A folder, a log in a subfolder, a name with an invalid byte, a lowercase name and a .bak
    // suffix are each passed over.
    std::filesystem::create_directory(f.dir / "WoWCombatLog-folder.txt");
    std::filesystem::create_directory(f.dir / "sub");
    write_file(f.dir / "sub" / "WoWCombatLog.txt", kHeader + mplus_run());
    write_file(f.dir / "WoWCombatLog-\xff.txt", kHeader + mplus_run());
    write_file(f.dir / "wowcombatlog.txt", kHeader + mplus_run());
    write_file(f.dir / "WoWCombatLog.txt.bak", kHeader + mplus_run());
    EXPECT_EQ(f.scan(), 0u);

    f.fs->fail_list = true;
    write_file(f.dir / "WoWCombatLog.txt", kHeader + mplus_run());
    // A listing failure announces nothing. The next scan after listing works again picks the log
    // up.
    EXPECT_EQ(f.scan(), 0u) << "unlistable folder";
    f.fs->fail_list = false;
    EXPECT_EQ(f.scan(), 1u);

    // Deleted while watched, then the folder itself disappears: nothing, and no crash.
    std::filesystem::remove(f.dir / "WoWCombatLog.txt");
    EXPECT_EQ(f.scan(), 0u);
    std::filesystem::remove_all(f.dir.path());
    // Scanning a folder that no longer exists returns zero instead of failing.
    EXPECT_EQ(f.scan(), 0u);
    EXPECT_EQ(f.sink.runs().size(), 1u);
}

TEST(Scan, GarbageAndNulBytes) {
    Fixture f(5);
    // The explicit length of 12 is needed because the literal holds NULs.
    const std::string garbage("\0\0\xff\xfe\r\n\x80\x81,\"\0\n", 12);
    write_file(f.dir / "WoWCombatLog.txt",
               garbage + kHeader + garbage + mplus_run(9, "Bad\xff\xfeName") + garbage + raid_pull("\xc3\x28") + garbage);
    // A 5-byte chunk plus garbage around every part checks that lines are still found among NULs
    // and stray CR/LF.
    EXPECT_EQ(f.scan(), 2u);
    const auto runs = f.sink.runs();
    ASSERT_EQ(runs.size(), 2u);
    // Each invalid byte in a payload becomes U+FFFD. For "\xc3\x28", the lead byte has no
    // continuation, so it is replaced and the '(' is kept.
    EXPECT_EQ(runs[0]["dungeon"], "Bad\xEF\xBF\xBD\xEF\xBF\xBDName");
    EXPECT_EQ(runs[1]["bossName"], "\xEF\xBF\xBD(");
    // The carved bytes keep the raw invalid name, so only the event payload is rewritten.
    EXPECT_EQ(f.take(0), kHeader + mplus_run(9, "Bad\xff\xfeName"));
    // Payloads always serialise, whatever the log held.
    for (const auto& r : runs) EXPECT_NO_THROW((void)r.dump());
}

TEST(Scan, FailingSinkKeepsTheRun) {
    struct ThrowingSink final : quellmir::platform::EventSink {
        void emit(std::string_view, const nlohmann::ordered_json&) override { throw std::runtime_error("web view gone"); }
    } sink;
    TempDir dir;
    WatchState state(sink);
    state.tail()->emplace().watch_dir = dir.path();
    write_file(dir / "WoWCombatLog.txt", kHeader + mplus_run());
    // The run still counts as announced and stays in the store even though emitting it threw.
    EXPECT_EQ(scan_logs(state, false), 1u);
    EXPECT_TRUE(take_carved_run(state, 0).ok());
}

TEST(Scan, WithoutTailDoesNothing) {
    RecordingSink sink;
    WatchState state(sink);
    // Without a tail there is no folder to scan, so the scan returns zero.
    EXPECT_EQ(scan_logs(state, true), 0u);
}

// Files that change between two scans in ways their length alone does not show. Each run has its
// own level, so the levels announced show what was carved, and how often.
TEST(Scan, FileChangesBetweenTwoScans) {
    const std::string run2 = mplus_run(2);
    // Splits off the run's last line by its timestamp, leaving run2_open as a run that is still in
    // progress.
    const std::string end2 = run2.substr(run2.rfind("5/9 22:37"));
    const std::string run2_open = run2.substr(0, run2.size() - end2.size());
    std::string padding; // more than the probes at the file's head cover
    while (padding.size() < 2 * PROBE_BYTES) padding += kFiller;
    struct Case {
        const char* name;
        std::function<void(Fixture&, const std::filesystem::path& log)> steps;
        std::vector<int> want;
    };
    const std::vector<Case> cases = {
        {"truncated and refilled past the old length",
         [&](Fixture& f, const auto& log) {
             write_file(log, kHeader + run2);
             f.scan();
             write_file(log, kHeader + mplus_run(3) + mplus_run(4));
             f.scan();
         },
         {2, 3, 4}},
        {"rewritten to the same length",
         [&](Fixture& f, const auto& log) {
             write_file(log, kHeader + run2);
             set_mtime(log, 1);
             f.scan();
             write_file(log, kHeader + mplus_run(3));
             set_mtime(log, 2);
             f.scan();
         },
         {2, 3}},
        {"rewritten past its first bytes",
         [&](Fixture& f, const auto& log) {
             write_file(log, kHeader + padding + run2);
             f.scan();
             write_file(log, kHeader + padding + mplus_run(3) + mplus_run(5));
             f.scan();
         },
         {2, 3, 5}},
        {"a run ends just before a new log appears",
         [&](Fixture& f, const auto& log) {
             write_file(log, kHeader + run2_open);
             set_mtime(log, 1);
             f.scan();
             append_file(log, end2);
             set_mtime(log, 2);
             write_file(f.dir / "WoWCombatLog-next.txt", kHeader + mplus_run(3));
             set_mtime(f.dir / "WoWCombatLog-next.txt", 3);
             f.scan();
         },
         {2, 3}},
        {"renamed away, a new log under its name",
         [&](Fixture& f, const auto& log) {
             write_file(log, kHeader + run2_open);
             f.scan();
             append_file(log, end2);
             set_mtime(log, 1);
             std::filesystem::rename(log, f.dir / "WoWCombatLog-old.txt");
             write_file(log, kHeader + mplus_run(3));
             set_mtime(log, 2);
             f.scan();
         },
         {2, 3}},
        {"modification time flips back and forth",
         [&](Fixture& f, const auto& log) {
             const auto other = f.dir / "WoWCombatLog-other.txt";
             write_file(other, kHeader + mplus_run(2));
             set_mtime(other, 1);
             const std::string run4 = mplus_run(4);
             write_file(log, kHeader + mplus_run(3) + run4.substr(0, 60));
             set_mtime(log, 2);
             f.scan();
             set_mtime(other, 3); // the older log looks newest for a while
             f.scan();
             append_file(log, run4.substr(60));
             set_mtime(log, 4);
             f.scan();
         },
         {3, 2, 4}},
        {"two logs appear between two scans",
         [&](Fixture& f, const auto& log) {
             write_file(log, kHeader + run2);
             set_mtime(log, 1);
             f.scan();
             write_file(f.dir / "WoWCombatLog-b.txt", kHeader + mplus_run(3));
             set_mtime(f.dir / "WoWCombatLog-b.txt", 2);
             write_file(f.dir / "WoWCombatLog-c.txt", kHeader + mplus_run(4));
             set_mtime(f.dir / "WoWCombatLog-c.txt", 3);
             f.scan();
         },
         {2, 3, 4}},
        {"an old log copied into the folder",
         [&](Fixture& f, const auto& log) {
             write_file(log, kHeader + mplus_run(3) + mplus_run(4));
             set_mtime(log, 1);
             f.scan();
             std::filesystem::copy_file(log, f.dir / "WoWCombatLog-copy.txt");
             set_mtime(f.dir / "WoWCombatLog-copy.txt", 2);
             f.scan();
             append_file(log, mplus_run(5));
             set_mtime(log, 3);
             f.scan();
         },
         {3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.steps(f, f.dir / "WoWCombatLog.txt");
        EXPECT_EQ(f.levels(), c.want);
        // A fresh fixture per case; the extra scan proves no case leaves changes unread.
        EXPECT_EQ(f.scan(), 0u) << "a scan without changes announces nothing";
    }
}

TEST(Scan, StoreDropsTheOldestRunsPastItsCap) {
    const std::uint64_t run_size = kHeader.size() + mplus_run(2).size();
    // The cap holds two runs of run_size (the runs share one length) with 10 bytes spare, so a
    // third forces the oldest out.
    Fixture f(std::size_t{8} << 20, 2 * run_size + 10);
    const auto log = f.dir / "WoWCombatLog.txt";
    write_file(log, kHeader + mplus_run(2) + mplus_run(3));
    EXPECT_EQ(f.scan(), 2u);
    EXPECT_TRUE(f.reported.empty());
    append_file(log, mplus_run(4));
    // Announcing comes first. The store then drops run 0 and reports it once.
    EXPECT_EQ(f.scan(), 1u) << "announced even though an older run had to go";
    EXPECT_EQ(f.take(0), "<no carved run 0>");
    EXPECT_EQ(f.take(2), kHeader + mplus_run(4));
    ASSERT_EQ(f.reported.size(), 1u);
    EXPECT_NE(f.reported[0].find("carved run 0 dropped"), std::string::npos) << f.reported[0];

    // What the page took no longer counts; a run larger than the whole cap is still kept.
    append_file(log, mplus_run(5));
    // Taking run 2 freed its bytes, so run 3 fits beside run 1 with nothing dropped.
    EXPECT_EQ(f.scan(), 1u);
    EXPECT_EQ(f.take(1), kHeader + mplus_run(3));
    std::string huge = mplus_run(6);
    for (int i = 0; i < 40; ++i) huge.insert(huge.find("5/9 22:37"), kFiller);
    append_file(log, huge);
    // The oversized run 4 pushes out run 3 but is kept itself. Once it is taken, the store holds
    // zero bytes.
    EXPECT_EQ(f.scan(), 1u);
    EXPECT_EQ(f.take(3), "<no carved run 3>");
    EXPECT_EQ(f.take(4), kHeader + huge);
    EXPECT_EQ(f.state.carved()->held, 0u);
}

TEST(Scan, AnEndlessLineIsDroppedWithANote) {
    Fixture f(64, CARVED_STORE_CAP, 256);
    const auto log = f.dir / "WoWCombatLog.txt";
    // Ten thousand NULs with no newline form one line past the 256-byte limit.
    write_file(log, kHeader + mplus_run(2) + std::string(10'000, '\0'));
    EXPECT_EQ(f.scan(), 1u);
    // The carver's buffer stays within the limit instead of growing with the line.
    EXPECT_LE((*f.state.tail())->carver.pending_bytes(), 256u);
    ASSERT_EQ(f.reported.size(), 1u);
    EXPECT_EQ(f.reported[0], "WoWCombatLog.txt: 1 line(s) longer than 256 bytes left out");
    // The newline ends the overlong line, so the run after it is carved normally.
    append_file(log, std::string(5'000, '\0') + "\n" + mplus_run(3));
    EXPECT_EQ(f.scan(), 1u);
    EXPECT_EQ(f.levels(), (std::vector<int>{2, 3}));
    EXPECT_EQ(f.reported.size(), 1u) << "the same line is told once";
}
