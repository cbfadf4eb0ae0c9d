// Carver throughput: carve_bench <log (plain or .gz)> [chunk bytes]
// Prints one line per carved run (kind, lines, bytes, SHA-256 of the text), then the figures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "carver.hpp"
#include "sha256.hpp"

namespace {

bool read_log(const std::string& path, std::string& out) {
    const bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    FILE* f = gz ? popen(("gzip -dc -- '" + path + "'").c_str(), "r") : std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<char> buf(std::size_t{1} << 22);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
    const bool ok = !std::ferror(f);
    if (gz) return pclose(f) == 0 && ok;
    std::fclose(f);
    return ok;
}

std::vector<quellmir::carve::CarvedRun> carve(const std::string& log, std::size_t chunk) {
    quellmir::carve::Carver c;
    std::vector<quellmir::carve::CarvedRun> runs;
    for (std::size_t pos = 0; pos < log.size(); pos += chunk) {
        for (auto& r : c.feed(std::string_view(log).substr(pos, chunk))) runs.push_back(std::move(r));
    }
    return runs;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: carve_bench <log file or .gz> [chunk bytes]\n");
        return 2;
    }
    const std::size_t chunk = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::size_t{1} << 20;
    if (chunk == 0) {
        std::fprintf(stderr, "chunk size must be positive\n");
        return 2;
    }
    std::string log;
    if (!read_log(argv[1], log)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    const auto t0 = std::chrono::steady_clock::now();
    const auto runs = carve(log, chunk);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // Check against a second pass with a different split before trusting the figure.
    const auto check = carve(log, 65521);
    bool same = check.size() == runs.size();
    for (std::size_t i = 0; same && i < runs.size(); ++i) same = check[i].text == runs[i].text && check[i].lines == runs[i].lines;

    std::uint64_t lines = 0;
    for (const char ch : log) lines += ch == '\n';
    for (const auto& r : runs) {
        std::printf("%s %llu %zu %s\n", r.is_encounter ? "raid-encounter" : "mplus", static_cast<unsigned long long>(r.lines),
                    r.text.size(), quellmir::bench::sha256_hex(r.text).c_str());
    }
    std::printf("carve: %zu bytes, %llu lines, %zu runs, chunk %zu, %.3f s, %.2f GB/s, %.1f M lines/s%s\n", log.size(),
                static_cast<unsigned long long>(lines), runs.size(), chunk, seconds, log.size() / seconds / 1e9,
                lines / seconds / 1e6, same ? "" : "  MISMATCH between chunkings");
    return same ? 0 : 1;
}
