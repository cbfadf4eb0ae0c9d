// Carver throughput: carve_bench <log (plain or .gz)> [chunk bytes] [rounds] [pause seconds]
// Prints one line per carved run (kind, lines, bytes, SHA-256 of the text), then the figures:
// - "runs dropped": each run is freed once counted, so memory is recycled; the carver's own speed,
//   next to `wc -l` on the same file;
// - "runs kept": every run stays in memory, as the carved-run store keeps them. This pass pays for
//   faulting in as much memory as the runs hold, and on a virtual machine that gives freed memory
//   back to its host the price depends on how long ago the memory was freed. So each kept round is
//   printed beside a floor taken in the same round: faulting in as many fresh bytes as the kept runs
//   hold, in the fastest way this process can, kept alive while the carve runs. Rounds run twice:
//   back to back (on memory the previous round just freed) and after a pause (on memory the host
//   has likely taken back).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "carver.hpp"
#include "sha256.hpp"

namespace {

using quellmir::carve::CarvedRun;
using quellmir::carve::Carver;

bool read_log(const std::string& path, std::string& out) {
    const bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    if (!gz) {
        // One allocation of the final size: a growing string would fault its pages in several times.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0;
        if (ok) out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (ok && got < out.size()) {
            const ssize_t r = ::read(fd, out.data() + got, out.size() - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) ok = false;
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        out.resize(got); // the file may have shrunk meanwhile
        ::close(fd);
        return ok;
    }
    FILE* f = popen(("gzip -dc -- '" + path + "'").c_str(), "r");
    if (!f) return false;
    std::vector<char> buf(std::size_t{1} << 22);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
    const bool ok = !std::ferror(f);
    return pclose(f) == 0 && ok;
}

template <class OnRun>
void carve(const std::string& log, std::size_t chunk, OnRun on_run) {
    Carver c;
    for (std::size_t pos = 0; pos < log.size(); pos += chunk) {
        for (auto& r : c.feed(std::string_view(log).substr(pos, chunk))) on_run(r);
    }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall and CPU seconds of one timed step; on a shared machine the CPU figure is the steadier one.
struct Took {
    double wall = -1, cpu = -1;
};

template <class Fn>
Took timed(Fn fn) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    fn();
    return {seconds_since(t0), cpu_seconds() - c0};
}

// `wc -l < path`, timed from outside as a user would run it (the file is in the page cache).
Took time_wc(const std::string& path) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(path.c_str(), O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::execlp("wc", "wc", "-l", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage use{};
    if (pid < 0 || ::wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return {seconds_since(t0), secs(use.ru_utime) + secs(use.ru_stime)};
}

// The plain line count of the same bytes in this build: the floor of any line-by-line reader.
std::uint64_t count_lines(const std::string& log) {
    std::uint64_t n = 0;
    const char* p = log.data();
    const char* const end = p + log.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p)))) {
        ++n;
        ++p;
    }
    return n;
}

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Fresh memory made ready as the carver makes it (2 MiB-aligned, huge pages, populated), faulted in
// step by step up to a growing size, over `threads` threads as the carver's writer and its helpers
// share the work. Kept mapped until destroyed, so that a carve running beside it cannot
// land on its pages.
class FreshMemory {
  public:
    FreshMemory(std::size_t n, unsigned threads) : m_threads(std::max(1u, threads)) {
        n = (n + kHugePage - 1) / kHugePage * kHugePage;
        void* p = ::mmap(nullptr, n + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        m_raw = static_cast<char*>(p);
        m_len = n + kHugePage;
        m_data = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(m_raw) + kHugePage - 1) & ~(kHugePage - 1));
        m_size = n;
        ::madvise(m_data, n, MADV_HUGEPAGE);
    }
    ~FreshMemory() {
        if (m_raw) ::munmap(m_raw, m_len);
    }
    FreshMemory(const FreshMemory&) = delete;
    FreshMemory& operator=(const FreshMemory&) = delete;

    bool ok() const { return m_raw != nullptr; }
    // Faults in the pages up to `upto` bytes, rounded up to whole steps as large as the stretch the
    // carver keeps its helpers busy on; each step is shared out a huge page at a time among the
    // threads. Adds the time taken.
    static constexpr std::size_t kStep = std::size_t{16} << 20;
    bool would_populate(std::size_t upto) const { return std::min((upto + kStep - 1) / kStep * kStep, m_size) > m_done; }
    void populate_to(std::size_t upto) {
        upto = std::min((upto + kStep - 1) / kStep * kStep, m_size);
        if (upto <= m_done) return;
        const Took t = timed([&] {
            std::atomic<std::size_t> next{m_done};
            const auto work = [&] {
                for (std::size_t at; (at = next.fetch_add(kHugePage)) < upto;) {
                    const std::size_t len = std::min(kHugePage, upto - at);
                    if (::madvise(m_data + at, len, 23 /* MADV_POPULATE_WRITE */) != 0) std::memset(m_data + at, 0, len);
                }
            };
            std::vector<std::thread> helpers;
            for (unsigned i = 1; i < m_threads; ++i) helpers.emplace_back(work);
            work();
            for (auto& h : helpers) h.join();
        });
        m_done = upto;
        took.wall += t.wall;
        took.cpu += t.cpu;
    }
    Took took{0, 0};

  private:
    unsigned m_threads;
    char* m_raw = nullptr;
    char* m_data = nullptr;
    std::size_t m_len = 0, m_size = 0, m_done = 0;
};

