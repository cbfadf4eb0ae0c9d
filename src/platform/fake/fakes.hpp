/*
 * Lets tests drive the program without a display. ManualScheduler keeps posted tasks and timers
 * until the test calls run_pending or advance, on a clock that moves only through advance.
 * Background work runs on real threads that run_pending and the destructor join. The other doubles
 * append what they were asked to public members the test inspects. RecordingWindows also tracks
 * visibility and fires the last-window handler when destroy empties its map.
 */
#pragma once
// Test doubles for the platform interfaces: they record what the program asked for.
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/event_sink.hpp"
#include "platform/scheduler.hpp"
#include "platform/services.hpp"
#include "platform/window.hpp"

namespace quellmir::platform::fake {

// Posted tasks wait until the test runs them; background work runs on real threads.
class ManualScheduler final : public Scheduler {
  public:
    void post(std::function<void()> fn) override {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(fn));
    }
    // The due time comes from the virtual clock: at m_now 0, a 50 ms timer fires on advance(50),
    // since only timers due later than m_now are kept.
    void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        std::lock_guard lock(m_mutex);
        m_timers.push_back({m_now + delay, std::move(fn)});
    }
    void run_in_background(std::function<void()> fn) override {
        std::lock_guard lock(m_mutex);
        m_threads.emplace_back(std::move(fn));
    }
    // Joins background work, then runs every posted task (including ones posted meanwhile).
    void run_pending() {
        join_background();
        while (true) {
            std::function<void()> fn;
            {
                std::lock_guard lock(m_mutex);
                if (m_tasks.empty()) return;
                fn = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            fn();
        }
    }
    void advance(std::chrono::milliseconds by) {
        m_now += by;
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(m_mutex);
            // stable_partition keeps the timers' order, so due ones fire in posting order, outside
            // the lock; a timer they post, even with zero delay, waits for the next advance.
            auto it = std::stable_partition(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.at > m_now; });
            for (auto d = it; d != m_timers.end(); ++d) due.push_back(std::move(d->fn));
            m_timers.erase(it, m_timers.end());
        }
        for (auto& fn : due) fn();
    }
    void join_background() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            // Threads are joined outside the lock; a thread started meanwhile lands in m_threads
            // and is left for a later join.
            threads.swap(m_threads);
        }
        for (auto& t : threads) t.join();
    }
    // A std::thread destroyed while joinable ends the process, so pending background work is
    // joined first.
    ~ManualScheduler() override { join_background(); }

  private:
    struct Timer {
        std::chrono::milliseconds at;
        std::function<void()> fn;
    };
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    std::vector<Timer> m_timers;
    std::vector<std::thread> m_threads;
    std::chrono::milliseconds m_now{0};
};

class RecordingEventSink final : public EventSink {
  public:
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        // emit may come from any thread; the mutex serialises appends to events.
        std::lock_guard lock(m_mutex);
        events.emplace_back(std::string(name), payload);
    }
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events;

  private:
    std::mutex m_mutex;
};

class RecordingNotifier final : public Notifier {
  public:
    // Always succeeds and keeps the title and body pair.
    Status notify(const std::string& title, const std::string& body) override {
        shown.emplace_back(title, body);
        return ok_status();
    }
    std::vector<std::pair<std::string, std::string>> shown;
};

// Answers each pick with the next scripted result; an empty list means cancelled.
class ScriptedPicker final : public FolderPicker {
  public:
    void pick(const PickOptions& options, std::function<void(Result<std::vector<std::string>>)> done) override {
        asked.push_back(options);
        // done runs before pick returns, whether an answer was scripted or not.
        if (answers.empty()) return done(std::vector<std::string>{});
        auto next = std::move(answers.front());
        answers.pop_front();
        done(std::move(next));
    }
    std::deque<Result<std::vector<std::string>>> answers;
    std::vector<PickOptions> asked;
};

class RecordingOpener final : public UrlOpener {
  public:
    Status open_url(const std::string& url) override {
        opened.push_back(url);
        return ok_status();
    }
    std::vector<std::string> opened;
};

class RecordingWindows final : public WindowBackend {
  public:
    Status create_window(const WindowSpec& spec) override {
        // A taken label fails and leaves the existing window as it was; a new window starts
        // visible.
        if (windows.count(spec.label)) return fail("a window labelled " + spec.label + " already exists");
        windows[spec.label] = {spec, true};
        log.push_back("create " + spec.label);
        return ok_status();
    }
    bool exists(std::string_view label) const override { return windows.count(std::string(label)) > 0; }
    Status show(std::string_view l) override { return act("show", l, true); }
    Status unminimize(std::string_view l) override { return act("unminimize", l, true); }
    Status focus(std::string_view l) override { return act("focus", l, true); }
    Status hide(std::string_view l) override { return act("hide", l, false); }
    Status destroy(std::string_view l) override {
        // Destroying the last window fires the last-window handler, as the shell would; an unknown
        // label fails without firing it.
        if (!windows.erase(std::string(l))) return fail("no window " + std::string(l));
        log.push_back("destroy " + std::string(l));
        if (windows.empty() && m_gone) m_gone();
        return ok_status();
    }
    void on_close_requested(std::function<void(std::string_view)> h) override { m_close = std::move(h); }
    void on_last_window_gone(std::function<void()> h) override { m_gone = std::move(h); }
    // What the window manager's close button would do.
    void request_close(std::string_view label) {
        // Only the handler runs; the window stays until that handler hides or destroys it.
        if (m_close) m_close(label);
    }

    struct State {
        WindowSpec spec;
        bool visible = false;
    };
    std::map<std::string, State> windows;
    std::vector<std::string> log;

  private:
    Status act(const char* what, std::string_view l, bool visible) {
        auto it = windows.find(std::string(l));
        if (it == windows.end()) return fail("no window " + std::string(l));
        // Only show and hide change visibility; unminimize and focus are logged but leave a hidden
        // window hidden.
        if (std::string_view(what) == "show" || std::string_view(what) == "hide") it->second.visible = visible;
        log.push_back(std::string(what) + " " + std::string(l));
        return ok_status();
    }
    std::function<void(std::string_view)> m_close;
    std::function<void()> m_gone;
};

} // namespace quellmir::platform::fake
