#include "shell/background.hpp"

namespace quellmir::shell {

void BackgroundThreads::start(std::function<void()> fn) {
    std::unique_lock lock(m_mutex);
    if (m_closed) {
        lock.unlock();
        fn = nullptr; // its captures may post their own refusal
        return;
    }
    reap_finished_locked();
    auto slot = m_threads.emplace(m_threads.end());
    // The new thread reports itself finished under the mutex, which is held until its slot is set.
    try {
        *slot = std::thread([this, slot, fn = std::move(fn)]() mutable {
            fn();
            fn = nullptr;
            std::lock_guard done(m_mutex);
            if (!m_closed) m_finished.push_back(slot);
        });
    } catch (...) {
        m_threads.erase(slot);
        throw;
    }
}

void BackgroundThreads::join_all() {
    Threads running;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_finished.clear();
        running.splice(running.end(), m_threads);
    }
    for (std::thread& t : running)
        if (t.joinable()) t.join();
}

void BackgroundThreads::reap_finished_locked() {
    for (auto slot : m_finished) {
        slot->join(); // its body has returned; only the thread's exit remains
        m_threads.erase(slot);
    }
    m_finished.clear();
}

} // namespace quellmir::shell
