/*
 * Tests CommandRegistry through a Harness that builds a Call for window "main", dispatches it and
 * records every Answer passed to the reply callback. Registration refuses empty and duplicate
 * names. Dispatch refuses unknown commands (404), commands the permission set denies (403) and
 * unexpected bodies, all without running the body. Argument helpers such as arg_bool and arg_u64
 * report type errors that name the key. Background commands answer only when
 * ManualScheduler::run_pending is called, and each call yields exactly one answer even when a body
 * drops its reply, replies twice or throws.
 */
#include <thread>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "shell/commands.hpp"

using namespace quellmir::shell;
using quellmir::platform::fake::ManualScheduler;
using nlohmann::json;

namespace {

// Member order matters: registry is built from permissions and scheduler, which must already be
// constructed.
struct Harness {
    PermissionSet permissions = default_permission_set();
    ManualScheduler scheduler;
    CommandRegistry registry{permissions, scheduler};
    std::vector<Answer> answers;

    void call(const std::string& name, json args = json::object(), std::optional<std::string> body = std::nullopt) {
        Call c;
        c.command = name;
        c.args = std::move(args);
        c.window_label = "main";
        if (body) {
            c.body = *body;
            // has_body is set together with body; dispatch treats a body sent to a command that
            // takes none as an error.
            c.has_body = true;
        }
        // The reply appends to answers, so answers.size() counts replies and last() is the newest;
        // last() must not be called while answers is empty.
        registry.dispatch(std::move(c), [this](Answer a) { answers.push_back(std::move(a)); });
    }
    const Answer& last() const { return answers.back(); }
};

} // namespace

TEST(CommandRegistry, RefusesDuplicateAndEmptyNames) {
    Harness h;
    auto body = [](const Call&) { return Answer::null(); };
    EXPECT_TRUE(h.registry.add("quit_app", body).ok());
    quellmir::Status dup = h.registry.add("quit_app", body);
    ASSERT_FALSE(dup.ok());
    EXPECT_NE(dup.error().find("already registered"), std::string::npos);
    EXPECT_FALSE(h.registry.add_deferred("quit_app", [](const Call&, Reply r) { r(Answer::null()); }).ok());
    EXPECT_FALSE(h.registry.add("", body).ok());
    EXPECT_TRUE(h.registry.add("Quit_app", body).ok()); // names are case-sensitive
}

TEST(CommandRegistry, DispatchRefusalsRunNoBody) {
    Harness h;
    int runs = 0;
    ASSERT_TRUE(h.registry.add("set_low_resource_mode", [&](const Call& c) {
        ++runs;
        auto enabled = arg_bool(c, "enabled");
        return enabled ? Answer::null() : Answer::error(enabled.error());
    }).ok());
    ASSERT_TRUE(h.registry.add("plugin:dialog|confirm", [&](const Call&) { ++runs; return Answer::json(true); }).ok());

    // Names match case-sensitively, so the mixed-case name is unknown and the 404 message repeats
    // it.
    h.call("Set_Low_Resource_Mode", {{"enabled", true}});
    EXPECT_EQ(h.last().status(), 404);
    EXPECT_NE(h.last().data().find("Set_Low_Resource_Mode"), std::string::npos);
    // The command is registered but not granted to window main by the default permission set, so
    // dispatch answers 403.
    h.call("plugin:dialog|confirm", {{"message", "sure?"}});
    EXPECT_EQ(h.last().status(), 403);
    // A body sent to a command that takes none is refused before the body runs; runs stays 0
    // across all three refusals.
    h.call("set_low_resource_mode", {{"enabled", true}}, std::string("bytes"));
    EXPECT_EQ(h.last().kind(), Answer::Kind::error);
    EXPECT_EQ(runs, 0);

    // From here the body does run, and arg_bool reports a wrong type and a missing key as errors
    // the body returns.
    h.call("set_low_resource_mode", {{"enabled", "yes"}});
    EXPECT_EQ(h.last().data(), "invalid args `enabled` for command `set_low_resource_mode`: expected a boolean");
    h.call("set_low_resource_mode");
    EXPECT_NE(h.last().data().find("missing required key"), std::string::npos);
    h.call("set_low_resource_mode", {{"enabled", false}});
    EXPECT_EQ(h.last().kind(), Answer::Kind::json);
    // Six calls gave six answers, so each refusal still produced exactly one answer.
    EXPECT_EQ(h.answers.size(), 6u);
}

