#pragma once
// The time stamp in front of a combat-log line and its conversion to epoch milliseconds.
#include <cstdint>
#include <string_view>

namespace qp {

struct LogTimestamp {
    int64_t month = 0;
    int64_t day = 0;
    bool has_year = false;
    int64_t year = 0;
    int64_t hour = 0, minute = 0, second = 0;
    int64_t millis = 0;
    bool has_offset = false;
    int64_t offset_minutes = 0;
};

// False when the text breaks the grammar (the caller reports "Invalid timestamp: ").
bool parse_timestamp(std::string_view text, LogTimestamp* out);
// NaN when the date is incomplete, out of range or overflows.
double timestamp_to_epoch_ms(const LogTimestamp& t);
// Days from 1970-01-01 in the proleptic Gregorian calendar; false on overflow.
bool days_from_civil(int64_t y, int64_t m, int64_t d, int64_t* days);

}  // namespace qp
