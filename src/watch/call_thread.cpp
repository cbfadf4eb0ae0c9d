#include "watch/call_thread.hpp"

#include <thread>

namespace quellmir::watch {

std::atomic<int> CallThread::s_running{0};

CallThread::CallThread(std::optional<Clock::time_point> deadline) : m_deadline(deadline) {}

CallThread::~CallThread() { leave(); }

void CallThread::leave() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->left = true;
    m_shared->changed.notify_all();
}

bool CallThread::left() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->left;
}

int CallThread::threads_running() { return s_running.load(); }

bool CallThread::run(std::function<void()> job, const std::function<bool()>& done) {
    std::unique_lock lock(m_shared->mutex);
    if (m_shared->left) return false;
    m_shared->jobs.push_back(std::move(job));
    if (!m_shared->started) {
        m_shared->started = true;
        ++s_running;
        // Never joined: a thread inside a call that does not answer must not hold anyone up.
        std::thread(serve, m_shared).detach();
    }
    m_shared->changed.notify_all();
    const auto answered = [&] { return done() || m_shared->left; };
    if (m_deadline) {
        if (!m_shared->changed.wait_until(lock, *m_deadline, answered)) {
            m_shared->left = true;
            m_shared->changed.notify_all();
        }
    } else {
        m_shared->changed.wait(lock, answered);
    }
    return done();
}

void CallThread::post(std::function<void()> fn) {
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->left && m_shared->started) {
            m_shared->jobs.push_back(std::move(fn));
            m_shared->changed.notify_all();
            return;
        }
    }
    ++s_running;
    std::thread([fn = std::move(fn)]() mutable {
        fn();
        fn = nullptr;
        --s_running;
    }).detach();
}

void CallThread::serve(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->mutex);
    while (true) {
        shared->changed.wait(lock, [&] { return shared->left || !shared->jobs.empty(); });
        if (shared->left) break;
        std::function<void()> job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr; // what it held goes here, on this thread
        lock.lock();
    }
    // Jobs not run go here too, never on a caller's thread: what they hold (a file to close) may stall.
    auto dropped = std::move(shared->jobs);
    shared->jobs.clear();
    lock.unlock();
    dropped.clear();
    shared.reset();
    --s_running;
}

} // namespace quellmir::watch
