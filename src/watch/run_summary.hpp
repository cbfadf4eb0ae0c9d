#pragma once
// Reads the short run summary (dungeon, key level, boss, success, duration) from a carved run's text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmir::watch {

// Field 0 is the event name, then the comma-separated fields; empty when the line has no comma.
std::vector<std::string> split_log_fields(std::string_view line);

// The whole line around the first occurrence of `marker` (plain substring search), as valid UTF-8.
std::optional<std::string> find_marker_line(std::string_view text, std::string_view marker);

struct RunSummary {
    std::optional<std::string> dungeon;
    std::optional<std::int64_t> level;
    std::optional<std::string> boss_name;
    std::optional<bool> success;
    std::optional<std::int64_t> duration_ms;
};

RunSummary summarize_run(std::string_view text, bool is_encounter);

} // namespace quellmir::watch
