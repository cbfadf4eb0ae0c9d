/*
 * Tests two helpers. BackgroundThreads waits for every started body in join_all or in its
 * destructor, and after join_all it drops new work without running it. PageCrashes decides from
 * crash times whether a page is reloaded. page_given_up_html builds the page shown once reloading
 * stops.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "shell/background.hpp"
#include "shell/page_crashes.hpp"

using namespace quellmir::shell;
using namespace std::chrono_literals;

TEST(BackgroundThreads, JoinAllWaitsForEveryBodyAndThenRefusesNewOnes) {
    std::atomic<int> finished{0};
    BackgroundThreads threads;
    for (int i = 0; i < 20; ++i)
        threads.start([&finished, i] {
            // Delays of 0, 20, 40 and 60 ms make the bodies finish out of start order, so join_all
            // must wait for all of them and not just the first.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 4 * 20));
            ++finished;
        });
    // join_all returns only after all twenty bodies have run.
    threads.join_all();
    EXPECT_EQ(finished.load(), 20);

    bool dropped = false;
    struct OnDrop {
        bool* flag;
        ~OnDrop() { *flag = true; }
    };
    // The lambda holds the only other copy of guard, so dropped turns true at guard.reset() only
    // if start has already destroyed the body instead of keeping it to run later.
    auto guard = std::make_shared<OnDrop>(OnDrop{&dropped});
    threads.start([guard, &finished] { ++finished; });
    guard.reset();
    EXPECT_TRUE(dropped) << "work started after join_all is dropped at once";
    EXPECT_EQ(finished.load(), 20);
}

TEST(BackgroundThreads, FinishedThreadsDoNotPileUp) {
    std::atomic<int> finished{0};
    {
        BackgroundThreads threads;
        for (int i = 0; i < 300; ++i) threads.start([&finished] { ++finished; });
    } // the destructor joins what is left
    EXPECT_EQ(finished.load(), 300);
}

TEST(PageCrashes, ReloadsAFewTimesInAShortSpanThenGivesUp) {
    using Clock = PageCrashes::Clock;
    const Clock::time_point t0{};
    struct Case {
        std::vector<std::chrono::seconds> crashes;
        std::vector<bool> reloads;
    } cases[] = {
        {{0s, 1s, 2s, 3s}, {true, true, true, false}},
        {{0s, 1s, 2s, 3s, 400s}, {true, true, true, false, true}}, // the span has passed
        {{0s, 100s, 200s, 300s, 310s}, {true, true, true, true, false}},
        {{0s, 299s, 299s, 299s}, {true, true, true, false}},
    };
    for (const Case& c : cases) {
        PageCrashes crashes;
        std::vector<bool> got;
        // A fresh PageCrashes per case keeps counts apart. Across the cases a fourth crash close
        // to earlier ones is not reloaded, while a crash long after the rest (400s) or crashes
        // spread 100s apart keep being reloaded.
        for (auto at : c.crashes) got.push_back(crashes.should_reload(t0 + at));
        EXPECT_EQ(got, c.reloads);
    }
}

TEST(PageCrashes, TheGivenUpPageSaysWhyAndRunsNoScript) {
    for (auto [why, text] : {std::pair{PageEnd::crashed, "its process crashed"},
                             std::pair{PageEnd::out_of_memory, "it ran out of memory"},
                             std::pair{PageEnd::ended_by_program, "its process was ended"}}) {
        const std::string html = page_given_up_html(why);
        EXPECT_NE(html.find(text), std::string::npos) << html;
        EXPECT_NE(html.find("<title>Quellmir stopped</title>"), std::string::npos);
        EXPECT_EQ(html.find("<script"), std::string::npos);
    }
}
