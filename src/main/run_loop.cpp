/*
 * Applies the exit rule and forwards an allowed exit's code to the app control.
 */
#include "main/run_loop.hpp"

namespace quellmir::app {

RunDecision on_run_event(const RunEvent& event) {
    if (event.kind == RunEvent::Kind::exit_requested && !event.exit_code) return RunDecision::refuse_exit;
    return RunDecision::proceed;
}

void RunLoop::request_exit(std::optional<int> code) {
    if (on_run_event({RunEvent::Kind::exit_requested, code}) == RunDecision::refuse_exit) return;
    // Only reached with a code, because on_run_event refuses exit requests that lack one.
    m_control.exit(*code);
}

} // namespace quellmir::app
