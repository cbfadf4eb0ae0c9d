// A watched folder whose file system stops answering (a network share gone away): no start, stop or
// end of the watch state waits on it, and what is left behind ends once the folder answers again.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "watch/call_thread.hpp"
#include "watch/leavable_file_system.hpp"
#include "watch/watch_commands.hpp"
#include "watch_test_util.hpp"

using namespace quellmir::watch;
using namespace quellmir::watch::testing;
using namespace std::chrono_literals;
using quellmir::Result;
using quellmir::Status;

namespace {

// The real file system, except that every call on a path below `stalled`, reads included, waits while
// the share is down.
class StallingFileSystem final : public FileSystem {
  public:
    explicit StallingFileSystem(std::filesystem::path stalled) : m_stalled(std::move(stalled)) {}

    void down() {
        std::lock_guard lock(m_mutex);
        m_up = false;
    }
    void up() {
        std::lock_guard lock(m_mutex);
        m_up = true;
        m_changed.notify_all();
    }
    // Waits until `n` calls in all have got stuck on the share.
    bool wait_stuck(int n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_stuck >= n; });
    }

    Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) override {
        pass(dir);
        return m_real->list_dir(dir);
    }
    Result<std::vector<std::string>> list_names(const std::filesystem::path& dir) override {
        pass(dir);
        return m_real->list_names(dir);
    }
    Result<FileInfo> stat(const std::filesystem::path& path) override {
        pass(path);
        return m_real->stat(path);
    }
    Result<std::unique_ptr<FileReader>> open_at(const std::filesystem::path& path, std::uint64_t offset) override {
        pass(path);
        auto inner = m_real->open_at(path, offset);
        if (!inner) return inner;
        return std::unique_ptr<FileReader>(std::make_unique<Reader>(*this, path, std::move(inner.value())));
    }

  private:
    struct Reader final : FileReader {
        Reader(StallingFileSystem& fs, std::filesystem::path path, std::unique_ptr<FileReader> inner)
            : m_fs(fs), m_path(std::move(path)), m_inner(std::move(inner)) {}
        Result<std::size_t> read(char* buf, std::size_t n) override {
            m_fs.pass(m_path);
            return m_inner->read(buf, n);
        }
        StallingFileSystem& m_fs;
        std::filesystem::path m_path;
        std::unique_ptr<FileReader> m_inner;
    };

    void pass(const std::filesystem::path& p) {
        const auto rel = p.lexically_relative(m_stalled);
        if (rel.empty() || *rel.begin() == "..") return;
        std::unique_lock lock(m_mutex);
        if (m_up) return;
        ++m_stuck;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_up; });
    }

    std::shared_ptr<FileSystem> m_real = posix_file_system();
    std::filesystem::path m_stalled;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_up = true;
    int m_stuck = 0;
};

struct Share {
    TempDir root;
    std::filesystem::path share = root / "share"; // on the share that stops answering
    std::filesystem::path local = root / "local";
    // Shared, as the calls left behind hold it until they end.
    std::shared_ptr<StallingFileSystem> fs = std::make_shared<StallingFileSystem>(share);
    RecordingSink sink;
    std::unique_ptr<WatchState> state;
    int threads_before = CallThread::threads_running();

