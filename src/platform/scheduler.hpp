#pragma once
// The main loop as a task queue: post from any thread, timers on the main thread.
#include <chrono>
#include <functional>

namespace quellmir::platform {

class Scheduler {
  public:
    virtual ~Scheduler() = default;
    // Runs fn on the main thread, in posting order. Safe from any thread.
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn on the main thread after the delay.
    virtual void post_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Runs fn on a worker thread; the result goes back through post().
    virtual void run_in_background(std::function<void()> fn) = 0;
};

class AppControl {
  public:
    virtual ~AppControl() = default;
    // Ends the loop and the process with this code.
    virtual void exit(int code) = 0;
};

} // namespace quellmir::platform
