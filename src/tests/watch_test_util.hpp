/*
 * Test helpers for the watcher. RecordingSink keeps every emitted event under a mutex and lets a
 * test block until enough have arrived. TempDir creates a uniquely named folder and removes it
 * when destroyed. Small writers and builders produce combat-log text and file times for the
 * watcher to pick up.
 */
#pragma once
// Helpers for the watch tests: a recording event sink, temporary folders and log snippets.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/event_sink.hpp"

namespace quellmir::watch::testing {

struct Event {
    std::string name;
    nlohmann::ordered_json payload;
};

class RecordingSink final : public platform::EventSink {
  public:
    // The lock is released before notify_all, so woken waiters can take the mutex at once.
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({std::string(name), payload});
        }
        m_changed.notify_all();
    }

    // Returns a copy, so callers can iterate while emits go on.
    std::vector<Event> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    // Only "run-carved" events are kept, in arrival order.
    std::vector<nlohmann::ordered_json> runs() const {
        std::vector<nlohmann::ordered_json> out;
        for (const auto& e : events()) {
            if (e.name == "run-carved") out.push_back(e.payload);
        }
        return out;
    }

    // Waits until `count` events in total have arrived or the deadline passes.
    bool wait_for_events(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
        std::unique_lock lock(m_mutex);
        // The predicate guards against spurious wakeups, and its final value is returned, so false
        // means the deadline came first. The count covers events of every name.
        return m_changed.wait_for(lock, deadline, [&] { return m_events.size() >= count; });
    }

    // Waits until `n` events named `name` have arrived or the deadline passes.
    bool wait_for_named(const std::string& name, std::size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] {
            std::size_t seen = 0;
            // Each bool adds 0 or 1.
            for (const auto& e : m_events) seen += e.name == name;
            return seen >= n;
        });
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

  private:
    // Mutable so that the const waiters and events() can lock and wait.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Event> m_events;
};

class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        // Two random_device draws are joined into the name to make clashes between parallel test
        // runs unlikely.
        m_path = std::filesystem::temp_directory_path() / ("quellmir-watch-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the statement. Binary mode keeps
    // "\r\n" as written.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline void append_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::app) << bytes;
}

// Sets a file's modification time to a fixed point, `seconds` after an arbitrary epoch.
inline void set_mtime(const std::filesystem::path& p, int seconds) {
    // Only differences matter: set_mtime(p, 5) is five seconds newer than set_mtime(q, 0).
    std::filesystem::last_write_time(p, std::filesystem::file_time_type(std::chrono::seconds(1'700'000'000 + seconds)));
}

// These lines and mplus_run end in CRLF, while raid_pull uses a bare "\n", so both endings get
// exercised.
inline const std::string kHeader = "5/9 22:07:03.933  COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,10.1.0\r\n";
inline const std::string kFiller = "5/9 22:07:04.000  SPELL_DAMAGE,Player-1,\"A\",0x511,0x0,Creature-2,\"B\",0xa48,0x0\r\n";

// The level appears in both the START and END lines. END always reports success 1 and 1800000 ms.
inline std::string mplus_run(int level = 10, const std::string& dungeon = "Uldaman: Legacy of Tyr") {
    return "5/9 22:07:05.000  CHALLENGE_MODE_START,\"" + dungeon + "\",2451,403," + std::to_string(level) +
           ",[9,134,11]\r\n" + kFiller + kFiller + "5/9 22:37:05.000  CHALLENGE_MODE_END,2451,1," +
           std::to_string(level) + ",1800000,212.5,3100.2\r\n";
}

// success is written into END's sixth field, so 0 makes a wipe.
inline std::string raid_pull(const std::string& boss = "Fractillus", int success = 1) {
    return "2/16/2026 23:14:31.7940  ENCOUNTER_START,3133,\"" + boss + "\",14,24,2810\n" + kFiller +
           "2/16/2026 23:16:11.7260  ENCOUNTER_END,3133,\"" + boss + "\",14,24," + std::to_string(success) + ",99873\n";
}

} // namespace quellmir::watch::testing
