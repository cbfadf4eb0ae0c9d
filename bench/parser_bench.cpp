// Native parser throughput: parses a log (plain or .gz) several times and prints MB/s,
// records/s and the store's reserved bytes per MB of log. Checks the answer first.
// Usage: parser_bench FILE [repeats]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <malloc.h>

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
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: parser_bench FILE [repeats]\n");
        return 2;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    // keep freed store memory in the process between repeats, as the wasm module does,
    // so the figure measures parsing rather than the kernel's page faults
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::string text;
    if (!read_all(argv[1], &text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const double mb = static_cast<double>(text.size()) / 1e6;

    // the answer first: one record per non-empty line, and how many of them are errors
    size_t records = qp::core::parse(text.data(), text.size());
    const qp::ParsedLog& log = *qp::core::current().value;
    size_t errors = 0, advanced = 0;
    for (size_t i = 0; i < records; ++i) errors += log.record_kind[i] == 0, advanced += log.format[i] == 2;
    const size_t lines = non_empty_lines(text);
    if (records != lines) std::printf("MISMATCH: %zu records for %zu non-empty lines\n", records, lines);
    const double store_per_mb = static_cast<double>(log.reserved_bytes()) / 1e6 / mb;
    const size_t sides = log.side_name.size(), interned = log.intern_count();

    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        qp::core::reset();
        auto t0 = std::chrono::steady_clock::now();
        qp::core::parse(text.data(), text.size());
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    std::printf("native: %.1f MB, %zu records (%zu errors, %zu advanced), %zu side values, %zu texts\n", mb, records,
                errors, advanced, sides, interned);
    std::printf("native: %.0f MB/s, %.2f M records/s, store %.2f bytes per byte of log (input excluded)\n", mb / best,
                static_cast<double>(records) / best / 1e6, store_per_mb);
    return 0;
}
