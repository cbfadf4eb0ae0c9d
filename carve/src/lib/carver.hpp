#pragma once
// Cuts completed Mythic+ runs and raid encounters out of a combat-log byte stream
// that arrives in pieces of any size. No I/O, no clock, no failures.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.hpp"

namespace quellmir::carve {

struct CarvedRun {
    Bytes text;              // header line + run lines, bytes exactly as read
    std::uint64_t lines = 0; // start to end line inclusive; the header is not counted
    bool is_encounter = false;
};

// Difficulty ids whose ENCOUNTER_START opens a raid encounter.
inline constexpr std::int64_t RAID_DIFFICULTIES[] = {14, 15, 16, 17};

// Longest line the carver keeps. No real log line comes near it; a longer one (a file of NULs, say)
// would otherwise be buffered whole while it waits for a line feed that may never come.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{8} << 20;

class Carver {
  public:
    explicit Carver(std::size_t max_line = MAX_LINE_BYTES) : m_max_line(max_line) {}

    // Consumes every byte; returns the runs completed by them, in the order of their end lines.
    // A line longer than the limit (its line feed counted) is dropped, however the bytes are split.
    std::vector<CarvedRun> feed(std::string_view bytes);

    // Lines dropped for their length so far.
    std::uint64_t dropped_lines() const { return m_dropped; }
    // Bytes held back waiting for the rest of their line.
    std::size_t pending_bytes() const { return m_pending.size(); }

  private:
    struct OpenRun {
        Bytes buf;                    // header prefix (`prefix` bytes) + run lines
        std::size_t prefix = 0;       // bytes of `buf` that are the header copy
        std::uint64_t lines = 0;
        bool open = false;

        void start(const std::string& header, std::string_view line);
        void close();
        CarvedRun take(const std::string& header, bool is_encounter);
        void add_lines(std::string_view bytes, std::uint64_t count);
    };

    void handle_line(std::string_view line, std::vector<CarvedRun>& out);
    // Handles [p, end), which holds whole lines only.
    void carve_whole_lines(const char* p, const char* end, std::vector<CarvedRun>& out);
    void add_to_open_runs(std::string_view bytes, std::uint64_t count);
    // Like carve_whole_lines, leaving out lines longer than the limit.
    void carve_bounded_lines(const char* p, const char* end, std::vector<CarvedRun>& out);
    void drop_pending();

    std::size_t m_max_line = MAX_LINE_BYTES;
    std::uint64_t m_dropped = 0;
    bool m_skipping = false; // inside a dropped line, until its line feed
    std::string m_header;
    std::string m_pending;
    OpenRun m_mplus;
    OpenRun m_encounter;
};

// Appends a line feed unless the buffer already ends with one.
void ensure_trailing_newline(std::string& buf);
void ensure_trailing_newline(Bytes& buf);

// The event name of one line (see carver.cpp); a view into `line`.
std::string_view event_name(std::string_view line);

// Comma-separated fields; double quotes toggle quoting and are dropped, CR and LF are dropped.
std::vector<std::string> split_fields(std::string_view text);

// True when an ENCOUNTER_START line names a raid difficulty.
bool is_raid_encounter_start(std::string_view line);

} // namespace quellmir::carve
