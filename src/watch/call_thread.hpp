#pragma once
// Calls that may never answer (a file system on a network share that went away), run on a thread of their
// own so that their caller can stop waiting. Nothing can end a system call in progress: a call left
// behind goes on in the background, its thread ends once the system answers, and its result is dropped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quellmir::watch {

class CallThread {
  public:
    using Clock = std::chrono::steady_clock;

    // With a deadline, a wait that reaches it leaves the thread (see leave()).
    explicit CallThread(std::optional<Clock::time_point> deadline = std::nullopt);
    ~CallThread(); // leaves
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    // Runs fn on the thread, after the calls before it, and waits for its value; a throw is passed on.
    // Nothing once the thread has been left, also when it is left while this waits. fn must own what it
    // uses: it may run on after its caller has gone.
    template <class T>
    std::optional<T> call(std::function<T()> fn);

    // Runs fn on the thread without waiting for it (once left, on a thread of its own); a posted fn that
    // is never run is let go of there too. For letting go of what may stall on its way out (closing a file).
    void post(std::function<void()> fn);

    // Calls waiting now and later answer nothing at once; the thread ends after the call it is in.
    void leave();
    bool left() const;

    // Threads of call threads still running, left or not (tests).
    static int threads_running();

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::function<void()>> jobs;
        bool left = false;
        bool started = false;
    };

    // Queues a job (false once left) and waits until `done` holds or the thread is left.
    bool run(std::function<void()> job, const std::function<bool()>& done);
    static void serve(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::optional<Clock::time_point> m_deadline;
    static std::atomic<int> s_running;
};

template <class T>
std::optional<T> CallThread::call(std::function<T()> fn) {
    struct Answer {
        std::optional<T> value;
        std::exception_ptr thrown;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    std::weak_ptr<Shared> weak = m_shared;
    auto job = [answer, weak, fn = std::move(fn)] {
        std::optional<T> value;
        std::exception_ptr thrown;
        try {
            value.emplace(fn());
        } catch (...) {
            thrown = std::current_exception();
        }
        auto shared = weak.lock();
        if (!shared) return;
        std::lock_guard lock(shared->mutex);
        answer->value = std::move(value);
        answer->thrown = thrown;
        answer->done = true;
        shared->changed.notify_all();
    };
    if (!run(std::move(job), [&] { return answer->done; })) return std::nullopt;
    if (answer->thrown) std::rethrow_exception(answer->thrown);
    return std::move(answer->value);
}

} // namespace quellmir::watch
