/*
 * Parses a log line's time stamp, month/day with an optional year then hour:minute:second with an
 * optional fraction and signed offset, into a LogTimestamp, and turns that into epoch
 * milliseconds. parse_timestamp splits the text into exactly two white-space tokens, reads the
 * date from the first and the clock and offset from the second, and can also report where the
 * seconds lie in the text. timestamp_to_epoch_ms answers NaN without a full date, tries unchecked
 * arithmetic when every part is small, and otherwise checks each step for overflow.
 * StampMemo::remember takes the text, stamp and seconds span from one parse; recall then values a
 * stamp of the same length whose bytes outside the seconds match.
 */
#include "timestamp.hpp"

#include <cmath>
#include <cstring>

#include "../../lib/store.hpp"
#include "../text/text.hpp"

namespace qp {

namespace {
// Splits at Unicode white space; runs count as one and no token is empty.
int split_white_space(std::string_view s, std::string_view* tokens, int max_tokens) {
    int count = 0;
    size_t i = 0, n = s.size();
    // Each pass skips a run of white space, adding each prefix length white_space_prefix reports,
    // then takes bytes up to the next white space, so leading, trailing and repeated blanks never
    // make a token.
    while (i < n) {
        while (size_t k = text::white_space_prefix(s.data() + i, n - i)) i += k;
        if (i >= n) break;
        size_t start = i;
        while (i < n && text::white_space_prefix(s.data() + i, n - i) == 0) ++i;
        // Tokens past max_tokens are still counted, so the caller can reject "4/5 12:00:01 x"
        // (count 3) while storing only two views.
        if (count < max_tokens) tokens[count] = s.substr(start, i - start);
        ++count;
    }
    return count;
}

// Integer rule for offset hours and minutes: anything unreadable counts 0.
int64_t int_or_zero(std::string_view s) {
    int64_t v = 0;
    return text::parse_int(s, &v) ? v : 0;
}
}  // namespace

bool parse_timestamp(std::string_view text, LogTimestamp* out) { return parse_timestamp(text, out, nullptr); }

bool parse_timestamp(std::string_view text, LogTimestamp* out, StampSeconds* seconds) {
    std::string_view tok[2];
    // Anything other than exactly a date token and a time token, "4/5 12:00:01.250" for example,
    // breaks the grammar.
    if (split_white_space(text, tok, 2) != 2) return false;

    // date: two or three parts at "/"
    std::string_view date = tok[0];
    std::string_view parts[3];
    int np = 0;
    // A fourth part makes the loop return false, so "1/2/3/4" fails; a part is taken up to the
    // next slash or, after the last slash, to the end.
    for (size_t start = 0;;) {
        size_t slash = date.find('/', start);
        if (np == 3) return false;
        parts[np++] = date.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // A date with no slash has one part and is refused; the year stays optional.
    if (np < 2) return false;
    LogTimestamp t;
    if (!text::parse_int(parts[0], &t.month) || !text::parse_int(parts[1], &t.day)) return false;
    if (np == 3) {
        if (!text::parse_int(parts[2], &t.year)) return false;
        // A year below 100 is taken as 2000 plus it: "4/5/24" reads year 2024.
        if (t.year < 100) t.year += 2000;
        t.has_year = true;
    }

    // time: clock, then an optional signed offset found from the second byte on
    std::string_view time = tok[1];
    std::string_view clock = time, offset;
    // The scan starts at the second byte so a sign in front of the hour stays in the clock; the
    // first later '+' or '-' splits "12:00:00.5-05:00" into clock "12:00:00.5" and offset
    // "-05:00".
    for (size_t i = 1; i < time.size(); ++i) {
        if (time[i] == '+' || time[i] == '-') {
            clock = time.substr(0, i);
            offset = time.substr(i);
            t.has_offset = true;
            break;
        }
    }
    size_t c1 = clock.find(':');
    if (c1 == std::string_view::npos) return false;
    size_t c2 = clock.find(':', c1 + 1);
    // Exactly two colons are required; "12:00" and "12:00:00:00" both fail.
    if (c2 == std::string_view::npos || clock.find(':', c2 + 1) != std::string_view::npos) return false;
    if (!text::parse_int(clock.substr(0, c1), &t.hour) || !text::parse_int(clock.substr(c1 + 1, c2 - c1 - 1), &t.minute))
        return false;
    std::string_view secs = clock.substr(c2 + 1);
    if (seconds) {
        // secs is a view into text, so the pointer difference gives its position in the caller's
        // string; the span is written even when parsing fails further on, but *out is written only
        // on success.
        seconds->begin = static_cast<size_t>(secs.data() - text.data());
        seconds->end = seconds->begin + secs.size();
    }
    size_t dot = secs.find('.');
    // With no dot, substr(0, npos) takes all of secs as the whole seconds.
    if (!text::parse_int(secs.substr(0, dot), &t.second)) return false;
    if (dot != std::string_view::npos) {
        std::string_view frac = secs.substr(dot + 1);
        static constexpr int64_t weight[3] = {100, 10, 1};
        // Only the first three fraction bytes count, each weighted by place, and non-digits among
        // them are skipped: ".5" gives 500, ".25" gives 250, ".1239" gives 123.
        for (size_t i = 0; i < 3 && i < frac.size(); ++i)
            if (frac[i] >= '0' && frac[i] <= '9') t.millis += (frac[i] - '0') * weight[i];
    }

    if (t.has_offset) {
        int64_t sign = offset[0] == '-' ? -1 : 1;
        std::string_view body = offset.substr(1);
        int64_t hours = 0, minutes = 0;
        size_t colon = body.find(':');
        if (colon != std::string_view::npos) {
            hours = int_or_zero(body.substr(0, colon));
            minutes = int_or_zero(body.substr(colon + 1));
        } else if (body.size() <= 2) {
            hours = int_or_zero(body);
        } else {
            hours = int_or_zero(body.substr(0, body.size() - 2));
            minutes = int_or_zero(body.substr(body.size() - 2));
        }
        int64_t total = 0;
        // Minutes are hours * 60 + minutes with the sign applied last: "-05:30" gives -330; any
        // overflow on the way leaves the offset at 0.
        if (__builtin_mul_overflow(hours, 60, &total) || __builtin_add_overflow(total, minutes, &total) ||
            __builtin_mul_overflow(total, sign, &total))
            total = 0;  // a bad offset is never an error
        t.offset_minutes = total;
    }
    *out = t;
    return true;
}

bool days_from_civil(int64_t y, int64_t m, int64_t d, int64_t* days) {
    // January and February count as months 13 and 14 of the year before, so a leap day falls at
    // the end of the shifted year; y can only wrap here when it is INT64_MIN.
    if (m <= 2 && __builtin_sub_overflow(y, 1, &y)) return false;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;  // y - 399 cannot wrap: y >= INT64_MIN + 1 here or y >= 0
    const int64_t yoe = y - era * 400;
    // mp numbers months from March: March 0, December 9, January 10, February 11; (153 * mp + 2) /
    // 5 is the number of days before that month in a March-based year.
    const int64_t mp = m > 2 ? m - 3 : m + 9;
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t r;
    // Each era of 400 years holds 146097 days, and 719468 is the day count from 0000-03-01 to
    // 1970-01-01. For 1970-01-01: y 1969, era 4, yoe 369, mp 10, doy 306, doe 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    if (__builtin_mul_overflow(era, int64_t(146097), &r) || __builtin_add_overflow(r, doe, &r) ||
        __builtin_sub_overflow(r, int64_t(719468), &r))
        return false;
    *days = r;
    return true;
}

namespace {
// Everyday values cannot overflow: no checked arithmetic (its 128-bit helpers are slow in wasm).
bool plain_epoch_ms(const LogTimestamp& t, int64_t* out) {
    // With the year under a million and the other parts under a billion, every product and sum
    // below stays far inside int64, and days_from_civil cannot fail.
    constexpr int64_t kSmall = 1000000000;
    auto small = [](int64_t v) { return v > -kSmall && v < kSmall; };
    if (!(t.year > -1000000 && t.year < 1000000 && small(t.hour) && small(t.minute) && small(t.second) &&
          small(t.offset_minutes)))
        return false;
    int64_t days;
    days_from_civil(t.year, t.month, t.day, &days);
    int64_t ms = days * 86400000 + t.hour * 3600000 + t.minute * 60000 + t.second * 1000 + t.millis;
    if (t.has_offset) ms -= t.offset_minutes * 60000;
    *out = ms;
    return true;
}
// The year must be present, a month 1..12 and a day 1..31 for any month; has_year is set only when
// the date had a third part.
bool has_date(const LogTimestamp& t) { return t.has_year && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31; }
}  // namespace

double timestamp_to_epoch_ms(const LogTimestamp& t) {
    if (!has_date(t)) return NAN;
    // The unchecked path answers most stamps; only large parts reach the checked steps below.
    if (int64_t ms; plain_epoch_ms(t, &ms)) return static_cast<double>(ms);
    // Below INT64_MIN + 400 the era's y - 399 could wrap.
    if (t.year < INT64_MIN + 400) return NAN;  // keeps the era arithmetic inside i64
    int64_t days;
    if (!days_from_civil(t.year, t.month, t.day, &days)) return NAN;
    int64_t ms, part;
    if (__builtin_mul_overflow(days, int64_t(86400000), &ms)) return NAN;
    if (__builtin_mul_overflow(t.hour, int64_t(3600000), &part) || __builtin_add_overflow(ms, part, &ms)) return NAN;
    if (__builtin_mul_overflow(t.minute, int64_t(60000), &part) || __builtin_add_overflow(ms, part, &ms)) return NAN;
    if (__builtin_mul_overflow(t.second, int64_t(1000), &part) || __builtin_add_overflow(ms, part, &ms)) return NAN;
    if (__builtin_add_overflow(ms, t.millis, &ms)) return NAN;
    if (t.has_offset) {
        if (__builtin_mul_overflow(t.offset_minutes, int64_t(60000), &part) || __builtin_sub_overflow(ms, part, &ms))
            return NAN;
    }
    return static_cast<double>(ms);
}

void StampMemo::remember(std::string_view text, const LogTimestamp& t, StampSeconds seconds) {
    // Clearing the length first means every early return leaves the memo empty and recall answers
    // false.
    m_len = 0;
    const size_t width = seconds.end - seconds.begin;
    // The text must fit the 48-byte buffer and the seconds must span between 1 and 16 bytes.
    if (text.size() > sizeof m_text || width == 0 || width > 16) return;
    size_t dots = 0, whole = 0;
    for (size_t i = seconds.begin; i < seconds.end; ++i) {
        if (text[i] == '.') ++dots;
        else if (text[i] < '0' || text[i] > '9') return;
        else if (dots == 0) ++whole;
    }
    // at most two digits of whole seconds keep every later value on the plain path
    if (dots > 1 || whole == 0 || whole > 2) return;
    // without a whole date every stamp of this shape has no time
    int64_t ms = 0;
    // A stamp with no date is still kept; every matching stamp then recalls NaN.
    m_none = !has_date(t);
    if (!m_none && !plain_epoch_ms(t, &ms)) return;
    std::memcpy(m_text, text.data(), text.size());
    m_len = text.size();
    m_seconds = seconds;
    m_dot = seconds.end;
    for (size_t i = seconds.begin; i < seconds.end; ++i)
        if (text[i] == '.') m_dot = i;
    // For a stamp at second 7 and millis 250 m_base is its value less 7250, so a later "09.100"
    // recalls m_base + 9100.
    m_base = ms - (t.second * 1000 + t.millis);
}

bool StampMemo::recall(std::string_view text, double* ms) const {
    // A different length misses at once; "7.5" after "7.25" is parsed in full.
    if (m_len == 0 || text.size() != m_len) return false;
    const size_t b = m_seconds.begin, e = m_seconds.end;
    // Equal lengths and equal bytes before begin and from end on put the seconds at the same
    // offsets as in the remembered stamp.
    if (!same_bytes(text.data(), m_text, b) || !same_bytes(text.data() + e, m_text + e, m_len - e)) return false;
    // the whole seconds, the dot where the remembered stamp has it, then the fraction: its first
    // three digits are the milliseconds, the rest must only be digits
    int64_t second = 0, millis = 0;
    for (size_t i = b; i < m_dot; ++i) {
        // Bytes below '0' wrap to large unsigned values, so the single d > 9 test refuses any
        // non-digit.
        const unsigned d = static_cast<unsigned char>(text[i]) - '0';
        if (d > 9) return false;
        second = second * 10 + d;
    }
    // A remembered dot demands a dot at the same position now; fraction digits past three are
    // checked but not added, as in parse_timestamp.
    if (m_dot < e) {
        if (text[m_dot] != '.') return false;
        static constexpr int64_t kWeight[] = {100, 10, 1};
        for (size_t i = m_dot + 1, k = 0; i < e; ++i, ++k) {
            const unsigned d = static_cast<unsigned char>(text[i]) - '0';
            if (d > 9) return false;
            if (k < 3) millis += d * kWeight[k];
        }
    }
    *ms = m_none ? NAN : static_cast<double>(m_base + second * 1000 + millis);
    return true;
}

}  // namespace qp
