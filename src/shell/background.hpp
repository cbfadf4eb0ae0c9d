#pragma once
// Threads of background command bodies, owned so the program can wait for them before it tears
// down what they use (a notification still on its way at Quit, a file still being written).
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace quellmir::shell {

class BackgroundThreads {
  public:
    BackgroundThreads() = default;
    ~BackgroundThreads() { join_all(); }
    BackgroundThreads(const BackgroundThreads&) = delete;
    BackgroundThreads& operator=(const BackgroundThreads&) = delete;

    // Runs fn on a thread of its own. Once join_all() has begun, fn is dropped without running.
    void start(std::function<void()> fn);
    // Refuses new work and waits for every thread started so far.
    void join_all();

  private:
    using Threads = std::list<std::thread>;
    void reap_finished_locked();

    std::mutex m_mutex;
    bool m_closed = false;
    Threads m_threads;
    std::vector<Threads::iterator> m_finished; // threads whose body has returned
};

} // namespace quellmir::shell
