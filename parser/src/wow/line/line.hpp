#pragma once
// A line of a combat log to one record: the time-stamp separator, name-first lines,
// header and error records, and the hand-over of event lines.
#include <cstddef>
#include <string_view>

#include "../../lib/store.hpp"
#include "../csv/csv.hpp"
#include "../event/event.hpp"
#include "../timestamp/timestamp.hpp"

namespace qp {

inline constexpr std::string_view kNoMatch = "Line does not match WoW combat log timestamp/event format";
inline constexpr std::string_view kInvalidTimestamp = "Invalid timestamp: ";
inline constexpr std::string_view kUnterminated = "Unterminated quoted field";
inline constexpr std::string_view kMissingEventType = "Missing event type";
inline constexpr std::string_view kTooLong = "Line too long";

// A line longer than this is no combat-log line (the longest real ones are a few KiB): it becomes one error
// record holding its first kOverlongExcerpt bytes, and a log read in pieces never holds more of it.
inline constexpr size_t kMaxLineBytes = size_t{8} << 20;
inline constexpr size_t kOverlongExcerpt = 256;

// What the reader reuses from line to line. It lives outside the read, so a read that traps for
// memory leaves nothing unreachable: its owner drops it together with the unfinished store.
struct LineScratch {
    FieldList fields;
    EventPlans plans;
    Vec<char> text;  // texts built for one line: option names, error messages
    StampMemo stamp;
    Vec<char> carry;  // a log read in pieces: the start of a line the last piece cut off
    bool overlong = false;  // the cut-off line is past kMaxLineBytes; carry holds only its excerpt
    bool overlong_text = false;  // ... and holds a byte other than CR (a line of CRs alone is an empty one)
};

// Appends one record for a line that is not empty (line ends already removed).
void read_line(ParsedLog& store, LineScratch& scratch, std::string_view line);
// Reads a whole buffer into `store`, one record per non-empty line.
void read_lines(ParsedLog& store, LineScratch& scratch, const char* data, size_t len);
void read_lines(ParsedLog& store, const char* data, size_t len);
// The same log in pieces of any size, one after another: each piece's lines are read as it comes and a line
// cut off at its end waits in `scratch.carry` for the next. `read_carried` reads the last one once all are in.
// The records are those read_lines gives for the pieces joined; no piece is needed after its call.
void read_piece(ParsedLog& store, LineScratch& scratch, const char* data, size_t len);
void read_carried(ParsedLog& store, LineScratch& scratch);
// Reads the whole lines gathered in `scratch.carry` and keeps the cut-off end there.
void read_gathered(ParsedLog& store, LineScratch& scratch);
// Lines that give a record, counted cheaply so the store can be sized before the read. Exact
// for LF and CRLF line ends; never above the record count read_lines produces.
size_t count_record_lines(const char* data, size_t len);

// "options." key conversion: lower-case, then "_x" becomes "X".
void lower_camel(std::string_view key, Vec<char>* out);

}  // namespace qp
