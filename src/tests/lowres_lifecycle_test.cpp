/*
 * Drives WindowLifecycle through scripted steps on fake windows, a recording event sink and a
 * manual clock, then checks whether the main window ends visible, hidden or absent and which
 * events were raised. With low-resource mode on, closing the main window hides it and starts a
 * 5000 ms timer whose body posts a tear-down onto the main loop. The rows show that the tear-down
 * happens only when the mode is on at the hide and still on when the task runs, and no show or
 * later hide came in between. Further tests check the rebuilt window's spec, the order of window
 * calls, and that ThreadTimers runs bodies on a thread of its own until closed.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lowres/lowres.hpp"
#include "platform/fake/fakes.hpp"
#include "shell/app_config.hpp"

using namespace quellmir;
using namespace std::chrono_literals;
using lowres::LowResState;
using lowres::WindowLifecycle;

namespace {

// Timers run on the manual clock: advancing it runs a timer's body (the "timer thread"), which
// posts the tear-down; run_pending() then runs main-thread tasks.
struct Rig {
    platform::fake::RecordingWindows windows;
    platform::fake::RecordingEventSink events;
    platform::fake::ManualScheduler loop;
    LowResState state;
    // The timer starter posts onto the same manual loop, so timer bodies run only when a step
    // advances the clock. The main window spec given here is what a rebuild creates.
    WindowLifecycle life{{windows, events, loop, state,
                          [this](std::chrono::milliseconds d, std::function<void()> fn) { loop.post_after(d, std::move(fn)); },
                          shell::main_window_spec()}};

    // The main window exists before the first step. Close requests from the fake windows are
    // routed to the lifecycle, so the "close" step takes the same path as a real close.
    Rig() {
        EXPECT_TRUE(windows.create_window(shell::main_window_spec()).ok());
        windows.on_close_requested([this](std::string_view label) { life.on_close_requested(label); });
    }

    // Steps: on, off, close, show, +N (advance N ms and run main-thread tasks), tick+N (advance
    // only: a timer may have queued its task), run (main-thread tasks).
    void play(const std::string& script) {
        std::istringstream in(script);
        // Steps are separated by whitespace, and an unknown step fails the test without stopping
        // the script.
        for (std::string step; in >> step;) {
            if (step == "on") life.set_low_resource_mode(true);
            else if (step == "off") life.set_low_resource_mode(false);
            else if (step == "close") windows.request_close("main");
            else if (step == "show") life.show_main_window();
            else if (step == "run") loop.run_pending();
            else if (step.rfind("tick+", 0) == 0) loop.advance(std::chrono::milliseconds(std::stoi(step.substr(5))));
            else if (step[0] == '+') {
                loop.advance(std::chrono::milliseconds(std::stoi(step.substr(1))));
                loop.run_pending();
            } else ADD_FAILURE() << "unknown step " << step;
        }
    }

    // "absent" means the window was torn down and nothing rebuilt it.
    std::string window_state() const {
        auto it = windows.windows.find("main");
        if (it == windows.windows.end()) return "absent";
        return it->second.visible ? "visible" : "hidden";
    }

    // Event names are joined with single spaces in the order raised, and every event must carry a
    // null payload.
    std::string event_names() const {
        std::string out;
        for (const auto& [name, payload] : events.events) {
            EXPECT_TRUE(payload.is_null()) << name;
            out += (out.empty() ? "" : " ") + name;
        }
        return out;
    }
};

struct Scenario {
    const char* name;
    const char* script;
    const char* window; // visible, hidden or absent at the end
    const char* events;
};

// Worked example for the "close, show, close" rows: the first close is at t=0, show at 2000, the
// second close at 3000. The first timer fires at 5000 but is void, so the window stays hidden. The
// second timer fires at 8000, which +4999 +1 reaches, and the window is torn down.
const Scenario kScenarios[] = {
    {"mode off: close only hides", "close +60000", "hidden", "window-hidden"},
    {"mode on: still hidden just before 5 s", "on close +4999", "hidden", "window-hidden"},
    {"mode on: torn down at 5 s", "on close +5000", "absent", "window-hidden"},
    {"show within 5 s cancels the tear-down", "on close +4000 show +5000", "visible", "window-hidden window-shown"},
    {"close, show, close: only the second timer counts", "on close +2000 show +1000 close +2000", "hidden",
     "window-hidden window-shown window-hidden"},
    {"close, show, close: second timer tears down", "on close +2000 show +1000 close +4999 +1", "absent",
     "window-hidden window-shown window-hidden"},
    {"hide twice: the first timer is void", "on close +3000 close +2000", "hidden", "window-hidden window-hidden"},
    {"hide twice: the newer timer tears down", "on close +3000 close +5000", "absent", "window-hidden window-hidden"},
    {"mode switched off while the timer sleeps", "on close +2000 off +10000", "hidden", "window-hidden"},
    {"mode switched on after the hide starts no timer", "close on +10000", "hidden", "window-hidden"},
    {"off then on again before the timer fires still tears down", "on close +1000 off on +4000", "absent", "window-hidden"},
    {"show after a tear-down rebuilds without window-shown", "on close +5000 show", "visible", "window-hidden"},
    {"show on a visible window emits window-shown", "show", "visible", "window-shown"},
    // The timer passed its test and queued the task; a show handled before the task runs wins.
    {"show between the timer's test and the main-thread task", "on close tick+5000 show run", "visible",
     "window-hidden window-shown"},
    {"mode off between the timer's test and the task", "on close tick+5000 off run", "hidden", "window-hidden"},
};

// Lets gtest print a failing parameter as its name and script.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name << ": " << s.script; }

class LowResScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(LowResScenario, EndsInTheExpectedState) {
    const Scenario& s = GetParam();
    Rig rig;
    rig.play(s.script);
    EXPECT_EQ(rig.window_state(), s.window) << s.script;
    EXPECT_EQ(rig.event_names(), s.events) << s.script;
}

// Parameter names may contain only letters, digits and underscores in gtest, so every other
// character of the row name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Lifecycle, LowResScenario, ::testing::ValuesIn(kScenarios), [](const auto& info) {
    std::string n;
    for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

TEST(LowResLifecycle, RebuildUsesTheMainWindowSpecAndShowsTheOrderOfCalls) {
    Rig rig;
    rig.play("on close +5000 show");
    const platform::WindowSpec& spec = rig.windows.windows.at("main").spec;
    EXPECT_EQ(spec.title, "Quellmir");
    EXPECT_EQ(spec.page, "index.html");
    EXPECT_EQ(std::vector<int>({spec.width, spec.height, spec.min_width, spec.min_height}), std::vector<int>({1440, 920, 900, 600}));
    // A tear-down destroys the window and a show rebuilds it with create. In contrast, showing a
    // window that was only hidden shows, unminimizes and focuses it, as the second rig records.
    EXPECT_EQ(rig.windows.log, (std::vector<std::string>{"create main", "hide main", "destroy main", "create main"}));

    Rig shown;
    shown.play("close show");
    EXPECT_EQ(shown.windows.log, (std::vector<std::string>{"create main", "hide main", "show main", "unminimize main", "focus main"}));
}

TEST(LowResLifecycle, CloseOfAnotherWindowChangesNothing) {
    Rig rig;
    ASSERT_TRUE(rig.windows.create_window({"other", "x", "index.html"}).ok());
    rig.play("on");
    rig.windows.request_close("other");
    rig.play("+6000");
    EXPECT_TRUE(rig.windows.windows.at("other").visible);
    EXPECT_EQ(rig.window_state(), "visible");
    EXPECT_TRUE(rig.events.events.empty());
    // Besides the window and the events, the shared generation counter still reads 0.
    EXPECT_EQ(rig.state.generation.load(), 0u);
}

TEST(LowResLifecycle, TearDownRaisesLastWindowGoneOnce) {
    Rig rig;
    int gone = 0;
    rig.windows.on_last_window_gone([&] { ++gone; });
    // The second +5000 gives any further timer time to fire, proving the tear-down signals only
    // once.
    rig.play("on close +5000 +5000");
    EXPECT_EQ(gone, 1);
    // A stale task for a window already gone does nothing.
    rig.life.destroy_main_window(rig.state.generation.load());
    EXPECT_EQ(gone, 1);
}

// ThreadTimers runs a body on its own thread after the delay. A close() issued before a pending
// delay ends keeps that body from running, and the 200 ms sleep gives the 50 ms timer ample time
// to show this.
TEST(ThreadTimers, RunsBodiesUntilClosed) {
    lowres::ThreadTimers timers;
    auto start = timers.starter();
    std::promise<std::thread::id> fired;
    start(1ms, [&] { fired.set_value(std::this_thread::get_id()); });
    auto f = fired.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_NE(f.get(), std::this_thread::get_id()); // a timer thread of its own

    // The flag is held through a shared_ptr captured by value, so it stays valid even if the body
    // ran after the test had returned.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    start(50ms, [ran] { ran->store(true); });
    timers.close();
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(ran->load());
}

} // namespace
