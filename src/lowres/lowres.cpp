/*
 * Hides the main window on close and, in low-resource mode, destroys it after a delay unless a
 * show or a newer hide comes first. A shared generation counter tells stale timers apart. A close
 * bumps it and starts a timer holding the new value; the timer thread checks that value, then
 * posts the destruction to the main loop, which checks again. ThreadTimers runs each timer as a
 * detached sleeping thread whose body runs only while a shared gate is open.
 */
#include "lowres/lowres.hpp"

#include <thread>

#include <nlohmann/json.hpp>

namespace quellmir::lowres {

void WindowLifecycle::on_close_requested(std::string_view label) {
    if (label != kMainWindow) return;
    (void)m_d.windows.hide(kMainWindow);
    m_d.events.emit("window-hidden", nullptr);
    if (!m_d.state.lowres_enabled.load()) return;
    // fetch_add returns the old value, so +1 gives the value now stored: from 3, the timer carries
    // 4.
    std::uint64_t g = m_d.state.generation.fetch_add(1) + 1;
    m_d.start_timer(LOWRES_TEARDOWN_DELAY, [this, g] { hide_timer_fired(g); });
}

void WindowLifecycle::show_main_window() {
    // Bumping the counter here makes any timer or queued tear-down from an earlier hide find a
    // different number and do nothing.
    m_d.state.generation.fetch_add(1);
    if (m_d.windows.exists(kMainWindow)) {
        (void)m_d.windows.show(kMainWindow);
        (void)m_d.windows.unminimize(kMainWindow);
        (void)m_d.windows.focus(kMainWindow);
        m_d.events.emit("window-shown", nullptr);
        return;
    }
    // A rebuilt window starts a fresh page, which needs no event.
    (void)m_d.windows.create_window(m_d.main_spec);
}

void WindowLifecycle::set_low_resource_mode(bool enabled) { m_d.state.lowres_enabled.store(enabled, std::memory_order_seq_cst); }

bool WindowLifecycle::teardown_still_wanted(std::uint64_t generation) const {
    return m_d.state.lowres_enabled.load() && m_d.state.generation.load() == generation;
}

void WindowLifecycle::hide_timer_fired(std::uint64_t generation) {
    if (!teardown_still_wanted(generation)) return;
    m_d.main_loop.post([this, generation] { destroy_main_window(generation); });
}

void WindowLifecycle::destroy_main_window(std::uint64_t generation) {
    if (!teardown_still_wanted(generation)) return;
    // The exists test lets a repeated or late call do nothing.
    if (m_d.windows.exists(kMainWindow)) (void)m_d.windows.destroy(kMainWindow);
}

ThreadTimers::ThreadTimers() : m_gate(std::make_shared<Gate>()) {}

TimerStarter ThreadTimers::starter() {
    return [gate = m_gate](std::chrono::milliseconds delay, std::function<void()> body) {
        try {
            // Each thread holds its own copy of the gate pointer, so the gate outlives
            // ThreadTimers. The body runs under the gate's mutex, so close() waits for a running
            // body to finish, and no body runs after it.
            std::thread([gate, delay, body = std::move(body)] {
                std::this_thread::sleep_for(delay);
                std::lock_guard lock(gate->mutex);
                if (gate->open) body();
            }).detach();
        } catch (const std::system_error&) {
            // No thread means no tear-down: the window simply stays hidden.
        }
    };
}

void ThreadTimers::close() {
    std::lock_guard lock(m_gate->mutex);
    m_gate->open = false;
}

} // namespace quellmir::lowres
