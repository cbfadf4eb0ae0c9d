// Program entry: assembles the desktop program on the GTK shell and hands the main thread to its loop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include <gtk/gtk.h>

#include "auth/oauth_capture.hpp"
#include "lowres/lowres.hpp"
#include "main/app_commands.hpp"
#include "main/install_layout.hpp"
#include "main/run_loop.hpp"
#include "main/startup.hpp"
#include "platform/gtk/gtk_services.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/gtk_tray.hpp"
#include "platform/unix/unix_instance.hpp"
#include "shell/data_dirs.hpp"
#include "shell/embedded.hpp"
#include "shell/plugins.hpp"
#include "tray/tray.hpp"
#include "watch/watch_state.hpp"
#ifdef QUELLMIR_TEST_HOOKS
#include "platform/gtk/test_control.hpp"
#endif

#ifndef QUELLMIR_DEV_BUILD
#define QUELLMIR_DEV_BUILD 0
#endif

namespace {

using namespace quellmir;

constexpr bool kDebugBuild = QUELLMIR_DEV_BUILD != 0;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "quellmir: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void build_failed(const std::string& error) { die("error while building the Quellmir desktop app: " + error); }

// The sign-in capture runs off the main thread; GIO's launcher is asked on the main thread.
auth::UrlOpener main_thread_opener(platform::Scheduler& loop, platform::UrlOpener& opener) {
    return [&loop, &opener](const std::string& url) -> Status {
        auto outcome = std::make_shared<std::promise<Status>>();
        auto answer = outcome->get_future();
        loop.post([outcome, &opener, url] { outcome->set_value(opener.open_url(url)); });
        // The loop may be ending; the capture then simply waits for a redirect that will not come.
        if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return ok_status();
        return answer.get();
    };
}

// Later starts ask the running program for its window; they may come before the window exists.
class ShowRequests {
  public:
    void operator()() {
        std::lock_guard lock(m_mutex);
        if (m_show) m_show();
    }
    void set(std::function<void()> show) {
        std::lock_guard lock(m_mutex);
        m_show = std::move(show);
    }

  private:
    std::mutex m_mutex;
    std::function<void()> m_show;
};

} // namespace

