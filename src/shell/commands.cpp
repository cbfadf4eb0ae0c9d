/*
 * Routes calls from the page to native command bodies and makes sure each call gets a single
 * answer. dispatch checks the permission set first, then the registry, then whether a byte body is
 * accepted. It then runs the body in one of three ways: inline, on a worker through the scheduler,
 * or by handing it a Reply to call later. For the last two ways, ReplyOnce wraps the caller's
 * Reply so that a dropped answer becomes an error and a second answer is discarded. The arg_
 * readers give bodies uniform error text for missing or mistyped JSON keys.
 */
#include "shell/commands.hpp"

#include <atomic>
#include <exception>

namespace quellmir::shell {
namespace {

// Guarantees one answer per call: a body that drops its Reply still answers, with an error.
class ReplyOnce {
  public:
    ReplyOnce(std::string command, Reply reply, platform::Scheduler& scheduler)
        : m_command(std::move(command)), m_reply(std::move(reply)), m_scheduler(scheduler) {}
    ReplyOnce(const ReplyOnce&) = delete;
    ReplyOnce& operator=(const ReplyOnce&) = delete;
    // Runs when the last shared owner lets go, which may happen on a worker thread. The fallback
    // 500 is therefore posted through the scheduler instead of calling the Reply here.
    ~ReplyOnce() {
        if (!m_done.exchange(true)) {
            auto reply = std::move(m_reply);
            Answer a = Answer::error("command " + m_command + " gave no answer", 500);
            m_scheduler.post([reply = std::move(reply), a = std::move(a)]() mutable { reply(std::move(a)); });
        }
    }
    void answer(Answer a) {
        // The exchange lets exactly one of answer() and the destructor deliver; any later answer
        // is dropped silently.
        if (m_done.exchange(true)) return;
        m_reply(std::move(a));
    }

  private:
    std::string m_command;
    Reply m_reply;
    platform::Scheduler& m_scheduler;
    std::atomic<bool> m_done{false};
};

Answer run_guarded(const std::string& name, const CommandRegistry::Body& body, const Call& call) {
    try {
        // A thrown exception becomes a 500 answer naming the command, so a body that throws still
        // yields one reply.
        return body(call);
    } catch (const std::exception& e) {
        return Answer::error("command " + name + " failed: " + e.what(), 500);
    } catch (...) {
        return Answer::error("command " + name + " failed", 500);
    }
}

Error arg_error(const Call& call, std::string_view key, std::string_view expected) {
    return fail("invalid args `" + std::string(key) + "` for command `" + call.command + "`: expected " +
                std::string(expected));
}

const nlohmann::ordered_json* find_arg(const Call& call, std::string_view key) {
    // Args that are not a JSON object, such as an array, read as though every key were missing.
    if (!call.args.is_object()) return nullptr;
    auto it = call.args.find(key);
    return it == call.args.end() ? nullptr : &*it;
}

} // namespace

Status CommandRegistry::add(std::string name, Body body, CommandOptions options) {
    if (name.empty()) return fail("command name is empty");
    if (!body) return fail("command " + name + " has no body");
    // Deferred commands need a DeferredBody, so they have to come through add_deferred. An Entry
    // therefore never holds both a body and a deferred body.
    if (options.run_on == RunOn::deferred) return fail("command " + name + ": use add_deferred");
    if (m_commands.count(name)) return fail("command " + name + " is already registered");
    // The deferred member stays null; dispatch picks which member to call from run_on.
    m_commands.emplace(std::move(name), Entry{options, std::move(body), nullptr});
    return ok_status();
}

Status CommandRegistry::add_deferred(std::string name, DeferredBody body, bool takes_body) {
    if (name.empty()) return fail("command name is empty");
    if (!body) return fail("command " + name + " has no body");
    if (m_commands.count(name)) return fail("command " + name + " is already registered");
    m_commands.emplace(std::move(name), Entry{{RunOn::deferred, takes_body}, nullptr, std::move(body)});
    return ok_status();
}

void CommandRegistry::dispatch(Call call, Reply reply) {
    // Permission is checked before lookup, so a command that is not allowed answers 403 even when
    // it is not registered.
    if (!m_permissions.allows(call.command, call.window_label)) {
        reply(Answer::error(call.command + " not allowed", 403));
        return;
    }
    auto it = m_commands.find(call.command);
    if (it == m_commands.end()) {
        reply(Answer::error("command " + call.command + " not found", 404));
        return;
    }
    const Entry& entry = it->second;
    if (call.has_body && !entry.options.takes_body) {
        // No status code is given here, so this answer takes Answer::error's default.
        reply(Answer::error("command " + call.command + " takes JSON arguments, not a byte body"));
        return;
    }
    switch (entry.options.run_on) {
    case RunOn::main_thread:
        reply(run_guarded(it->first, entry.body, call));
        return;
    case RunOn::background: {
        // The pointer is shared because the worker task and the task it posts both hold it. If the
        // scheduler drops the task, the destructor still produces the 500 answer.
        auto once = std::make_shared<ReplyOnce>(call.command, std::move(reply), m_scheduler);
        m_scheduler.run_in_background([this, body = entry.body, name = it->first, call = std::move(call), once]() mutable {
            Answer a = run_guarded(name, body, call);
            // The answer is computed on the worker and posted back, so once->answer, and through
            // it the Reply, runs where the scheduler runs posted tasks.
            m_scheduler.post([once, a = std::move(a)]() mutable { once->answer(std::move(a)); });
        });
        return;
    }
    case RunOn::deferred: {
        auto once = std::make_shared<ReplyOnce>(call.command, std::move(reply), m_scheduler);
        try {
            // The body may call the Reply at once, later or never. If it never does, the
            // destructor answers once the last copy of this lambda is gone.
            entry.deferred(call, [once](Answer a) { once->answer(std::move(a)); });
        } catch (const std::exception& e) {
            // If the body already answered before it threw, ReplyOnce discards this error.
            once->answer(Answer::error("command " + call.command + " failed: " + e.what(), 500));
        }
        return;
    }
    }
}

Result<std::string> arg_string(const Call& call, std::string_view key) {
    const nlohmann::ordered_json* v = find_arg(call, key);
    if (!v) return fail("invalid args `" + std::string(key) + "` for command `" + call.command + "`: missing required key");
    if (!v->is_string()) return arg_error(call, key, "a string");
    return v->get<std::string>();
}

Result<bool> arg_bool(const Call& call, std::string_view key) {
    const nlohmann::ordered_json* v = find_arg(call, key);
    if (!v) return fail("invalid args `" + std::string(key) + "` for command `" + call.command + "`: missing required key");
    if (!v->is_boolean()) return arg_error(call, key, "a boolean");
    return v->get<bool>();
}

Result<std::uint64_t> arg_u64(const Call& call, std::string_view key) {
    const nlohmann::ordered_json* v = find_arg(call, key);
    if (!v) return fail("invalid args `" + std::string(key) + "` for command `" + call.command + "`: missing required key");
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    // A JSON integer stored as signed passes only when it is not negative: 5 gives 5, -1 fails.
    // Floating-point values always fail.
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return std::uint64_t(v->get<std::int64_t>());
    return arg_error(call, key, "an unsigned 64-bit integer");
}

Result<nlohmann::ordered_json> arg_object(const Call& call, std::string_view key) {
    const nlohmann::ordered_json* v = find_arg(call, key);
    // Unlike the other readers, a missing key is not an error here.
    if (!v || v->is_null()) return nlohmann::ordered_json::object();
    if (!v->is_object()) return arg_error(call, key, "an object");
    return *v;
}

} // namespace quellmir::shell
