#pragma once
// A line of a combat log to one record: the time-stamp separator, name-first lines,
// header and error records, and the hand-over of event lines.
#include <cstddef>
#include <string_view>

#include "../../lib/store.hpp"
#include "../csv/csv.hpp"

namespace qp {

inline constexpr std::string_view kNoMatch = "Line does not match WoW combat log timestamp/event format";
inline constexpr std::string_view kInvalidTimestamp = "Invalid timestamp: ";
inline constexpr std::string_view kUnterminated = "Unterminated quoted field";
inline constexpr std::string_view kMissingEventType = "Missing event type";

// Appends one record for a line that is not empty (line ends already removed).
class EventPlans;
void read_line(ParsedLog& store, FieldList& fields, EventPlans& plans, std::string_view line);
// Reads a whole buffer into `store`, one record per non-empty line.
void read_lines(ParsedLog& store, const char* data, size_t len);
// Lines that give a record, counted cheaply so the store can be sized before the read. Exact
// for LF and CRLF line ends; never above the record count read_lines produces.
size_t count_record_lines(const char* data, size_t len);

// "options." key conversion: lower-case, then "_x" becomes "X".
void lower_camel(std::string_view key, Vec<char>* out);

}  // namespace qp
