// Program entry: builds the application context, opens the configured windows and runs the loop.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtk/gtk.h>

#include "platform/gtk/gtk_services.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/gtk_tray.hpp"
#include "shell/data_dirs.hpp"
#include "shell/embedded.hpp"
#include "shell/plugins.hpp"
#ifdef QUELLMIR_TEST_HOOKS
#include "platform/gtk/test_control.hpp"
#endif

namespace {

using namespace quellmir;

// The context is built once, on a thread with an 8 MiB stack.
std::unique_ptr<shell::AppContext> build_context() {
    struct Slot {
        std::unique_ptr<shell::AppContext> context;
    } slot;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            static_cast<Slot*>(p)->context = std::make_unique<shell::AppContext>(shell::create_app_context());
            return nullptr;
        },
        &slot);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "quellmir: cannot start the thread that builds the application context\n");
        std::exit(1);
    }
    pthread_join(thread, nullptr);
    if (!slot.context) {
        std::fprintf(stderr, "quellmir: building the application context failed\n");
        std::exit(1);
    }
    return std::move(slot.context);
}

} // namespace

int main(int argc, char** argv) {
    std::unique_ptr<shell::AppContext> context = build_context();
    gtk_init(&argc, &argv);
    g_set_prgname(context->config.identifier.c_str());
    g_set_application_name(context->config.product_name.c_str());

    auto data_dir = shell::app_data_dir_from_env(context->config.identifier);
    auto cache_dir = shell::app_cache_dir_from_env(context->config.identifier);
    if (!data_dir || !cache_dir) {
        std::fprintf(stderr, "quellmir: %s\n", (data_dir ? cache_dir.error() : data_dir.error()).c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(data_dir.value(), ec);

    platform::gtk::GtkShell shell(*context, {data_dir.value(), cache_dir.value()});
    platform::gtk::LibnotifyNotifier notifier(context->config.product_name);
    platform::gtk::NativeFolderPicker picker(nullptr);
    platform::gtk::GioUrlOpener opener;
    if (Status s = shell::register_plugins(shell.commands(), {shell.file_scope(), context->permissions, notifier, picker, opener}); !s) {
        std::fprintf(stderr, "quellmir: %s\n", s.error().c_str());
        return 1;
    }
    platform::gtk::AppIndicatorTray tray(cache_dir.value() + "/tray");
    // Program commands, the tray icon and the window life cycle register here.

#ifdef QUELLMIR_TEST_HOOKS
    if (Status s = platform::gtk::register_test_commands(shell.commands()); !s) {
        std::fprintf(stderr, "quellmir: %s\n", s.error().c_str());
        return 1;
    }
    if (const char* control = std::getenv("QUELLMIR_TEST_CONTROL")) {
        auto press_tray = [&tray](const std::string& entry) { return tray.activate(entry); };
        if (Status s = platform::gtk::start_test_control(shell, control, press_tray); !s) {
            std::fprintf(stderr, "quellmir: %s\n", s.error().c_str());
            return 1;
        }
    }
#endif

    // Until the tray exists, closing the last window ends the program.
    shell.on_close_requested([&shell](std::string_view label) { (void)shell.destroy(label); });
    shell.on_last_window_gone([&shell] { shell.exit(0); });

    for (const platform::WindowSpec& spec : context->config.windows) {
        if (Status s = shell.create_window(spec); !s) {
            std::fprintf(stderr, "quellmir: cannot create the window %s: %s\n", spec.label.c_str(), s.error().c_str());
            return 1;
        }
    }
    return shell.run();
}
