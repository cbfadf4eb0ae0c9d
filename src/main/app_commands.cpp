#include "main/app_commands.hpp"

#include <atomic>
#include <memory>

#include "main/history_dirs.hpp"
#include "watch/watch_commands.hpp"

namespace quellmir::app {

using shell::Answer;
using shell::Call;

namespace {

Answer from_status(const Status& s) { return s ? Answer::null() : Answer::error(s.error()); }

} // namespace

Status register_app_commands(shell::CommandRegistry& registry, AppCommandDeps d) {
    // The bodies outlive this call; they hold the dependencies by value (references and the data dir).
    auto deps = std::make_shared<AppCommandDeps>(std::move(d));
    Status s = ok_status();
    auto add = [&](const char* name, shell::CommandRegistry::Body body, shell::CommandOptions options = {}) {
        if (s) s = registry.add(name, std::move(body), options);
    };

    add("quit_app", [deps](const Call&) {
        deps->run_loop.request_exit(0);
        return Answer::null();
    });
    add("is_debug_build", [deps](const Call&) { return Answer::json(deps->debug_build); });
    add("stop_watching", [deps](const Call&) { return from_status(watch::stop_watching(deps->watch)); });
    add("take_carved_run", [deps](const Call& call) {
        auto id = shell::arg_u64(call, "id");
        if (!id) return Answer::error(id.error());
        auto run = watch::take_carved_run(deps->watch, id.value());
        if (!run) return Answer::error(run.error());
        // The run's own buffer goes to the page: no copy of a run that may be tens of megabytes.
        auto held = std::make_shared<const carve::Bytes>(std::move(run.value()));
        return Answer::bytes(shell::HeldBytes{held, held->view()});
    });
    // Candidate folders may sit on a share that stopped answering: looked for off the main thread, for a
    // bounded time (LOG_DIR_LOOKUP_WAIT).
    add("default_log_dir", [](const Call&) {
        auto dir = watch::default_log_dir();
        if (!dir) return Answer::error(dir.error());
        return dir.value() ? Answer::json(*dir.value()) : Answer::null();
    }, {shell::RunOn::background});
    add("log_dir_candidates", [](const Call&) { return Answer::json(watch::log_dir_candidates()); }, {shell::RunOn::background});
    add("allow_history_dir", [deps](const Call& call) {
        auto dir = shell::arg_string(call, "dir");
        if (!dir) return Answer::error(dir.error());
        if (!deps->data_dir) return Answer::error(deps->data_dir.error());
        return from_status(ensure_allowed_dir(deps->scope, deps->data_dir.value(), dir.value()));
    });
    auto swept = std::make_shared<std::atomic<bool>>(false);
    add("default_history_dir", [deps, swept](const Call&) {
        if (!deps->data_dir) return Answer::error(deps->data_dir.error());
        std::string dir = history_dir_of(deps->data_dir.value());
        if (Status ok = ensure_allowed_dir(deps->scope, deps->data_dir.value(), dir); !ok) return Answer::error(ok.error());
        // Once per process, before the page writes: what a killed save left behind goes.
        if (!swept->exchange(true)) shell::remove_stale_temp_files(dir);
        return Answer::json(dir);
    });
    add("set_low_resource_mode", [deps](const Call& call) {
        auto enabled = shell::arg_bool(call, "enabled");
        if (!enabled) return Answer::error(enabled.error());
        // The generation is left alone: a pending tear-down re-reads the flag when it fires.
        deps->lowres.lowres_enabled.store(enabled.value(), std::memory_order_seq_cst);
        return Answer::null();
    });
    if (!s) return s;

    // The folder is tested off the main thread, which a folder that does not answer would hold.
    s = registry.add_deferred("start_watching", [deps](const Call& call, shell::Reply reply) {
        auto dir = shell::arg_string(call, "dir");
        if (!dir) return reply(Answer::error(dir.error()));
        watch::start_watching(deps->watch, dir.value(), [deps, reply](Status s) {
            deps->main_loop.post([reply, a = from_status(s)]() mutable { reply(std::move(a)); });
        });
    });
    if (!s) return s;

    return registry.add_deferred("oauth_capture", [deps](const Call& call, shell::Reply reply) {
        auto url = shell::arg_string(call, "authorizeUrl");
        if (!url) return reply(Answer::error(url.error()));
        if (Status checked = auth::check_browser_url(url.value()); !checked) return reply(Answer::error(checked.error()));
        // The runner answers on its own thread (or at once when busy); replies belong to the main loop.
        deps->sign_in.start(url.value(), [deps, reply](Result<auth::OAuthCapture> result) {
            Answer a = result ? Answer::json(result.value().to_json()) : Answer::error(result.error());
            deps->main_loop.post([reply, a = std::move(a)]() mutable { reply(std::move(a)); });
        });
    });
}

} // namespace quellmir::app