    Share() {
        std::filesystem::create_directories(share);
        std::filesystem::create_directories(local);
        write_file(share / "WoWCombatLog-share.txt", kHeader + mplus_run(7));
        write_file(local / "WoWCombatLog-local.txt", kHeader + mplus_run(12));
        state = std::make_unique<WatchState>(sink, fs, WatchOptions{20ms, std::size_t{1} << 16, [](const std::string&) {}});
    }
    ~Share() {
        fs->up();
        state.reset();
    }
    // The calls left behind end once the share answers again.
    bool left_calls_end() {
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            if (CallThread::threads_running() <= threads_before) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

// Starts watching without waiting; the answer comes in the future.
std::future<Status> start(WatchState& state, const std::filesystem::path& dir) {
    auto answer = std::make_shared<std::promise<Status>>();
    auto answered = answer->get_future();
    start_watching(state, dir.string(), [answer](Status s) { answer->set_value(std::move(s)); });
    return answered;
}

template <class F>
bool returns_soon(F&& f) {
    auto done = std::async(std::launch::async, std::forward<F>(f));
    return done.wait_for(10s) == std::future_status::ready;
}

} // namespace

TEST(CallThread, PassesValuesAndThrowsInOrder) {
    CallThread calls;
    std::vector<int> order;
    EXPECT_EQ(calls.call<int>([&] { order.push_back(1); return 7; }), 7);
    EXPECT_THROW(calls.call<int>([&]() -> int { order.push_back(2); throw std::runtime_error("disk on fire"); }), std::runtime_error);
    EXPECT_EQ(calls.call<std::string>([&] { order.push_back(3); return std::string("x"); }), "x");
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A call that never answers by the deadline leaves the thread: it and every later call answer nothing,
// and the thread ends once the stuck call returns.
TEST(CallThread, ADeadlineLeavesACallThatDoesNotAnswer) {
    const int before = CallThread::threads_running();
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    {
        CallThread calls(CallThread::Clock::now() + 50ms);
        EXPECT_EQ(calls.call<int>([opened] { opened.wait(); return 1; }), std::nullopt);
        EXPECT_TRUE(calls.left());
        int ran = 0;
        EXPECT_EQ(calls.call<int>([&] { return ++ran; }), std::nullopt);
        EXPECT_EQ(ran, 0);
        // What is let go of after the leave still goes, on a thread of its own.
        auto released = std::make_shared<std::promise<void>>();
        auto gone = released->get_future();
        calls.post([released] { released->set_value(); });
        EXPECT_EQ(gone.wait_for(10s), std::future_status::ready);
    }
    gate->set_value();
    // Threads of earlier tests may still be ending: the count only has to come back down.
    for (auto end = std::chrono::steady_clock::now() + 10s; CallThread::threads_running() > before && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    EXPECT_LE(CallThread::threads_running(), before);
}

TEST(LeavableFileSystem, ACallInProgressFailsAtOnceWhenLeft) {
    TempDir dir;
    auto stalling = std::make_shared<StallingFileSystem>(dir.path());
    LeavableFileSystem fs(stalling);
    write_file(dir / "a.txt", "abc");
    auto reader = fs.open_at(dir / "a.txt", 1);
    ASSERT_TRUE(reader.ok());
    char buf[8] = {};
    EXPECT_EQ(reader.value()->read(buf, sizeof buf).value(), 2u);
    EXPECT_EQ(std::string(buf, 2), "bc");

    stalling->down();
    auto listing = std::async(std::launch::async, [&] { return fs.list_dir(dir.path()); });
    ASSERT_TRUE(stalling->wait_stuck(1));
    fs.leave();
    ASSERT_EQ(listing.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(listing.get().error(), LEFT_FILE_SYSTEM);
    EXPECT_EQ(fs.stat(dir.path()).error(), LEFT_FILE_SYSTEM);
    EXPECT_EQ(reader.value()->read(buf, sizeof buf).error(), LEFT_FILE_SYSTEM);
    reader.value().reset(); // its file is closed on a thread of its own
    stalling->up();
}

// A start whose folder does not answer holds no caller; another folder chosen meanwhile is watched at
// once, and the stalled start gives way to it without waiting for its folder.
TEST(Stalled, AStartOnAFolderThatDoesNotAnswerGivesWayToALaterOne) {
    Share s;
    s.fs->down();
    auto stalled = start(*s.state, s.share);
    ASSERT_TRUE(s.fs->wait_stuck(1)) << "the folder's test never reached it";
    EXPECT_EQ(stalled.wait_for(0ms), std::future_status::timeout);

    ASSERT_TRUE(returns_soon([&] { EXPECT_TRUE(start_watching(*s.state, s.local.string()).ok()); }));
    ASSERT_TRUE(s.sink.wait_for_named("backfill-complete", 1));
    ASSERT_EQ(stalled.wait_for(10s), std::future_status::ready) << "the overtaken start waited for its folder";
    EXPECT_TRUE(stalled.get().ok());
    const auto runs = s.sink.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["fileName"], "WoWCombatLog-local.txt");

    s.fs->up();
    std::this_thread::sleep_for(100ms); // several polls
    EXPECT_EQ(s.sink.runs().size(), 1u) << "the overtaken start changed the watch once its folder answered";
    EXPECT_EQ((*s.state->tail())->watch_dir, s.local);
    EXPECT_TRUE(stop_watching(*s.state).ok());
    EXPECT_TRUE(s.left_calls_end());
}

// As when the calls ran one after another: a failing start leaves an earlier one still testing its
// folder to go on once that folder answers.
TEST(Stalled, AFailingStartLetsAnEarlierOneGoOn) {
    Share s;
    s.fs->down();
    auto stalled = start(*s.state, s.share);
    ASSERT_TRUE(s.fs->wait_stuck(1));
    const std::string missing = (s.root / "missing").string();
    EXPECT_EQ(start_watching(*s.state, missing).error(), "not a directory: " + missing);
    EXPECT_EQ(stalled.wait_for(0ms), std::future_status::timeout);
    s.fs->up();
    ASSERT_EQ(stalled.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(stalled.get().ok());
    ASSERT_TRUE(s.sink.wait_for_named("backfill-complete", 1));
    EXPECT_EQ(s.sink.runs().at(0)["fileName"], "WoWCombatLog-share.txt");
    EXPECT_TRUE(stop_watching(*s.state).ok());
}

// The share stops answering while it is watched: a poll sits in it. Stopping, a stop that overtakes a
// start still testing the folder, and the end of the state (the program's quit) all return at once.
TEST(Stalled, StopRestartAndQuitNeverWaitOnTheFolder) {
    Share s;
    ASSERT_TRUE(start_watching(*s.state, s.share.string()).ok());
    ASSERT_TRUE(s.sink.wait_for_named("backfill-complete", 1));
    s.fs->down();
    append_file(s.share / "WoWCombatLog-share.txt", mplus_run(8));
    ASSERT_TRUE(s.fs->wait_stuck(1)) << "no poll reached the folder";

    ASSERT_TRUE(returns_soon([&] { EXPECT_TRUE(stop_watching(*s.state).ok()); }));
    EXPECT_EQ(*s.state->watcher(), nullptr);
    EXPECT_FALSE(s.state->tail()->has_value());

    auto again = start(*s.state, s.share);
    ASSERT_TRUE(s.fs->wait_stuck(2));
    ASSERT_TRUE(returns_soon([&] { EXPECT_TRUE(stop_watching(*s.state).ok()); }));
    ASSERT_EQ(again.wait_for(10s), std::future_status::ready) << "a start overtaken by a stop waited for its folder";
    EXPECT_TRUE(again.get().ok());
    EXPECT_FALSE(s.state->tail()->has_value()) << "the overtaken start changed the state";

    auto last = start(*s.state, s.share);
    ASSERT_TRUE(s.fs->wait_stuck(3));
    ASSERT_TRUE(returns_soon([&] { s.state.reset(); })) << "the end of the watch state waited for the folder";
    ASSERT_EQ(last.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(s.sink.runs().size(), 1u) << "only the backfill's run: nothing arrived from the stuck folder";
    s.fs->up();
    EXPECT_TRUE(s.left_calls_end());
}
