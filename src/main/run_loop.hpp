#pragma once
// The one rule that makes the program a tray application: an exit request without a code (the last
// window went away) is refused; an exit with a code (Quit, quit_app) ends the process.
#include <optional>

#include "platform/scheduler.hpp"

namespace quellmir::app {

struct RunEvent {
    enum class Kind { ready, exit_requested, other };
    Kind kind = Kind::other;
    std::optional<int> exit_code; // exit_requested only
};

enum class RunDecision { proceed, refuse_exit };

RunDecision on_run_event(const RunEvent& event);

class RunLoop {
  public:
    explicit RunLoop(platform::AppControl& control) : m_control(control) {}
    // Ends the loop with the code unless the run-event rule refuses the request.
    void request_exit(std::optional<int> code);
    // The shell found no window left.
    void on_last_window_gone() { request_exit(std::nullopt); }

  private:
    platform::AppControl& m_control;
};

} // namespace quellmir::app
