#pragma once
// The GTK 3 + WebKitGTK host: main loop, windows with web views, the app scheme, command calls
// and event delivery. Main-thread object; post(), run_in_background() and events() are thread-safe.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/event_sink.hpp"
#include "platform/scheduler.hpp"
#include "platform/window.hpp"
#include "shell/app_config.hpp"
#include "shell/background.hpp"
#include "shell/commands.hpp"
#include "shell/event_queue.hpp"
#include "shell/file_scope.hpp"

namespace quellmir::platform::gtk {

struct ShellPaths {
    std::string data_dir;  // persistent web storage lives below this
    std::string cache_dir;
};

class GtkShell final : public WindowBackend, public Scheduler, public AppControl {
  public:
    // Call gtk_init() first.
    GtkShell(const shell::AppContext& context, ShellPaths paths);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Runs the main loop until exit(code); returns the code.
    int run();

    EventSink& events() { return m_events; }
    shell::CommandRegistry& commands() { return m_commands; }
    shell::FileScope& file_scope() { return m_scope; }
    const shell::AppContext& context() const { return m_context; }

    // WindowBackend
    Status create_window(const WindowSpec& spec) override;
    bool exists(std::string_view label) const override;
    Status show(std::string_view label) override;
    Status unminimize(std::string_view label) override;
    Status focus(std::string_view label) override;
    Status hide(std::string_view label) override;
    Status destroy(std::string_view label) override;
    void on_close_requested(std::function<void(std::string_view)> handler) override { m_on_close = std::move(handler); }
    void on_last_window_gone(std::function<void()> handler) override { m_on_last_gone = std::move(handler); }

    // Scheduler
    void post(std::function<void()> fn) override;
    void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void run_in_background(std::function<void()> fn) override;

    // AppControl
    void exit(int code) override;

    // Runs an async function body in the window's page and answers its JSON result (test hooks, tools).
    void evaluate(std::string_view label, const std::string& body, std::function<void(Result<std::string>)> done);
    // Writes a PNG of the window's web view.
    void snapshot(std::string_view label, const std::string& png_path, std::function<void(Status)> done);
    // Synthesises a close request as the window manager would send it.
    Status request_close(std::string_view label);
    // Ends the window's web process, as a crash would (test hooks).
    Status terminate_page(std::string_view label);

    struct Impl;

  private:
    std::function<void()> unless_closing(std::function<void()> fn);

    const shell::AppContext& m_context;
    std::unique_ptr<Impl> m_impl;
    shell::FileScope m_scope;
    shell::EventQueue m_events;
    shell::CommandRegistry m_commands;
    shell::BackgroundThreads m_background;
    std::function<void(std::string_view)> m_on_close;
    std::function<void()> m_on_last_gone;
    int m_exit_code = 0;
    bool m_running = false;
    // Set on the main thread once the loop has ended and the pages are closing.
    bool m_closing = false;

    friend struct Impl;
};

} // namespace quellmir::platform::gtk
