/*
 * Registers the plugin commands the page may call (dialog, notification, file and URL opener) on a
 * CommandRegistry. Each handler turns the call's arguments into a platform or scoped-file
 * operation and its outcome into an Answer. Registration stops at the first failed add and returns
 * that status. File and notify handlers run in the background, and the folder dialog answers later
 * through its reply callback. Handlers keep references, not copies, to the picker, notifier,
 * permissions, opener and scope they are given.
 */
#include "shell/plugins.hpp"

namespace quellmir::shell {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

// Success becomes a null JSON answer; a failure becomes an error with the default status 400.
Answer from_status(const Status& s) { return s ? Answer::null() : Answer::error(s.error()); }

// Only a real JSON true counts; a missing key, the string "true" or the number 1 all read as
// false.
bool option_flag(const ojson& options, const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

// A missing or non-string value gives nullopt, not an error, so optional settings simply stay
// unset.
std::optional<std::string> option_text(const ojson& options, const char* key) {
    auto it = options.find(key);
    if (it == options.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

Status register_dialogs(CommandRegistry& r, platform::FolderPicker& picker) {
    // Deferred: the reply is moved into the picker's callback and sent when the picker reports,
    // not when this lambda returns.
    Status s = r.add_deferred("plugin:dialog|open", [&picker](const Call& call, Reply reply) {
        auto options = arg_object(call, "options");
        if (!options) return reply(Answer::error(options.error()));
        platform::PickOptions o;
        o.directory = option_flag(options.value(), "directory");
        o.multiple = option_flag(options.value(), "multiple");
        o.default_path = option_text(options.value(), "defaultPath");
        o.title = option_text(options.value(), "title");
        // Copied by value so the callback does not depend on the local o once this lambda has
        // returned.
        bool multiple = o.multiple;
        picker.pick(o, [reply = std::move(reply), multiple](Result<std::vector<std::string>> chosen) {
            if (!chosen) return reply(Answer::error(chosen.error()));
            const auto& paths = chosen.value();
            // An empty choice answers null; with multiple, the paths come back as an array,
            // otherwise only the first path as a string.
            if (paths.empty()) return reply(Answer::null());
            if (multiple) return reply(Answer::json(paths));
            reply(Answer::json(paths.front()));
        });
    });
    // Page alerts and confirmations: defined by the plugin, refused by the permission set.
    for (const char* name : {"plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm"}) {
        // Each add runs only while the previous one succeeded, and the last status is returned.
        if (!s) return s;
        // Every call to these answers 403 with the command's name.
        s = r.add(name, [](const Call& call) { return Answer::error(call.command + " is not available", 403); });
    }
    return s;
}

Status register_notifications(CommandRegistry& r, platform::Notifier& notifier) {
    // The permission queries answer granted without asking anyone.
    Status s = r.add("plugin:notification|is_permission_granted", [](const Call&) { return Answer::json(true); });
    if (s) s = r.add("plugin:notification|request_permission", [](const Call&) { return Answer::json("granted"); });
    if (s) s = r.add("plugin:notification|permission_state", [](const Call&) { return Answer::json("granted"); });
    if (s)
        s = r.add("plugin:notification|notify", [&notifier](const Call& call) {
            auto options = arg_object(call, "options");
            if (!options) return Answer::error(options.error());
            auto title = option_text(options.value(), "title");
            // A title string is required; a missing or non-string body becomes the empty text.
            if (!title) return Answer::error("invalid args `options.title` for command `" + call.command + "`: expected a string");
            return from_status(notifier.notify(*title, option_text(options.value(), "body").value_or("")));
        }, {RunOn::background}); // a desktop bus call may stall; keep it off the main thread
    return s;
}

bool recursive_option(const Call& call) {
    // Missing or malformed options mean non-recursive.
    auto options = arg_object(call, "options");
    return options && option_flag(options.value(), "recursive");
}

Status register_fs(CommandRegistry& r, FileScope& scope) {
    // files keeps only a reference to scope, and each handler copies it, so all handlers see the
    // same allowed folders, including any added later.
    ScopedFiles files(scope);
    // File I/O never runs on the main thread: a slow disk, a network folder or a huge folder would stall
    // the window with it.
    const CommandOptions off_main{RunOn::background};
    Status s = r.add("plugin:fs|exists", [files](const Call& call) {
        auto path = arg_string(call, "path");
        if (!path) return Answer::error(path.error());
        auto e = files.exists(path.value());
        return e ? Answer::json(e.value()) : Answer::error(e.error());
    }, off_main);
    if (s)
        s = r.add("plugin:fs|mkdir", [files](const Call& call) {
            auto path = arg_string(call, "path");
            if (!path) return Answer::error(path.error());
            return from_status(files.mkdir(path.value(), recursive_option(call)));
        }, off_main);
    if (s)
        s = r.add("plugin:fs|read_dir", [files](const Call& call) {
            auto path = arg_string(call, "path");
            if (!path) return Answer::error(path.error());
            auto entries = files.read_dir(path.value());
            if (!entries) return Answer::error(entries.error());
            ojson out = ojson::array();
            for (const DirEntry& e : entries.value())
                out.push_back({{"name", e.name}, {"isDirectory", e.is_directory}, {"isFile", e.is_file}, {"isSymlink", e.is_symlink}});
            return Answer::json(std::move(out));
        }, off_main);
    if (s)
        s = r.add("plugin:fs|read_file", [files](const Call& call) {
            auto path = arg_string(call, "path");
            if (!path) return Answer::error(path.error());
            auto bytes = files.read_file(path.value());
            // Raw bytes reply as application/octet-stream. read_text_file below returns the same
            // bytes as a JSON string instead, with invalid UTF-8 becoming U+FFFD when it is
            // encoded.
            return bytes ? Answer::bytes(std::move(bytes.value())) : Answer::error(bytes.error());
        }, off_main);
    if (s)
        s = r.add("plugin:fs|read_text_file", [files](const Call& call) {
            auto path = arg_string(call, "path");
            if (!path) return Answer::error(path.error());
            auto bytes = files.read_file(path.value());
            return bytes ? Answer::json(std::move(bytes.value())) : Answer::error(bytes.error());
        }, off_main);
    if (s)
        s = r.add(
            "plugin:fs|write_file",
            [files](const Call& call) {
                auto path = arg_string(call, "path");
                if (!path) return Answer::error(path.error());
                // The bytes arrive only as a non-JSON body, so a request with a JSON body is
                // refused here.
                if (!call.has_body) return Answer::error("command " + call.command + " needs the file's bytes as the body");
                return from_status(files.write_file(path.value(), call.body));
            },
            {RunOn::background, true}); // the write ends in fsync, which may stall for seconds
    if (s)
        s = r.add("plugin:fs|write_text_file", [files](const Call& call) {
            auto path = arg_string(call, "path");
            if (!path) return Answer::error(path.error());
            auto contents = arg_string(call, "contents");
            if (!contents) return Answer::error(contents.error());
            // The text comes from the JSON arguments, unlike write_file's raw body.
            return from_status(files.write_file(path.value(), contents.value()));
        }, off_main);
    if (s)
        s = r.add("plugin:fs|remove", [files](const Call& call) {
            auto path = arg_string(call, "path");
            if (!path) return Answer::error(path.error());
            return from_status(files.remove(path.value(), recursive_option(call)));
        }, off_main);
    return s;
}

Status register_opener(CommandRegistry& r, const PermissionSet& permissions, platform::UrlOpener& opener) {
    return r.add("plugin:opener|open_url", [&permissions, &opener](const Call& call) {
        auto url = arg_string(call, "url");
        if (!url) return Answer::error(url.error());
        // The URL must pass the opener patterns before anything is opened; a refusal is 403.
        if (!permissions.opener_allows(url.value())) return Answer::error("not allowed to open url " + url.value(), 403);
        return from_status(opener.open_url(url.value()));
    });
}

} // namespace

Status register_plugins(CommandRegistry& registry, PluginServices services) {
    // Order of registration: dialogs, notifications, files, opener; the first failing status skips
    // the rest.
    Status s = register_dialogs(registry, services.picker);
    if (s) s = register_notifications(registry, services.notifier);
    if (s) s = register_fs(registry, services.scope);
    if (s) s = register_opener(registry, services.permissions, services.opener);
    return s;
}

} // namespace quellmir::shell
