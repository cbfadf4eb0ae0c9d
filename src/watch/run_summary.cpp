/*
 * Pulls a short summary from a run's log text. find_marker_line finds the first line that contains
 * a marker, split_log_fields turns it into an event name followed by the comma-separated fields,
 * and the field helpers read fixed positions, giving nullopt when a line or field is absent. The
 * encounter flag picks which markers and positions are read.
 */
#include "watch/run_summary.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "carver.hpp"
#include "carve_text.hpp"

namespace quellmir::watch {
namespace {

// A marker line that was not found gives an empty vector, so every field reads as absent.
const std::string* field(const std::vector<std::string>& fields, std::size_t i) {
    return i < fields.size() ? &fields[i] : nullptr;
}

// An empty field counts as absent.
std::optional<std::string> text_field(const std::vector<std::string>& fields, std::size_t i) {
    const std::string* f = field(fields, i);
    if (!f || f->empty()) return std::nullopt;
    return *f;
}

std::optional<std::int64_t> int_field(const std::vector<std::string>& fields, std::size_t i) {
    const std::string* f = field(fields, i);
    if (!f) return std::nullopt;
    // The field is trimmed, then parse_i64 decides the result.
    return carve::parse_i64(carve::trim_unicode_space(*f));
}

std::optional<bool> success_field(const std::vector<std::string>& fields, std::size_t i) {
    const std::string* f = field(fields, i);
    if (!f) return std::nullopt;
    // Only a trimmed "1" is success; any other present text, empty included, is false.
    return carve::trim_unicode_space(*f) == "1";
}

std::vector<std::string> marker_fields(std::string_view text, std::string_view marker) {
    const auto line = find_marker_line(text, marker);
    return line ? split_log_fields(*line) : std::vector<std::string>{};
}

// First occurrence of `needle` in `hay`. The end markers sit at the very end of runs of hundreds of
// megabytes, and glibc's memmem scans them several times slower than this first-and-last-byte filter.
const char* find_first(std::string_view hay, std::string_view needle) {
    const std::size_t n = needle.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n >= 2 && hay.size() >= n) {
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i last = _mm_set1_epi8(needle[n - 1]);
        const std::size_t candidates = hay.size() - n + 1; // positions where the needle could start
        // Runs only while 16 whole positions fit, so the load at q never goes past the end of hay.
        // Example: hay 40 bytes, n 5: candidates is 36, blocks start at 0 and 16, and the loop
        // leaves i at 32 for the tail.
        for (; i + 16 <= candidates; i += 16) {
            const auto* p = reinterpret_cast<const __m128i*>(hay.data() + i);
            const auto* q = reinterpret_cast<const __m128i*>(hay.data() + i + n - 1);
            // Each lane marks a position whose byte equals the needle's first byte and whose byte
            // n-1 further on equals its last; memcmp then checks the n-2 bytes between them.
            const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(first, _mm_loadu_si128(p)),
                                              _mm_cmpeq_epi8(last, _mm_loadu_si128(q)));
            // mask &= mask - 1 clears the lowest set bit, so hits are tried in position order and
            // the earliest match is returned.
            for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask; mask &= mask - 1) {
                const std::size_t k = i + static_cast<std::size_t>(__builtin_ctz(mask));
                if (std::memcmp(hay.data() + k + 1, needle.data() + 1, n - 2) == 0) return hay.data() + k;
            }
        }
    }
#endif
    // The tail after the vector loop goes to memmem, or the whole text for one-byte needles or
    // without SSE2; fewer bytes left than the needle means no match.
    if (hay.size() - i < n) return nullptr;
    return static_cast<const char*>(::memmem(hay.data() + i, hay.size() - i, needle.data(), n));
}

} // namespace

std::vector<std::string> split_log_fields(std::string_view line) {
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) return {};
    // Searches at or before the comma, so the name is the word just before it. Example: "stamp
    // EVENT,1,2" gives "EVENT", then what split_fields makes of "1,2".
    const std::size_t blank = line.find_last_of(" \t", comma);
    const std::size_t name_start = blank == std::string_view::npos ? 0 : blank + 1;
    std::vector<std::string> fields{std::string(line.substr(name_start, comma - name_start))};
    for (auto& f : carve::split_fields(line.substr(comma + 1))) fields.push_back(std::move(f));
    return fields;
}

std::optional<std::string> find_marker_line(std::string_view text, std::string_view marker) {
    if (marker.empty() || text.size() < marker.size()) return std::nullopt;
    const char* hit = find_first(text, marker);
    if (!hit) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(hit - text.data());
    std::size_t start = 0;
    // The line starts after the previous newline, or at 0 when the hit is in the first line; the
    // check keeps at - 1 from wrapping below zero.
    if (at > 0) {
        const std::size_t prev_lf = text.rfind('\n', at - 1);
        if (prev_lf != std::string_view::npos) start = prev_lf + 1;
    }
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    return carve::utf8_lossy(text.substr(start, end - start));
}

// Only each marker's first occurrence is read; a missing marker leaves the fields it supplies as
// nullopt.
RunSummary summarize_run(std::string_view text, bool is_encounter) {
    RunSummary s;
    if (is_encounter) {
        const auto start = marker_fields(text, "ENCOUNTER_START");
        const auto end = marker_fields(text, "ENCOUNTER_END");
        s.boss_name = text_field(start, 2);
        s.success = success_field(end, 5);
    } else {
        const auto start = marker_fields(text, "CHALLENGE_MODE_START");
        const auto end = marker_fields(text, "CHALLENGE_MODE_END");
        s.dungeon = text_field(start, 1);
        s.level = int_field(start, 4);
        s.success = success_field(end, 2);
        s.duration_ms = int_field(end, 4);
    }
    return s;
}

} // namespace quellmir::watch
