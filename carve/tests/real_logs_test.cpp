// Carves the real combat logs of the shared test data and checks the runs against the log text itself.
#include "carver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quellmir::carve::CarvedRun;
using quellmir::carve::Carver;

namespace {

// Each test looks for its data under this root and skips rather than fails when the folder or file
// is absent.
const fs::path kReal = QUELLMIR_TESTDATA_REAL;

// Decompresses through a "gzip -dc" shell pipe in 64 KiB reads. The path is single-quoted so
// spaces survive. If the pipe cannot open, the result is an empty string, and gzip's exit status
// is ignored, so callers assert on the text itself.
std::string gunzip(const fs::path& file) {
    std::string out;
    const std::string cmd = "gzip -dc '" + file.string() + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return out;
    char buf[1 << 16];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

// Each view keeps its own '\n' (and any '\r' before it), and a final line without a line feed is
// kept as it is. Joining the views therefore rebuilds the text byte for byte: "a\r\nb" gives
// "a\r\n" and "b". Empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t lf = text.find('\n', pos);
        lf = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(pos, lf - pos));
        pos = lf;
    }
    return lines;
}

// The two leading spaces and the trailing comma make this match only the whole event name, so a
// longer name that merely starts with the event does not count.
bool has_event(std::string_view line, std::string_view event) {
    return line.find("  " + std::string(event) + ",") != std::string_view::npos;
}

// Index of the first line carrying `event`, searching from `from`.
std::size_t find_line(const std::vector<std::string_view>& lines, std::string_view event, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (has_event(lines[i], event)) return i;
    }
    // lines.size() serves as the not-found value that the tests compare against.
    return lines.size();
}

// Both ends are inclusive, and the lines carry their line feeds, so the result is the exact
// original span.
std::string join(const std::vector<std::string_view>& lines, std::size_t first, std::size_t last) {
    std::string out;
    for (std::size_t i = first; i <= last; ++i) out.append(lines[i]);
    return out;
}

std::vector<fs::path> logs_in(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".gz") files.push_back(e.path());
    }
    // Sorting makes the file order, and with it the trace output, the same on every run.
    std::sort(files.begin(), files.end());
    return files;
}

// Chunks of 1 to 131072 bytes from a fixed seed exercise boundaries that fall anywhere, even
// inside a line. substr clamps the last chunk at the end of the log. Runs come only from feed, so
// a run must be emitted by the time its final bytes arrive.
std::vector<CarvedRun> carve_in_random_chunks(const std::string& log, unsigned seed) {
    Carver c;
    std::vector<CarvedRun> runs;
    std::mt19937 rng(seed);
    for (std::size_t pos = 0; pos < log.size();) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 1 << 17)(rng);
        for (auto& r : c.feed(std::string_view(log).substr(pos, n))) runs.push_back(std::move(r));
        pos += n;
    }
    return runs;
}

} // namespace

TEST(RealLogs, MythicPlusFilesGiveOneRunEach) {
    const fs::path dir = kReal / "mplus-df-10.1";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "shared test data not found at " << dir;
    int mplus_files = 0;
    for (const auto& file : logs_in(dir)) {
        SCOPED_TRACE(file.filename().string());
        const std::string log = gunzip(file);
        ASSERT_FALSE(log.empty());
        const auto lines = lines_of(log);
        const std::size_t start = find_line(lines, "CHALLENGE_MODE_START");
        // A file without a challenge start is not counted and is not carved here.
        if (start == lines.size()) continue; // the legacy raid clear
        ++mplus_files;
        const std::size_t end = find_line(lines, "CHALLENGE_MODE_END", start);
        ASSERT_LT(end, lines.size());

        Carver c;
        const auto runs = c.feed(log);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_FALSE(runs[0].is_encounter);
        // The run's line count covers start through end inclusive and leaves out the header. For
        // example, start 40 and end 49 give 10.
        EXPECT_EQ(runs[0].lines, end - start + 1);
        // Header is the file's first line, kept with its CRLF.
        ASSERT_TRUE(has_event(lines[0], "COMBAT_LOG_VERSION"));
        EXPECT_TRUE(runs[0].text == std::string(lines[0]) + join(lines, start, end));

        // Chunked feeding must give the same single run as feeding the whole log at once.
        const auto chunked = carve_in_random_chunks(log, 11);
        ASSERT_EQ(chunked.size(), 1u);
        EXPECT_TRUE(chunked[0].text == runs[0].text);
    }
    // Five of the files in the folder must hold a challenge run.
    EXPECT_EQ(mplus_files, 5);
}

TEST(RealLogs, LegacyRaidDifficultyIsNoRaidEncounter) {
    const fs::path file = kReal / "mplus-df-10.1" / "WoWCombatLog-072923_190656_icecrown_citadel.txt.gz";
    if (!fs::exists(file)) GTEST_SKIP() << "shared test data not found at " << file;
    const std::string log = gunzip(file);
    // Its ten encounters are of difficulty 6, outside the raid difficulties.
    const auto lines = lines_of(log);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](std::string_view l) { return has_event(l, "ENCOUNTER_START"); }),
              10);
    Carver c;
    // None of those ten encounters may produce a run.
    EXPECT_TRUE(c.feed(log).empty());
}

TEST(RealLogs, RaidPullFilesWithoutHeader) {
    const fs::path dir = kReal / "raid-manaforge-2026";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "shared test data not found at " << dir;
    int files = 0;
    for (const auto& file : logs_in(dir)) {
        SCOPED_TRACE(file.filename().string());
        ++files;
        const std::string log = gunzip(file);
        const auto lines = lines_of(log);
        // These files must have no header line at all.
        ASSERT_EQ(find_line(lines, "COMBAT_LOG_VERSION"), lines.size());
        const std::size_t start = find_line(lines, "ENCOUNTER_START");
        const std::size_t end = find_line(lines, "ENCOUNTER_END", start);
        ASSERT_EQ(start, 0u);
        ASSERT_LT(end, lines.size());

        const auto runs = carve_in_random_chunks(log, 5);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_TRUE(runs[0].is_encounter);
        EXPECT_EQ(runs[0].lines, end + 1);
        // No header: the text is the pull itself, starting at its ENCOUNTER_START line.
        EXPECT_TRUE(runs[0].text == join(lines, 0, end));
    }
    EXPECT_EQ(files, 7);
}
