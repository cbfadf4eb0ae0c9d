/*
 * Carves completed Mythic+ runs and raid encounters out of a log that arrives in pieces of any
 * size. feed keeps an unfinished last line in m_pending, or skips it once it passes the limit. It
 * passes whole lines to carve_bounded_lines, which leaves out overlong ones, and then to
 * carve_whole_lines. That function copies ordinary lines into the open runs in bulk and sends only
 * possible marker lines to handle_line. handle_line drives the two OpenRun slots; take prefixes
 * the header, which comes from the first version line.
 */
#include "carver.hpp"

#include <algorithm>
#include <cstring>

#include "carve_text.hpp"
#include "marker_scan.hpp"

namespace quellmir::carve {
namespace {

constexpr std::string_view kVersion = "COMBAT_LOG_VERSION";
constexpr std::string_view kEncounterStart = "ENCOUNTER_START";
constexpr std::string_view kEncounterEnd = "ENCOUNTER_END";
constexpr std::string_view kChallengeStart = "CHALLENGE_MODE_START";
constexpr std::string_view kChallengeEnd = "CHALLENGE_MODE_END";

enum class Marker { none, version, encounter_start, encounter_end, challenge_start, challenge_end };

// Comparison is exact and case-sensitive. The size test rejects names shorter than ENCOUNTER_END,
// the shortest marker at 13 bytes.
Marker classify(std::string_view name) {
    // Every marker starts with C or E; most lines are rejected on the first byte.
    if (name.size() < kEncounterEnd.size() || (name[0] != 'C' && name[0] != 'E')) return Marker::none;
    if (name == kVersion) return Marker::version;
    if (name == kEncounterStart) return Marker::encounter_start;
    if (name == kEncounterEnd) return Marker::encounter_end;
    if (name == kChallengeStart) return Marker::challenge_start;
    if (name == kChallengeEnd) return Marker::challenge_end;
    return Marker::none;
}

} // namespace

void ensure_trailing_newline(std::string& buf) {
    if (buf.empty() || buf.back() != '\n') buf.push_back('\n');
}

void ensure_trailing_newline(Bytes& buf) {
    if (buf.empty() || buf.back() != '\n') buf.push_back('\n');
}

// Trailing CR and LF are ignored, and the name runs back from the first comma to the nearest space
// or tab. Without a comma the last word counts, so 'x CHALLENGE_MODE_END\n' names
// CHALLENGE_MODE_END. In 'a b, c X\n' the first comma gives 'b'.
std::string_view event_name(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
    if (end == 0) return {};
    const void* comma_ptr = std::memchr(line.data(), ',', end);
    const std::size_t comma = comma_ptr ? static_cast<const char*>(comma_ptr) - line.data() : end;
    std::size_t start = comma;
    while (start > 0 && line[start - 1] != ' ' && line[start - 1] != '\t') --start;
    return line.substr(start, comma - start);
}

// A quote only flips the quoted state and is never copied, so an unclosed quote keeps every later
// comma in its field. Empty text still yields one empty field.
std::vector<std::string> split_fields(std::string_view text) {
    std::vector<std::string> fields;
    std::string cur;
    bool quoted = false;
    for (const char ch : text) {
        if (ch == '"') {
            quoted = !quoted;
        } else if (ch == '\n' || ch == '\r') {
            continue;
        } else if (ch == ',' && !quoted) {
            fields.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(ch);
        }
    }
    fields.push_back(std::move(cur));
    return fields;
}

// Fields are counted after the first comma, so fields[2] is the difficulty. For
// 'ENCOUNTER_START,3130,"Boss",16,20' they are 3130, Boss, 16, ..., and 16 is listed. Invalid
// bytes are replaced first so that trim_unicode_space gets valid text.
bool is_raid_encounter_start(std::string_view line) {
    const std::string text = utf8_lossy(line);
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    const auto fields = split_fields(std::string_view(text).substr(comma + 1));
    if (fields.size() < 3) return false;
    const auto difficulty = parse_i64(trim_unicode_space(fields[2]));
    return difficulty && std::find(std::begin(RAID_DIFFICULTIES), std::end(RAID_DIFFICULTIES), *difficulty) !=
                             std::end(RAID_DIFFICULTIES);
}

void Carver::OpenRun::start(const std::string& header, std::string_view line) {
    buf.clear();
    buf.append(header);
    prefix = header.size();
    buf.append(line);
    ensure_trailing_newline(buf);
    lines = 1;
    open = true;
}

void Carver::OpenRun::close() {
    buf.clear();
    // An abandoned run may have grown huge; do not keep its capacity around.
    if (buf.capacity() > (std::size_t{1} << 24)) buf.release();
    prefix = 0;
    lines = 0;
    open = false;
}

CarvedRun Carver::OpenRun::take(const std::string& header, bool is_encounter) {
    // The header may have been seen only after this run opened.
    // It can only have been empty then, as the header is set once.
    if (prefix != header.size()) buf.prepend(header);
    buf.shrink_to_fit(); // the run may be kept a long time
    // The restart clears buf anyway; prefix, lines and open are reset so the slot reads as closed.
    CarvedRun run{std::move(buf), lines, is_encounter};
    prefix = 0;
    lines = 0;
    open = false;
    return run;
}

// The version check comes first, so a first version line inside an open run is both the header and
// a run line. An ENCOUNTER_START only starts or abandons the encounter slot, then reaches the
// Mythic+ slot as an ordinary line. Other lines go to an open encounter first, and the end that
// closes it goes nowhere else.
void Carver::handle_line(std::string_view line, std::vector<CarvedRun>& out) {
    const Marker marker = classify(event_name(line));

    if (marker == Marker::version && m_header.empty()) {
        m_header.assign(line);
        ensure_trailing_newline(m_header);
    }

    if (marker == Marker::encounter_start) {
        if (is_raid_encounter_start(line)) {
            m_encounter.start(m_header, line);
        } else {
            // A non-raid start abandons an unfinished encounter rather than letting its lines join
            // it.
            m_encounter.close();
        }
    } else {
        if (m_encounter.open) {
            m_encounter.buf.append(line);
            ensure_trailing_newline(m_encounter.buf);
            ++m_encounter.lines;
            if (marker == Marker::encounter_end) {
                out.push_back(m_encounter.take(m_header, true));
                return; // this end line does not belong to an open Mythic+ run
            }
        }
        if (marker == Marker::challenge_start) {
            // start discards any unfinished Mythic+ run, so only the latest start can complete;
            // the start line already joined an open encounter above.
            m_mplus.start(m_header, line);
            return;
        }
    }

    if (m_mplus.open) {
        m_mplus.buf.append(line);
        ensure_trailing_newline(m_mplus.buf);
        ++m_mplus.lines;
        if (marker == Marker::challenge_end) out.push_back(m_mplus.take(m_header, false));
    }
}

void Carver::OpenRun::add_lines(std::string_view bytes, std::uint64_t count) {
    buf.append(bytes);
    lines += count;
}

// count is the number of line feeds in bytes, that is, the whole lines they hold.
void Carver::add_to_open_runs(std::string_view bytes, std::uint64_t count) {
    if (bytes.empty()) return;
    if (m_encounter.open) m_encounter.add_lines(bytes, count);
    if (m_mplus.open) m_mplus.add_lines(bytes, count);
}

void Carver::carve_whole_lines(const char* p, const char* const end, std::vector<CarvedRun>& out) {
    // Only lines that hold a marker's text can change state; every other line is copied into the open
    // runs in bulk. `p` is where the bytes not yet copied start.
    while (p != end) {
        std::uint64_t lfs = 0;
        // lfs is the number of line feeds in [p, hit), exactly the lines finished before the hit's
        // line begins.
        const char* hit = find_marker_text(p, end, &lfs);
        if (hit == end) {
            add_to_open_runs(std::string_view(p, end - p), lfs);
            return;
        }
        const char* line = hit;
        while (line != p && line[-1] != '\n') --line;
        const char* lf = static_cast<const char*>(std::memchr(hit, '\n', end - hit)); // `end` follows a line feed
        add_to_open_runs(std::string_view(p, line - p), lfs);
        // A hit inside a name or quoted field gives a line that handle_line treats as ordinary.
        handle_line(std::string_view(line, lf + 1 - line), out);
        p = lf + 1;
    }
}

void Carver::drop_pending() {
    std::string().swap(m_pending); // its capacity goes too
    m_skipping = true;
    ++m_dropped;
}

void Carver::carve_bounded_lines(const char* p, const char* const end, std::vector<CarvedRun>& out) {
    // A piece no longer than the limit cannot hold an overlong line; only larger ones are walked.
    if (static_cast<std::size_t>(end - p) > m_max_line) {
        const char* from = p;
        for (const char* q = p; q != end;) {
            const char* lf = static_cast<const char*>(std::memchr(q, '\n', end - q)); // `end` follows a line feed
            // With a limit of 100, 99 bytes plus a line feed (100) is kept, and 100 bytes plus a
            // line feed (101) is dropped.
            if (static_cast<std::size_t>(lf + 1 - q) > m_max_line) {
                // Lines before the overlong one are handled first so that state changes keep their
                // order.
                carve_whole_lines(from, q, out);
                ++m_dropped;
                from = lf + 1;
            }
            q = lf + 1;
        }
        p = from;
    }
    carve_whole_lines(p, end, out);
}

// Works in three steps. It discards the rest of a dropped line, completes the pending line, then
// carves the whole lines and keeps the new trailing part. An empty piece changes nothing.
std::vector<CarvedRun> Carver::feed(std::string_view bytes) {
    std::vector<CarvedRun> out;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();

    if (m_skipping && p != end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (!lf) return out;
        m_skipping = false;
        p = lf + 1;
    }
    if (!m_pending.empty() && p != end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const std::size_t piece = static_cast<std::size_t>((lf ? lf + 1 : end) - p);
        // Pending bytes plus this piece are the line so far. Past the limit the line is dropped
        // and counted once. Without a line feed, skipping carries on into later pieces.
        if (m_pending.size() + piece > m_max_line) {
            drop_pending();
            if (!lf) return out;
            m_skipping = false;
        } else if (!lf) {
            m_pending.append(p, end);
            return out;
        } else {
            m_pending.append(p, lf + 1);
            handle_line(m_pending, out);
            m_pending.clear();
        }
        p = lf + 1;
    }
    if (p == end) return out;
    const char* last_lf = static_cast<const char*>(::memrchr(p, '\n', end - p));
    const char* whole_end = last_lf ? last_lf + 1 : p;
    carve_bounded_lines(p, whole_end, out);
    // A tail of limit bytes or more passes the limit once its line feed is counted, so it is
    // dropped now instead of buffered. Otherwise it goes into m_pending, which is empty by this
    // point.
    if (static_cast<std::size_t>(end - whole_end) >= m_max_line) {
        drop_pending();
    } else {
        m_pending.assign(whole_end, end);
    }
    return out;
}

} // namespace quellmir::carve
