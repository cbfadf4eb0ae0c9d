#pragma once
// The command table between the page and native code: one registry, names unique.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/scheduler.hpp"
#include "common/result.hpp"
#include "shell/ipc.hpp"
#include "shell/permissions.hpp"

namespace quellmir::shell {

struct Call {
    std::string command;
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    std::string body;
    bool has_body = false;
    std::string window_label;
};

// Delivers the answer; called once, on the main thread.
using Reply = std::function<void(Answer)>;

enum class RunOn {
    main_thread, // body runs inside the dispatch, on the main thread
    background,  // body runs on a worker thread; its answer is posted back to the main thread
    deferred,    // body starts on the main thread and answers later through the Reply it is given
};

struct CommandOptions {
    RunOn run_on = RunOn::main_thread;
    bool takes_body = false; // raw byte bodies are refused unless the command reads one
};

class CommandRegistry {
  public:
    using Body = std::function<Answer(const Call&)>;
    using DeferredBody = std::function<void(const Call&, Reply)>;

    CommandRegistry(const PermissionSet& permissions, platform::Scheduler& scheduler)
        : m_permissions(permissions), m_scheduler(scheduler) {}

    // Refuses an empty name or one already taken.
    Status add(std::string name, Body body, CommandOptions options = {});
    Status add_deferred(std::string name, DeferredBody body, bool takes_body = false);
    bool contains(std::string_view name) const { return m_commands.find(name) != m_commands.end(); }

    // Checks the permission set, finds the command and runs it; every path ends in exactly one reply.
    void dispatch(Call call, Reply reply);

  private:
    struct Entry {
        CommandOptions options;
        Body body;
        DeferredBody deferred;
    };
    const PermissionSet& m_permissions;
    platform::Scheduler& m_scheduler;
    std::map<std::string, Entry, std::less<>> m_commands;
};

// Argument readers: a missing key or a value of the wrong type gives a text naming command and key.
Result<std::string> arg_string(const Call& call, std::string_view key);
Result<bool> arg_bool(const Call& call, std::string_view key);
Result<std::uint64_t> arg_u64(const Call& call, std::string_view key);
// An optional object argument ("options"); absent or null gives an empty object.
Result<nlohmann::ordered_json> arg_object(const Call& call, std::string_view key);

} // namespace quellmir::shell
