#pragma once
// The carver's bulk scan: finds the lines that may hold a marker, counting line feeds on the way.
#include <cstdint>

namespace quellmir::carve {

// First position in [p, end) where "ENCOUNTER_", "CHALLENGE_MODE_" or "COMBAT_LOG_VERSION" begins
// (the whole text lying before `end`), or `end`. `*line_feeds` is the number of line feeds before it.
const char* find_marker_text(const char* p, const char* end, std::uint64_t* line_feeds);

namespace detail {
// Each kernel on its own, whatever the processor offers (tests run the ones it has).
const char* find_marker_text_baseline(const char* p, const char* end, std::uint64_t* line_feeds);
const char* find_marker_text_wide(const char* p, const char* end, std::uint64_t* line_feeds);
bool has_wide_kernel();
} // namespace detail

} // namespace quellmir::carve
