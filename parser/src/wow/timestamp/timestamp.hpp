#pragma once
// The time stamp in front of a combat-log line and its conversion to epoch milliseconds.
#include <cstddef>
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

// Where the seconds (with their fraction) lie in a stamp's text.
struct StampSeconds {
    size_t begin = 0, end = 0;
};

// False when the text breaks the grammar (the caller reports "Invalid timestamp: ").
bool parse_timestamp(std::string_view text, LogTimestamp* out);
bool parse_timestamp(std::string_view text, LogTimestamp* out, StampSeconds* seconds);
// NaN when the date is incomplete, out of range or overflows.
double timestamp_to_epoch_ms(const LogTimestamp& t);
// Days from 1970-01-01 in the proleptic Gregorian calendar; false on overflow.
bool days_from_civil(int64_t y, int64_t m, int64_t d, int64_t* days);

// The last stamp read in full. Stamps line after line mostly differ only in the digits of their
// seconds; such a stamp is read from those digits alone, to the same value a full read gives.
class StampMemo {
  public:
    bool recall(std::string_view text, double* ms) const;
    // Keeps the stamp when its seconds are plain digits and its value has no overflow to check.
    void remember(std::string_view text, const LogTimestamp& t, StampSeconds seconds);

  private:
    char m_text[48];
    size_t m_len = 0;
    StampSeconds m_seconds;
    size_t m_dot = 0;  // the seconds' dot, or their end when they have none
    int64_t m_base = 0;  // the stamp's milliseconds less its seconds and millis
    bool m_none = false;  // no time at all (no year, or a date out of range)
};

}  // namespace qp
