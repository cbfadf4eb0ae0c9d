// Carver throughput: carve_bench <log (plain or .gz)> [chunk bytes]
// Prints one line per carved run (kind, lines, bytes, SHA-256 of the text), then the figures:
// - "runs kept": every run stays in memory, as the carved-run store keeps them; on machines where
//   fresh memory is costly this pass pays for faulting in as much memory as the runs hold;
// - "runs dropped": each run is freed once hashed, so memory is recycled; the carver's own speed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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

void print_figure(const char* what, const std::string& log, std::uint64_t lines, std::size_t runs, std::size_t chunk,
                  double seconds) {
    std::printf("carve (%s): %zu bytes, %llu lines, %zu runs, chunk %zu, %.3f s, %.2f GB/s, %.1f M lines/s\n", what,
                log.size(), static_cast<unsigned long long>(lines), runs, chunk, seconds, log.size() / seconds / 1e9,
                lines / seconds / 1e6);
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

    auto t0 = std::chrono::steady_clock::now();
    std::vector<CarvedRun> runs;
    carve(log, chunk, [&](CarvedRun& r) { runs.push_back(std::move(r)); });
    const double kept_seconds = seconds_since(t0);

    struct Digest {
        bool is_encounter;
        std::uint64_t lines;
        std::size_t bytes;
        std::string sha;
    };
    std::vector<Digest> digests;
    for (const auto& r : runs) digests.push_back({r.is_encounter, r.lines, r.text.size(), quellmir::bench::sha256_hex(r.text)});
    runs.clear();
    runs.shrink_to_fit();

    t0 = std::chrono::steady_clock::now();
    std::size_t dropped = 0;
    carve(log, chunk, [&](CarvedRun&) { ++dropped; });
    const double dropped_seconds = seconds_since(t0);

    // Check against a pass with a different split before trusting the figures.
    std::size_t i = 0;
    bool same = dropped == digests.size();
    carve(log, 65521, [&](CarvedRun& r) {
        same = same && i < digests.size() && digests[i].lines == r.lines && digests[i].is_encounter == r.is_encounter &&
               digests[i].sha == quellmir::bench::sha256_hex(r.text);
        ++i;
    });
    same = same && i == digests.size();

    std::uint64_t lines = 0;
    for (const char ch : log) lines += ch == '\n';
    for (const auto& d : digests) {
        std::printf("%s %llu %zu %s\n", d.is_encounter ? "raid-encounter" : "mplus", static_cast<unsigned long long>(d.lines),
                    d.bytes, d.sha.c_str());
    }
    print_figure("runs kept", log, lines, digests.size(), chunk, kept_seconds);
    print_figure("runs dropped", log, lines, dropped, chunk, dropped_seconds);
    if (!same) std::printf("MISMATCH between chunkings\n");
    return same ? 0 : 1;
}
