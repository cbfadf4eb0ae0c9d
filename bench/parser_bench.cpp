// Native parser throughput: the first parse of a log (plain or .gz) and several warm ones, as MB/s
// and as a ratio to a plain line count of the same bytes; the store's reserved bytes per byte of
// log; and, beside them, the floor under the figure: the field split alone, and the split with every
// field written to the store untyped (bench/parser_floor.cpp). Checks the answer first.
// Usage: parser_bench FILE [rounds]
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>

#include "lib/core.hpp"
#ifdef PARSER_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {
bool read_all(const char* path, std::string* out) {
    std::string p = path;
#ifdef PARSER_HAVE_ZLIB
    if (p.size() > 3 && p.compare(p.size() - 3, 3, ".gz") == 0) {
        gzFile f = gzopen(path, "rb");
        if (!f) return false;
        char buf[1 << 16];
        int got;
        while ((got = gzread(f, buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(got));
        gzclose(f);
        return true;
    }
#endif
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[1 << 16];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, got);
    std::fclose(f);
    return true;
}

size_t non_empty_lines(const std::string& s) {
    size_t n = 0, start = 0;
    while (start < s.size()) {
        size_t lf = s.find('\n', start);
        size_t end = lf == std::string::npos ? s.size() : lf;
        while (end > start && s[end - 1] == '\r') --end;
        n += end > start;
        start = lf == std::string::npos ? s.size() : lf + 1;
    }
    return n;
}

double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Rounds {
    std::vector<double> wall, cpu;
    template <class Fn>
    void time(Fn fn) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpu_now();
        fn();
        cpu.push_back(cpu_now() - c0);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
};

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One figure as MB/s (min and median of the rounds), wall and CPU, with its ratio to the reference.
void print(const char* what, double mb, const Rounds& r, const Rounds* ref) {
    for (int clock = 0; clock < 2; ++clock) {
        const auto& v = clock ? r.cpu : r.wall;
        std::printf("native: %-20s %s best %.0f MB/s, median %.0f MB/s", what, clock ? "cpu " : "wall", mb / min_of(v),
                    mb / median_of(v));
        if (ref) {
            const auto& rv = clock ? ref->cpu : ref->wall;
            std::printf(", %.1f x line count (medians)", median_of(v) / median_of(rv));
        }
        std::printf("\n");
    }
}

// Maps `bytes` of fresh memory and writes one byte per 4 KiB page: what faulting in new memory costs a plain
// native program here, the machine's own floor under any first parse's fresh memory. `huge` asks for huge pages.
double touch_fresh(size_t bytes, bool huge) {
    const auto t0 = std::chrono::steady_clock::now();
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return -1;
    if (huge) madvise(p, bytes, MADV_HUGEPAGE);
    auto* c = static_cast<volatile char*>(p);
    for (size_t i = 0; i < bytes; i += 4096) c[i] = 1;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    munmap(p, bytes);
    return s;
}
}  // namespace

