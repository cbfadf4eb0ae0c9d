/*
 * Checks the run loop's exit rules and the helper that runs startup work on its own thread.
 * on_run_event maps each event to a decision: an exit request with no code is refused and the
 * other cases proceed. RunLoop passes allowed exits to a platform::AppControl, which is replaced
 * here by a recorder. run_on_thread runs a body on a new thread with the stack size it is given,
 * and it reports both an exception from the body and a thread that cannot start as an error
 * Status.
 */
#include <pthread.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "main/run_loop.hpp"
#include "main/startup.hpp"

using namespace quellmir;
using app::RunDecision;
using app::RunEvent;

namespace {

// Keeps every code passed to exit, in call order, so a test can see which exits the loop asked for
// and with what code.
class RecordingControl final : public platform::AppControl {
  public:
    void exit(int code) override { codes.push_back(code); }
    std::vector<int> codes;
};

TEST(RunLoop, RefusesExitRequestsWithoutACode) {
    struct Case {
        RunEvent event;
        RunDecision decision;
    } cases[] = {
        {{RunEvent::Kind::exit_requested, std::nullopt}, RunDecision::refuse_exit},
        {{RunEvent::Kind::exit_requested, 0}, RunDecision::proceed},
        {{RunEvent::Kind::exit_requested, 3}, RunDecision::proceed},
        {{RunEvent::Kind::ready, std::nullopt}, RunDecision::proceed},
        {{RunEvent::Kind::other, std::nullopt}, RunDecision::proceed},
    };
    // Streaming the index labels a failure with the case it came from.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(app::on_run_event(cases[i].event), cases[i].decision) << i;
}

TEST(RunLoop, LastWindowGoneKeepsRunningAndQuitEndsWithZero) {
    RecordingControl control;
    app::RunLoop loop(control);
    // Losing the last window must not exit, and an exit request without a code is refused, so no
    // code is recorded until request_exit(0) forwards exactly one 0.
    loop.on_last_window_gone();
    loop.request_exit(std::nullopt);
    EXPECT_TRUE(control.codes.empty());
    loop.request_exit(0);
    EXPECT_EQ(control.codes, std::vector<int>{0});
}

TEST(Startup, ContextThreadHasAnEightMebibyteStack) {
    std::size_t stack = 0;
    bool other_thread = false;
    pthread_t caller = pthread_self();
    Status s = app::run_on_thread(app::kContextThreadStack, [&] {
        // Comparing thread ids shows the body ran on a new thread and not on the caller's.
        other_thread = !pthread_equal(caller, pthread_self());
        pthread_attr_t attr;
        // An ASSERT inside the lambda only returns from the lambda, so on failure stack stays 0
        // and the EXPECT_GE below fails too.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_TRUE(other_thread);
    // 8'388'608 is 8 × 1024 × 1024 bytes.
    EXPECT_EQ(app::kContextThreadStack, 8'388'608u);
    EXPECT_GE(stack, app::kContextThreadStack);
    // Allows the reported size to be at most 1u << 20 = 1,048,576 bytes above the request.
    EXPECT_LT(stack, app::kContextThreadStack + (1u << 20));
}

TEST(Startup, FailuresOfTheContextThreadAreReportedNotThrown) {
    // An exception thrown on the context thread comes back as a Status whose error is a fixed
    // prefix followed by the exception's message.
    Status thrown = app::run_on_thread(app::kContextThreadStack, [] { throw std::runtime_error("bad asset table"); });
    ASSERT_FALSE(thrown.ok());
    EXPECT_EQ(thrown.error(), "building the application context failed: bad asset table");

    // A stack no system can give makes the thread impossible to start.
    Status unstartable = app::run_on_thread(std::size_t(-1) / 2, [] {});
    // rfind(prefix, 0) == 0 is a starts-with test, because the text after the prefix comes from
    // the system.
    ASSERT_FALSE(unstartable.ok());
    EXPECT_EQ(unstartable.error().rfind("cannot start the context thread: ", 0), 0u) << unstartable.error();
}

} // namespace
