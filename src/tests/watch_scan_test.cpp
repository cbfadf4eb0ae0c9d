// The log scan over real temporary folders, called directly (no watcher thread, no sleeps).
#include <gtest/gtest.h>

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
    std::shared_ptr<FileSystem> real = posix_file_system();
    std::optional<std::uint64_t> fail_reads_after; // bytes a reader gives before failing
    bool fail_list = false;

    Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) override {
        if (fail_list) return quellmir::fail("listing refused");
        return real->list_dir(dir);
    }
    Result<FileInfo> stat(const std::filesystem::path& path) override { return real->stat(path); }
    Result<std::unique_ptr<FileReader>> open_at(const std::filesystem::path& path, std::uint64_t offset) override {
        auto inner = real->open_at(path, offset);
        if (!inner) return inner;
        return std::unique_ptr<FileReader>(std::make_unique<Reader>(std::move(inner.value()), fail_reads_after));
    }

  private:
    struct Reader final : FileReader {
        Reader(std::unique_ptr<FileReader> inner, std::optional<std::uint64_t> budget)
            : m_inner(std::move(inner)), m_budget(budget) {}
        Result<std::size_t> read(char* buf, std::size_t n) override {
            if (m_budget && *m_budget == 0) return quellmir::fail("injected read failure");
            if (m_budget) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *m_budget));
            auto got = m_inner->read(buf, n);
            if (got && m_budget) *m_budget -= got.value();
            return got;
        }
        std::unique_ptr<FileReader> m_inner;
        std::optional<std::uint64_t> m_budget;
    };
};

struct Fixture {
    explicit Fixture(std::size_t chunk = std::size_t{8} << 20)
        : fs(std::make_shared<FlakyFileSystem>()), state(sink, fs, WatchOptions{std::chrono::milliseconds(1500), chunk, {}}) {
        state.tail()->emplace().watch_dir = dir.path();
    }
    std::uint64_t scan() { return scan_logs(state, false); }
    std::string take(RunId id) {
        auto r = take_carved_run(state, id);
        return r ? r.value().str() : "<" + r.error() + ">";
    }

    TempDir dir;
    RecordingSink sink;
    std::shared_ptr<FlakyFileSystem> fs;
    WatchState state;
};

} // namespace

TEST(Scan, ReadsOnlyTheNewestLogAndSwitches) {
    Fixture f;
    write_file(f.dir / "WoWCombatLog-A.txt", kHeader + mplus_run(2));
    write_file(f.dir / "WoWCombatLog-B.txt", kHeader + mplus_run(3));
    set_mtime(f.dir / "WoWCombatLog-A.txt", 1);
    set_mtime(f.dir / "WoWCombatLog-B.txt", 2);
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
    EXPECT_EQ(f.take(1), kHeader + mplus_run(2));
}

TEST(Scan, NoGrowthNoEvents) {
    Fixture f;
    write_file(f.dir / "WoWCombatLog.txt", kHeader + mplus_run());
    EXPECT_EQ(f.scan(), 1u);
    EXPECT_EQ(f.scan(), 0u);
    EXPECT_EQ(f.sink.events().size(), 1u);
}

TEST(Scan, RunSpanningScansIsAnnouncedOnce) {
    const std::string run = mplus_run();
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        Fixture f(chunk);
        const auto log = f.dir / "WoWCombatLog.txt";
        write_file(log, kHeader + run.substr(0, 100));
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
    EXPECT_EQ(f.scan(), 1u);
    EXPECT_EQ(f.sink.runs()[1]["id"], 1);
    EXPECT_EQ(f.sink.runs()[1]["level"], 6);

    // Replaced by a new file of at least the same length: read from its start, not from the old offset.
    const auto tmp = f.dir / "next";
    write_file(tmp, kHeader + mplus_run(7) + kFiller + kFiller);
    std::filesystem::rename(tmp, log);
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
    EXPECT_EQ(f.scan(), 0u);
    EXPECT_EQ((*f.state.tail())->offset, 0u);

    // Fails part-way: the runs completed before the failure are announced, the rest wait.
    f.fs->fail_reads_after = kHeader.size() + mplus_run(2).size() + 10;
    EXPECT_EQ(f.scan(), 1u);

    f.fs->fail_reads_after.reset();
    EXPECT_EQ(f.scan(), 2u);
    const auto runs = f.sink.runs();
    ASSERT_EQ(runs.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(runs[i]["level"], i + 2);
    EXPECT_EQ(f.take(1), kHeader + mplus_run(3));
}

TEST(Scan, SkipsWhatIsNotAReadableLog) {
    Fixture f;
    EXPECT_EQ(f.scan(), 0u) << "empty folder";
    std::filesystem::create_directory(f.dir / "WoWCombatLog-folder.txt");
    std::filesystem::create_directory(f.dir / "sub");
    write_file(f.dir / "sub" / "WoWCombatLog.txt", kHeader + mplus_run());
    write_file(f.dir / "WoWCombatLog-\xff.txt", kHeader + mplus_run());
    write_file(f.dir / "wowcombatlog.txt", kHeader + mplus_run());
    write_file(f.dir / "WoWCombatLog.txt.bak", kHeader + mplus_run());
    EXPECT_EQ(f.scan(), 0u);

    f.fs->fail_list = true;
    write_file(f.dir / "WoWCombatLog.txt", kHeader + mplus_run());
    EXPECT_EQ(f.scan(), 0u) << "unlistable folder";
    f.fs->fail_list = false;
    EXPECT_EQ(f.scan(), 1u);

    // Deleted while watched, then the folder itself disappears: nothing, and no crash.
    std::filesystem::remove(f.dir / "WoWCombatLog.txt");
    EXPECT_EQ(f.scan(), 0u);
    std::filesystem::remove_all(f.dir.path());
    EXPECT_EQ(f.scan(), 0u);
    EXPECT_EQ(f.sink.runs().size(), 1u);
}

TEST(Scan, GarbageAndNulBytes) {
    Fixture f(5);
    const std::string garbage("\0\0\xff\xfe\r\n\x80\x81,\"\0\n", 12);
    write_file(f.dir / "WoWCombatLog.txt",
               garbage + kHeader + garbage + mplus_run(9, "Bad\xff\xfeName") + garbage + raid_pull("\xc3\x28") + garbage);
    EXPECT_EQ(f.scan(), 2u);
    const auto runs = f.sink.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["dungeon"], "Bad\xEF\xBF\xBD\xEF\xBF\xBDName");
    EXPECT_EQ(runs[1]["bossName"], "\xEF\xBF\xBD(");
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
    EXPECT_EQ(scan_logs(state, false), 1u);
    EXPECT_TRUE(take_carved_run(state, 0).ok());
}

TEST(Scan, WithoutTailDoesNothing) {
    RecordingSink sink;
    WatchState state(sink);
    EXPECT_EQ(scan_logs(state, true), 0u);
}