int main(int argc, char** argv) {
    std::optional<shell::AppContext> context;
    if (Status s = app::run_on_thread(app::kContextThreadStack, [&] { context.emplace(shell::create_app_context()); }); !s)
        die(s.error());

#ifdef QUELLMIR_TEST_HOOKS
    // Test-hook programs talk to fake online services on loopback.
    context->content_security_policy = shell::with_loopback_connect(context->content_security_policy);
#endif
    Result<std::string> data_dir = shell::app_data_dir_from_env(context->config.identifier);
    Result<std::string> cache_dir = shell::app_cache_dir_from_env(context->config.identifier);
    if (!data_dir) build_failed(data_dir.error());
    if (!cache_dir) build_failed(cache_dir.error());

    // One program per data folder: a second one would watch the same logs and write the same history.
    ShowRequests show_requests;
    platform::unix_host::UnixSingleInstance instance(
        platform::unix_host::instance_dir(std::getenv("XDG_RUNTIME_DIR"), context->config.identifier),
        platform::unix_host::instance_name(data_dir.value()));
    if (auto role = instance.claim([&show_requests] { show_requests(); }); !role)
        std::fprintf(stderr, "quellmir: starting without the single-instance guard: %s\n", role.error().c_str());
    else if (role.value() == platform::InstanceRole::handed_over)
        return 0;
    else if (role.value() == platform::InstanceRole::unanswered)
        die("Quellmir is already running but did not answer; not starting a second one");

    gtk_init(&argc, &argv);
    g_set_prgname(context->config.identifier.c_str());
    g_set_application_name(context->config.product_name.c_str());
    std::error_code ec;
    std::filesystem::create_directories(data_dir.value(), ec);

    // Installed, the icon goes by its theme name, which the desktop entry shares; from a build folder,
    // by a file written from the embedded icon.
    std::string icon_name;
    std::string notice_icon;
    if (auto share = app::installed_share_dir(std::filesystem::read_symlink("/proc/self/exe", ec), context->config.identifier)) {
        gtk_icon_theme_prepend_search_path(gtk_icon_theme_get_default(), (*share / "icons").c_str());
        icon_name = context->config.identifier;
        gtk_window_set_default_icon_name(icon_name.c_str());
        notice_icon = icon_name;
    } else if (const shell::Asset* a = context->default_window_icon()) {
        auto png = shell::brotli_decode(a->compressed, a->size);
        std::string path = cache_dir.value() + "/icons/" + context->config.identifier + ".png";
        std::filesystem::create_directories(cache_dir.value() + "/icons", ec);
        if (png && g_file_set_contents(path.c_str(), png.value().data(), gssize(png.value().size()), nullptr)) notice_icon = path;
    }

    platform::gtk::GtkShell shell(*context, {data_dir.value(), cache_dir.value()});
    platform::gtk::LibnotifyNotifier notifier(context->config.product_name, notice_icon);
    platform::gtk::NativeFolderPicker picker(nullptr);
    platform::gtk::GioUrlOpener opener;
    platform::gtk::AppIndicatorTray tray(cache_dir.value() + "/tray", icon_name);

    // Plugins: dialogs, notifications, file system, URL opener.
    if (Status s = shell::register_plugins(shell.commands(), {shell.file_scope(), context->permissions, notifier, picker, opener}); !s)
        build_failed(s.error());

    // Managed states.
    watch::WatchState watch_state(shell.events());
    lowres::LowResState lowres_state;

    app::RunLoop run_loop(shell);
    auth::OAuthCaptureRunner sign_in(main_thread_opener(shell, opener));
    lowres::ThreadTimers timers;
    lowres::WindowLifecycle lifecycle({shell, shell.events(), shell, lowres_state, timers.starter(), shell::main_window_spec()});

    // Handlers: the command table, the tray (set up once the window exists), the window events.
    if (Status s = app::register_app_commands(shell.commands(), {watch_state, lowres_state, run_loop, shell.file_scope(), data_dir,
                                                                 kDebugBuild, sign_in, shell});
        !s)
        build_failed(s.error());
    auto setup_tray = [&]() -> Status {
        std::string icon;
        if (const shell::Asset* a = context->default_window_icon()) {
            auto png = shell::brotli_decode(a->compressed, a->size);
            if (png) icon = std::move(png.value());
        }
        return tray::setup_tray(tray, std::move(icon), [&](tray::TrayAction action) {
            if (action == tray::TrayAction::show_window) lifecycle.show_main_window();
            if (action == tray::TrayAction::quit) run_loop.request_exit(0);
        });
    };
    shell.on_close_requested([&lifecycle](std::string_view label) { lifecycle.on_close_requested(label); });
    shell.on_last_window_gone([&run_loop] { run_loop.on_last_window_gone(); });

#ifdef QUELLMIR_TEST_HOOKS
    if (Status s = platform::gtk::register_test_commands(shell.commands()); !s) build_failed(s.error());
    if (const char* control = std::getenv("QUELLMIR_TEST_CONTROL")) {
        auto press_tray = [&tray](const std::string& entry) { return tray.activate(entry); };
        if (Status s = platform::gtk::start_test_control(shell, control, press_tray); !s) build_failed(s.error());
    }
#endif

    // Ready: the configured windows, then the tray.
    for (const platform::WindowSpec& spec : context->config.windows)
        if (Status s = shell.create_window(spec); !s) die("cannot create the window " + spec.label + ": " + s.error());
    if (Status s = setup_tray(); !s) die(s.error());

    show_requests.set([&shell, &lifecycle] { shell.post([&lifecycle] { lifecycle.show_main_window(); }); });

    int code = shell.run();
    show_requests.set(nullptr);
    // Sleeping tear-down timers must not reach the shell once it is going away.
    timers.close();
    return code;
}
