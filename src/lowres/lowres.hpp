#pragma once
// The main window's life cycle: close hides it, and in low-resource mode a window that stays hidden
// for LOWRES_TEARDOWN_DELAY is destroyed, to be built anew on the next show.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/event_sink.hpp"
#include "platform/scheduler.hpp"
#include "platform/window.hpp"

namespace quellmir::lowres {

inline constexpr char kMainWindow[] = "main";
inline constexpr std::chrono::milliseconds LOWRES_TEARDOWN_DELAY{5000};

struct LowResState {
    // Bumped by every hide that starts a tear-down timer and by every show; a timer acts only while
    // the counter still holds the value it started with.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> lowres_enabled{false};
};

// Starts `body` on a timer thread after the delay. The body may run on any thread.
using TimerStarter = std::function<void(std::chrono::milliseconds delay, std::function<void()> body)>;

class WindowLifecycle {
  public:
    struct Deps {
        platform::WindowBackend& windows;
        platform::EventSink& events;
        platform::Scheduler& main_loop; // post() runs on the main thread
        LowResState& state;
        TimerStarter start_timer;
        platform::WindowSpec main_spec; // used to rebuild a torn-down window
    };

    explicit WindowLifecycle(Deps deps) : m_d(std::move(deps)) {}

    // Main thread. Close requests of other windows change nothing.
    void on_close_requested(std::string_view label);
    // Main thread: shows the hidden window, or builds it again after a tear-down.
    void show_main_window();
    // Any thread.
    void set_low_resource_mode(bool enabled);

    // Timer thread: queues the tear-down when nothing changed since the hide numbered `generation`.
    void hide_timer_fired(std::uint64_t generation);
    // Main thread: repeats the timer's test, since a show may have run after the task was queued.
    void destroy_main_window(std::uint64_t generation);

  private:
    bool teardown_still_wanted(std::uint64_t generation) const;

    Deps m_d;
};

// Timer threads for production: one detached thread per timer. close() makes every pending and
// future body a no-op, so a sleeping thread cannot touch the program after it has been torn down.
class ThreadTimers {
  public:
    ThreadTimers();
    ~ThreadTimers() { close(); }
    ThreadTimers(const ThreadTimers&) = delete;
    ThreadTimers& operator=(const ThreadTimers&) = delete;

    TimerStarter starter();
    void close();

  private:
    struct Gate {
        std::mutex mutex;
        bool open = true;
    };
    std::shared_ptr<Gate> m_gate;
};

} // namespace quellmir::lowres
