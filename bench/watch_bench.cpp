// Log watching: watch_bench <plain log file>
// 1. backfill: start_watching on a folder holding the log (linked, not copied) until backfill-complete;
// 2. latency: from an appended CHALLENGE_MODE_END line to its run-carved event, with the real poll interval.
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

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
        if (name == "backfill-complete") m_backfill_count = payload["count"].get<std::uint64_t>();
        m_changed.notify_all();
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
};

long peak_rss_kib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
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

    // The second pass runs on memory the first one gave back; on machines where fresh memory is
    // costly (virtual machines) the two differ by the price of faulting in what the runs hold.
    for (const char* pass : {"first", "again"}) {
        TimingSink sink;
        quellmir::watch::WatchState state(sink);
        const long rss0 = peak_rss_kib();
        const auto t0 = Clock::now();
        const auto started = quellmir::watch::start_watching(state, (root / "big").string());
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!started) std::fprintf(stderr, "start_watching failed: %s\n", started.error().c_str());
        std::uint64_t largest = 0;
        double stored = 0;
        {
            auto carved = state.carved();
            for (const auto& [id, text] : carved->carved_runs) {
                largest = std::max<std::uint64_t>(largest, text.size());
                stored += text.size();
            }
        }
        std::printf("backfill (%s): %ju bytes, %ju runs (backfill-complete count %ju), %.3f s, %.2f GB/s\n", pass,
                    static_cast<std::uintmax_t>(size), static_cast<std::uintmax_t>(sink.runs()),
                    static_cast<std::uintmax_t>(sink.backfill_count()), seconds, size / seconds / 1e9);
        if (std::string_view(pass) == "first") {
            const double extra = (peak_rss_kib() - rss0) / 1024.0;
            std::printf("backfill memory: peak rss +%.1f MiB over %.1f MiB before; stored runs %.1f MiB, the rest %.1f MiB; "
                        "largest run %.1f MiB, chunk %.1f MiB\n",
                        extra, rss0 / 1024.0, stored / 1048576.0, extra - stored / 1048576.0, largest / 1048576.0,
                        state.options.read_chunk / 1048576.0);
        }
        quellmir::watch::stop_watching(state).ok();
    }

    {
        TimingSink live_sink;
        quellmir::watch::WatchState state(live_sink);
        const fs::path file = root / "live" / "WoWCombatLog-live.txt";
        std::ofstream(file, std::ios::binary) << kHeader;
        if (!quellmir::watch::start_watching(state, (root / "live").string())) return 1;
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