double min_of(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Rounds {
    std::vector<double> wall, cpu;
    bool empty() const { return wall.empty(); }
    void add(Took t) {
        if (t.wall < 0) return;
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
};

void print_rounds(const char* what, std::size_t bytes, const Rounds& r, const Rounds* ref, const char* ref_name) {
    if (r.empty()) return;
    const auto one = [&](const char* clock, const std::vector<double>& v, const std::vector<double>* ref_v) {
        std::printf("%-26s %s min %.3f s (%.2f GB/s), median %.3f s (%.2f GB/s)", what, clock, min_of(v),
                    bytes / min_of(v) / 1e9, median_of(v), bytes / median_of(v) / 1e9);
        if (ref_v) std::printf(", %.2f x %s (medians)", median_of(v) / median_of(*ref_v), ref_name);
        std::printf("\n");
    };
    one("wall", r.wall, ref ? &ref->wall : nullptr);
    one("cpu ", r.cpu, ref ? &ref->cpu : nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: carve_bench <log file or .gz> [chunk bytes] [rounds] [pause seconds]\n");
        return 2;
    }
    const std::size_t chunk = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::size_t{1} << 20;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const double pause = argc > 4 ? std::atof(argv[4]) : 3.0;
    if (chunk == 0 || rounds < 1 || !(pause >= 0 && pause <= 60)) {
        std::fprintf(stderr, "chunk size and rounds must be positive, the pause 0 to 60 seconds\n");
        return 2;
    }
    std::string log;
    if (!read_log(argv[1], log)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const bool plain = std::string_view(argv[1]).size() < 3 || !std::string_view(argv[1]).ends_with(".gz");

    struct Digest {
        bool is_encounter;
        std::uint64_t lines;
        std::size_t bytes;
        std::string sha;
    };
    // The runs and their digests first, untimed: the kept rounds' floor needs their total size.
    std::vector<Digest> digests;
    std::size_t kept_bytes = 0;
    carve(log, chunk, [&](CarvedRun& run) {
        digests.push_back({run.is_encounter, run.lines, run.text.size(), quellmir::bench::sha256_hex(run.text)});
        kept_bytes += run.text.size();
    });

    // As many threads as the carver faults pages in on: its writer and its helpers.
    const unsigned floor_threads = 1 + quellmir::carve::populate_helpers();

    Rounds dropped, wc, lines_ref;
    std::uint64_t lines = 0;
    // Interleaved rounds, so that other load on the machine weighs on figure and reference alike.
    for (int r = 0; r < rounds; ++r) {
        if (plain) wc.add(time_wc(argv[1]));
        lines_ref.add(timed([&] { lines = count_lines(log); }));
        std::size_t n = 0;
        dropped.add(timed([&] { carve(log, chunk, [&](CarvedRun&) { ++n; }); }));
    }

    // Kept rounds. The floor is faulted in beside the carve: after each piece fed, as many fresh bytes
    // as the runs have grown by (their share of the bytes fed so far), so that both draw on the same
    // memory at the same moments. Whoever asks first after a pause may find memory the host has not
    // taken back yet; interleaving them finely gives neither that edge.
    struct KeptRounds {
        const char* name;
        double pause;
        Rounds carve, floor;
        std::vector<std::string> lines;
    };
    KeptRounds conditions[] = {{"back to back", 0, {}, {}, {}}, {"after a pause", pause, {}, {}, {}}};
    bool same = true;
    const int kept_rounds = std::min(rounds, 3);
    for (auto& k : conditions) {
        for (int r = 0; r < kept_rounds; ++r) {
            if (k.pause > 0) std::this_thread::sleep_for(std::chrono::duration<double>(k.pause));
            std::vector<CarvedRun> runs;
            runs.reserve(digests.size());
            FreshMemory floor(kept_bytes, floor_threads);
            if (!floor.ok()) continue;
            Took took{0, 0};
            {
                Carver c;
                for (std::size_t pos = 0; pos < log.size(); pos += chunk) {
                    const Took t = timed([&] {
                        for (auto& run : c.feed(std::string_view(log).substr(pos, chunk))) runs.push_back(std::move(run));
                    });
                    took.wall += t.wall;
                    took.cpu += t.cpu;
                    const std::size_t fed = std::min(pos + chunk, log.size());
                    const auto upto = static_cast<std::size_t>(static_cast<double>(kept_bytes) * fed / log.size());
                    if (floor.would_populate(upto)) {
                        // The carver's helpers finish what it asked of them on the carve's clock, so
                        // that they neither race the floor nor fault pages in off both clocks.
                        const Took idle = timed([] { quellmir::carve::testing::wait_helpers_idle(); });
                        took.wall += idle.wall;
                        took.cpu += idle.cpu;
                        floor.populate_to(upto);
                    }
                }
            }
            same = same && runs.size() == digests.size();
            for (std::size_t i = 0; same && i < runs.size(); i += runs.size() / 4 + 1) {
                same = runs[i].text.size() == digests[i].bytes && quellmir::bench::sha256_hex(runs[i].text) == digests[i].sha;
            }
            k.carve.add(took);
            k.floor.add(floor.took);
            char line[256];
            std::snprintf(line, sizeof line, "carve kept round %d, %s: %.3f s (%.2f GB/s), floor %.3f s (%.2f GB/s), %.2f x floor",
                          r + 1, k.name, took.wall, log.size() / took.wall / 1e9, floor.took.wall,
                          log.size() / floor.took.wall / 1e9, took.wall / floor.took.wall);
            k.lines.push_back(line);
        }
    }

    // Check against a pass with a different split before trusting the figures.
    std::size_t i = 0;
    carve(log, 65521, [&](CarvedRun& r) {
        same = same && i < digests.size() && digests[i].lines == r.lines && digests[i].is_encounter == r.is_encounter &&
               digests[i].sha == quellmir::bench::sha256_hex(r.text);
        ++i;
    });
    same = same && i == digests.size();

    for (const auto& d : digests) {
        std::printf("%s %llu %zu %s\n", d.is_encounter ? "raid-encounter" : "mplus", static_cast<unsigned long long>(d.lines),
                    d.bytes, d.sha.c_str());
    }
    std::printf("carve: %zu bytes, %llu lines, %zu runs holding %zu bytes, chunk %zu, %d rounds, pause %.1f s\n",
                log.size(), static_cast<unsigned long long>(lines), digests.size(), kept_bytes, chunk, rounds, pause);
    print_rounds("carve ref: wc -l", log.size(), wc, nullptr, "");
    print_rounds("carve ref: line count", log.size(), lines_ref, nullptr, "");
    print_rounds("carve (runs dropped)", log.size(), dropped, wc.empty() ? &lines_ref : &wc,
                 wc.empty() ? "line count" : "wc -l");
    std::printf("carve kept floor: faulting in %zu fresh bytes (as much as the kept runs hold) on %u thread(s) "
                "alongside the carve, in step with it\n",
                kept_bytes, floor_threads);
    for (const auto& k : conditions) {
        for (const auto& l : k.lines) std::printf("%s\n", l.c_str());
        char what[64];
        std::snprintf(what, sizeof what, "carve floor (%s)", k.name);
        print_rounds(what, log.size(), k.floor, nullptr, "");
        std::snprintf(what, sizeof what, "carve (runs kept, %s)", k.name);
        print_rounds(what, log.size(), k.carve, &k.floor, "floor");
    }
    if (!same) std::printf("MISMATCH between chunkings\n");
    return same ? 0 : 1;
}