TEST(CommandArgs, UnsignedIdsOnly) {
    struct Case {
        json value;
        bool ok;
    } cases[] = {
        {json(7), true},
        {json(18446744073709551615ull), true},
        {json(-1), false},
        {json(1.5), false},
        {json("7"), false},
        {json(nullptr), false},
        {json::array({7}), false},
    };
    // The largest uint64 is accepted, while negatives, fractions, numeric strings, null and arrays
    // are refused with the key in backticks in the error.
    for (const Case& c : cases) {
        Call call;
        call.command = "take_carved_run";
        call.args = {{"id", c.value}};
        auto id = arg_u64(call, "id");
        EXPECT_EQ(id.ok(), c.ok) << c.value.dump();
        if (!id.ok()) {
            EXPECT_NE(id.error().find("`id`"), std::string::npos);
        }
    }
}

TEST(CommandRegistry, BackgroundCommandsAnswerOnTheMainThread) {
    Harness h;
    auto main_id = std::this_thread::get_id();
    std::thread::id body_thread;
    ASSERT_TRUE(h.registry.add("oauth_capture", [&](const Call& c) {
        body_thread = std::this_thread::get_id();
        // value("authorizeUrl", "") falls back to an empty string if the key is absent.
        return Answer::json({{"code", c.args.value("authorizeUrl", "")}});
    }, {RunOn::background}).ok());
    h.call("oauth_capture", {{"authorizeUrl", "u"}});
    EXPECT_TRUE(h.answers.empty()); // not answered inside dispatch
    // Only run_pending delivers the background result, so the answer arrives on the thread that
    // calls it.
    h.scheduler.run_pending();
    ASSERT_EQ(h.answers.size(), 1u);
    EXPECT_NE(body_thread, main_id);
    EXPECT_EQ(h.last().value()["code"], "u");
}

TEST(CommandRegistry, EveryCallGetsExactlyOneAnswer) {
    Harness h;
    Reply kept;
    // This body drops its Reply without calling it; the registry still answers, with an error
    // containing "drops gave no answer".
    ASSERT_TRUE(h.registry.add_deferred("drops", [](const Call&, Reply) {}).ok());
    // This body replies twice, and only the first answer, 1, reaches the callback.
    ASSERT_TRUE(h.registry.add_deferred("twice", [](const Call&, Reply r) {
        r(Answer::json(1));
        r(Answer::json(2));
    }).ok());
    // at() on a missing key throws, and the throw becomes an error answer.
    ASSERT_TRUE(h.registry.add("throws", [](const Call& c) { return Answer::json(c.args.at("missing")); }).ok());
    ASSERT_TRUE(h.registry.add("bg_throws", [](const Call&) -> Answer { throw std::runtime_error("boom"); },
                               {RunOn::background}).ok());

    h.call("drops");
    h.call("twice");
    h.call("throws");
    h.call("bg_throws");
    h.scheduler.run_pending();
    // Four calls gave four answers. The order of the dropped and background answers is not fixed,
    // so the checks below search answers 1 to 3 for their texts.
    ASSERT_EQ(h.answers.size(), 4u);
    EXPECT_EQ(h.answers[0].value(), 1);              // "twice" answered first, once
    EXPECT_EQ(h.answers[1].kind(), Answer::Kind::error); // "throws"
    std::vector<std::string> texts;
    for (std::size_t i = 1; i < 4; ++i) texts.emplace_back(h.answers[i].data());
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](auto& t) { return t.find("drops gave no answer") != std::string::npos; }));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](auto& t) { return t.find("boom") != std::string::npos; }));
}
