#pragma once
// The program's own command table: the ten commands the page calls, with their argument checks.
#include <string>

#include "auth/oauth_capture.hpp"
#include "common/result.hpp"
#include "lowres/lowres.hpp"
#include "main/run_loop.hpp"
#include "platform/scheduler.hpp"
#include "shell/commands.hpp"
#include "shell/file_scope.hpp"
#include "watch/watch_state.hpp"

namespace quellmir::app {

struct AppCommandDeps {
    watch::WatchState& watch;
    lowres::LowResState& lowres;
    RunLoop& run_loop;
    shell::FileScope& scope;
    // The application's data folder, or the lookup's error text.
    Result<std::string> data_dir;
    bool debug_build;
    auth::OAuthCaptureRunner& sign_in;
    platform::Scheduler& main_loop; // answers of work done off the main thread (sign-in, start_watching) are handed back here
};

// Registers quit_app, is_debug_build, the four watch commands, the two history-folder commands,
// set_low_resource_mode and oauth_capture. Fails on a name already taken.
Status register_app_commands(shell::CommandRegistry& registry, AppCommandDeps deps);

} // namespace quellmir::app