extern "C" uint32_t count_lines(const unsigned char* p, uint32_t n);
extern "C" uint32_t floor_split(const char* data, uint32_t len);
extern "C" uint32_t floor_store(const char* data, uint32_t len);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: parser_bench FILE [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::string text;
    if (!read_all(argv[1], &text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const double mb = static_cast<double>(text.size()) / 1e6;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());

    // The first parse takes fresh memory from the system, as a new worker does.
    Rounds first;
    size_t records = 0;
    first.time([&] { records = qp::core::parse(text.data(), text.size()); });
    // The answer: one record per non-empty line, and how many of them are errors.
    const qp::ParsedLog& log = *qp::core::current().value;
    size_t errors = 0, advanced = 0;
    for (size_t i = 0; i < records; ++i) errors += log.record_kind[i] == 0, advanced += log.format[i] == 2;
    const size_t lines = non_empty_lines(text);
    if (records != lines) std::printf("MISMATCH: %zu records for %zu non-empty lines\n", records, lines);
    const size_t log_bytes = log.reserved_bytes();
    const double store_per_mb = static_cast<double>(log_bytes) / 1e6 / mb;
    const size_t sides = log.side_field.size(), interned = log.intern_count();

    // Later parses reuse the memory the first one left (freed store memory stays in the process,
    // as in the wasm module). Rounds alternate with the reference so that other load on the
    // machine weighs on both alike.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    Rounds warm, ref, split, store;
    volatile uint32_t sink = 0;
    uint32_t fields = 0, stub_sides = 0;
    const auto len = static_cast<uint32_t>(text.size());
    for (int r = 0; r < rounds; ++r) {
        ref.time([&] { sink = count_lines(bytes, len); });
        split.time([&] { fields = floor_split(text.data(), len); });
        store.time([&] { stub_sides = floor_store(text.data(), len); });
        qp::core::reset();
        warm.time([&] { qp::core::parse(text.data(), text.size()); });
    }
    (void)sink;
    std::printf("native: %.1f MB, %zu records (%zu errors, %zu advanced), %zu side values, %zu texts, %d rounds\n", mb,
                records, errors, advanced, sides, interned, rounds);
    std::printf("native: store %.2f bytes per byte of log (input excluded)\n", store_per_mb);
    print("line count (ref)", mb, ref, nullptr);
    print("parse, first", mb, first, &ref);
    print("parse, warm", mb, warm, &ref);
    std::printf("native: floor: %u fields; the untyped store writes %u side values where the parse writes %zu\n", fields,
                stub_sides, sides);
    print("floor, split alone", mb, split, &ref);
    print("floor, split + store", mb, store, &ref);
    // On a shared machine a process tends to stay on one processor, and processors run at different
    // speeds while others' work comes and goes: one run's rounds can all be slow together. So the
    // warm parse is also timed on each processor in turn, each time right after a line count there,
    // and the figure is given across them (best and median) with the ratio pair by pair.
    cpu_set_t own;
    if (sched_getaffinity(0, sizeof own, &own) == 0 && CPU_COUNT(&own) > 1) {
        Rounds spread_ref, spread;
        std::vector<double> ratios;
        std::string where;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &own)) continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0) continue;
            spread_ref.time([&] { sink = count_lines(bytes, len); });
            qp::core::reset();
            spread.time([&] { qp::core::parse(text.data(), text.size()); });
            ratios.push_back(spread.cpu.back() / spread_ref.cpu.back());
            char buf[48];
            std::snprintf(buf, sizeof buf, "%s%d: %.0f", where.empty() ? "" : ", ", cpu, mb / spread.cpu.back());
            where += buf;
        }
        sched_setaffinity(0, sizeof own, &own);
        if (!ratios.empty()) {
            std::printf("native: parse, warm by processor (cpu MB/s) %s\n", where.c_str());
            std::printf("native: parse, warm on %zu processors cpu  best %.0f MB/s, median %.0f MB/s, %.1f x line count "
                        "(median of each processor's pair)\n",
                        ratios.size(), mb / min_of(spread.cpu), mb / median_of(spread.cpu), median_of(ratios));
        }
    }
    {
        // as many bytes as the store reserved: a reference for the wasm figures' fresh memory
        const size_t fresh = (log_bytes + 4095) & ~size_t(4095);
        std::vector<double> small, huge;
        for (int r = 0; r < rounds; ++r) {
            small.push_back(touch_fresh(fresh, false));
            huge.push_back(touch_fresh(fresh, true));
        }
        const double pages = static_cast<double>(fresh / 4096);
        std::printf("native: fresh memory alone, %.0f MiB mapped and touched: best %.0f ms, median %.0f ms (%.2f us per 4 KiB "
                    "page); with huge pages asked: best %.0f ms, median %.0f ms\n",
                    static_cast<double>(fresh) / 1048576, 1e3 * min_of(small), 1e3 * median_of(small),
                    1e6 * median_of(small) / pages, 1e3 * min_of(huge), 1e3 * median_of(huge));
    }
    const double w = median_of(warm.cpu), sp = median_of(split.cpu), st = median_of(store.cpu);
    std::printf("native: floor: of the warm parse (cpu medians), the split is %.0f %%, writing every field untyped %.0f %%,"
                " typing and interning the rest %.0f %%\n",
                100 * sp / w, 100 * (st - sp) / w, 100 * (w - st) / w);
    return 0;
}
