// Log watching: watch_bench <plain log file>
// 1. backfill: start_watching on a folder holding the log (linked, not copied) until backfill-complete:
//    how long the caller waits, the longest stall of a caller's 1 ms tick loop beside the same loop idle,
//    and the memory it holds beside the store's cap and what the runs would hold uncapped;
// 2. polling a folder of many other files: CPU per poll, the folder cache beside a full listing;
// 3. latency: from an appended CHALLENGE_MODE_END line to its run-carved event, with the real poll interval.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "watch/leavable_file_system.hpp"
#include "watch/watch_commands.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class TimingSink final : public quellmir::platform::EventSink {
  public:
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(m_mutex);
        if (name == "run-carved") {
            ++m_runs;
            m_last_run = Clock::now();
        }
        if (name == "backfill-complete") {
            m_backfill_count = payload["count"].get<std::uint64_t>();
            m_backfilled = true;
        }
        m_changed.notify_all();
    }
    bool backfilled() {
        std::lock_guard lock(m_mutex);
        return m_backfilled;
    }
    std::uint64_t runs() {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }
    std::uint64_t backfill_count() {
        std::lock_guard lock(m_mutex);
        return m_backfill_count;
    }
    // Waits for the run count to reach `n`; returns the time of that run's event.
    std::optional<Clock::time_point> wait_runs(std::uint64_t n, std::chrono::seconds deadline) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, deadline, [&] { return m_runs >= n; })) return std::nullopt;
        return m_last_run;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_runs = 0;
    std::uint64_t m_backfill_count = 0;
    Clock::time_point m_last_run;
    bool m_backfilled = false;
};

long rss_kib() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// All threads': the watch's calls run on a thread of their own.
double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A caller's thread ticking every millisecond until `done`: the longest gap between two ticks.
template <class Done>
double longest_tick_gap_ms(Done done) {
    double worst = 0;
    auto last = Clock::now();
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto now = Clock::now();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    return worst;
}

std::uint64_t env_or(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

const char* kHeader = "5/9 22:07:03.933  COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,10.1.0\r\n";
const char* kStart = "5/9 22:07:05.000  CHALLENGE_MODE_START,\"Uldaman: Legacy of Tyr\",2451,403,10,[9,134,11]\r\n";
const char* kEnd = "5/9 22:37:05.000  CHALLENGE_MODE_END,2451,1,10,1800000,212.5,3100.2\r\n";

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: watch_bench <plain log file>\n");
        return 2;
    }
    const fs::path log = fs::absolute(argv[1]);
    std::error_code ec;
    const auto size = fs::file_size(log, ec);
    if (ec) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const fs::path root = fs::temp_directory_path() / ("quellmir-watch-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "big");
    fs::create_directories(root / "live");
    fs::create_symlink(log, root / "big" / "WoWCombatLog-big.txt");

    const std::uint64_t cap = env_or("WATCH_BENCH_CAP_MIB", 256) << 20;
    // The second pass runs on memory the first one gave back; on machines where fresh memory is
    // costly (virtual machines) the two differ by the price of faulting in what the runs hold.
    for (const char* pass : {"first", "again"}) {
        TimingSink sink;
        std::atomic<std::uint64_t> dropped{0};
        quellmir::watch::WatchOptions options;
        options.store_cap = cap;
        options.report_error = [&](const std::string&) { ++dropped; };
        quellmir::watch::WatchState state(sink, quellmir::watch::posix_file_system(), options);

        // The reference: the same tick loop with nothing else going on, for a second.
        const auto idle_until = Clock::now() + std::chrono::seconds(1);
        const double idle_gap = longest_tick_gap_ms([&] { return Clock::now() >= idle_until; });

        const long rss0 = rss_kib();
        std::atomic<long> peak{rss0};
        std::atomic<bool> sampling{true};
        std::thread sampler([&] {
            while (sampling) {
                peak = std::max(peak.load(), rss_kib());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const auto t0 = Clock::now();
        std::promise<quellmir::Status> answer;
        auto answered = answer.get_future();
        quellmir::watch::start_watching(state, (root / "big").string(), [&](quellmir::Status s) { answer.set_value(std::move(s)); });
        const double call_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const auto started = answered.get();
        const double answer_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!started) std::fprintf(stderr, "start_watching failed: %s\n", started.error().c_str());
        const double gap = longest_tick_gap_ms([&] { return sink.backfilled(); });
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        sampling = false;
        sampler.join();
        std::uint64_t largest = 0, held = 0;
        {
            auto carved = state.carved();
            for (const auto& [id, text] : carved->carved_runs) largest = std::max<std::uint64_t>(largest, text.size());
            held = carved->held;
        }
        std::printf("backfill (%s): %ju bytes, %ju runs (backfill-complete count %ju), %.3f s, %.2f GB/s\n", pass,
                    static_cast<std::uintmax_t>(size), static_cast<std::uintmax_t>(sink.runs()),
                    static_cast<std::uintmax_t>(sink.backfill_count()), seconds, size / seconds / 1e9);
        std::printf("backfill (%s), caller's thread: start_watching returned in %.2f ms (answered in %.2f ms); longest 1 ms "
                    "tick gap %.1f ms during the backfill, %.1f ms idle (reference)\n",
                    pass, call_ms, answer_ms, gap, idle_gap);
        std::printf("backfill (%s), memory: peak rss +%.1f MiB over %.1f MiB before; store cap %.0f MiB, held at the end "
                    "%.1f MiB, %ju oldest runs dropped; log %.1f MiB (about what an uncapped store would hold); "
                    "largest run %.1f MiB, chunk %.1f MiB\n",
                    pass, (peak - rss0) / 1024.0, rss0 / 1024.0, cap / 1048576.0, held / 1048576.0,
                    static_cast<std::uintmax_t>(dropped.load()), size / 1048576.0, largest / 1048576.0,
                    state.options.read_chunk / 1048576.0);
        quellmir::watch::stop_watching(state).ok();
    }

    {
        // A folder of many files that are not logs, polled as the watcher does, beside a full listing
        // that reads every entry's metadata.
        const std::uint64_t files = env_or("WATCH_BENCH_FILES", 100000);
        const fs::path many = root / "many";
        fs::create_directories(many);
        for (std::uint64_t i = 0; i < files; ++i) std::ofstream(many / ("screenshot-" + std::to_string(i) + ".jpg"));
        std::ofstream(many / "WoWCombatLog-1.txt") << kHeader;
        fs::last_write_time(many, fs::file_time_type::clock::now() - std::chrono::minutes(1));
        auto posix = quellmir::watch::posix_file_system();
        quellmir::watch::DirCache cache(quellmir::watch::is_log_file_name);
        const double first0 = thread_cpu_seconds();
        if (!cache.snapshot(*posix, many)) std::fprintf(stderr, "cannot list %s\n", many.c_str());
        const double first = thread_cpu_seconds() - first0;
        // The watcher's own way: the same cache through the leavable calls every watch reads its folder with.
        quellmir::watch::LeavableFileSystem leavable(posix);
        quellmir::watch::DirCache through(quellmir::watch::is_log_file_name);
        if (!through.snapshot(leavable, many)) std::fprintf(stderr, "cannot list %s\n", many.c_str());
        const int rounds = 7;
        std::vector<double> cached, full, left;
        for (int i = 0; i < rounds; ++i) {
            double c0 = thread_cpu_seconds();
            if (!cache.snapshot(*posix, many)) std::fprintf(stderr, "cannot list %s\n", many.c_str());
            cached.push_back(thread_cpu_seconds() - c0);
            c0 = thread_cpu_seconds();
            if (!quellmir::watch::take_snapshot(*posix, many)) std::fprintf(stderr, "cannot list %s\n", many.c_str());
            full.push_back(thread_cpu_seconds() - c0);
            c0 = process_cpu_seconds();
            if (!through.snapshot(leavable, many)) std::fprintf(stderr, "cannot list %s\n", many.c_str());
            left.push_back(process_cpu_seconds() - c0);
        }
        std::sort(cached.begin(), cached.end());
        std::sort(full.begin(), full.end());
        std::sort(left.begin(), left.end());
        const double per_minute = 60.0 / (quellmir::watch::WATCH_POLL_INTERVAL.count() / 1000.0);
        std::printf("poll of a folder of %ju other files, cpu per poll: folder cache best %.3f ms median %.3f ms "
                    "(first, reading the folder, %.1f ms); full listing (reference) best %.1f ms median %.1f ms; "
                    "per minute of polling %.3f s vs %.2f s\n",
                    static_cast<std::uintmax_t>(files), cached[0] * 1e3, cached[rounds / 2] * 1e3, first * 1e3,
                    full[0] * 1e3, full[rounds / 2] * 1e3, cached[rounds / 2] * per_minute, full[rounds / 2] * per_minute);
        std::printf("poll of a folder of %ju other files through the watch's leavable calls, cpu per poll (all threads): "
                    "best %.3f ms median %.3f ms\n",
                    static_cast<std::uintmax_t>(files), left[0] * 1e3, left[rounds / 2] * 1e3);
    }

    {
        TimingSink live_sink;
        quellmir::watch::WatchState state(live_sink);
        const fs::path file = root / "live" / "WoWCombatLog-live.txt";
        std::ofstream(file, std::ios::binary) << kHeader;
        if (!quellmir::watch::start_watching(state, (root / "live").string())) return 1;
        while (!live_sink.backfilled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        double worst = 0, total = 0;
        const int rounds = 5;
        for (int i = 0; i < rounds; ++i) {
            std::ofstream(file, std::ios::binary | std::ios::app) << kStart;
            // Let the start line be seen on its own first, as in a real run.
            std::this_thread::sleep_for(std::chrono::milliseconds(1700));
            const auto t0 = Clock::now();
            std::ofstream(file, std::ios::binary | std::ios::app) << kEnd;
            const auto at = live_sink.wait_runs(i + 1, std::chrono::seconds(10));
            if (!at) {
                std::printf("latency: run %d never arrived\n", i);
                break;
            }
            const double ms = std::chrono::duration<double, std::milli>(*at - t0).count();
            worst = std::max(worst, ms);
            total += ms;
        }
        std::printf("latency: append of CHALLENGE_MODE_END to run-carved over %d runs: mean %.0f ms, worst %.0f ms (poll %lld ms)\n",
                    rounds, total / rounds, worst, static_cast<long long>(state.options.poll_interval.count()));
    }
    fs::remove_all(root, ec);
    return 0;
}
