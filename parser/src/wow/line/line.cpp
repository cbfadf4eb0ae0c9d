#include "line.hpp"

#include <cmath>
#include <cstring>

#include "../../lib/bytescan.hpp"
#include "../event/event.hpp"
#include "../text/text.hpp"
#include "../timestamp/timestamp.hpp"

namespace qp {

namespace {
constexpr double kNaN = NAN;

void push_error(ParsedLog& store, double ts, std::string_view message, std::string_view raw) {
    Record r;
    r.ts = ts;
    // one statement per intern: argument order would differ between compilers
    store.field_id(Field::error);
    const uint32_t error_text = store.intern(message);
    store.push_side(Field::error, SideKind::String, error_text, 0);
    store.field_id(Field::rawLine);
    const uint32_t raw_text = store.intern(raw);
    store.push_side(Field::rawLine, SideKind::String, raw_text, 0);
    store.push_record(r);
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Length of a leading event name ended by a comma, or 0.
size_t name_first_length(std::string_view line) {
    if (line.empty() || !is_upper(line[0])) return 0;
    for (size_t i = 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == ',') return i;
        if (!(is_upper(c) || (c >= '0' && c <= '9') || c == '_')) return 0;
    }
    return 0;
}

SideKind option_value(std::string_view v, int64_t* ival, double* fval) {
    constexpr int64_t kLimit = int64_t(1) << 53;
    auto int_or_string = [&](int64_t x) {
        // magnitude below 2^53 stays a number; larger ones keep their text
        if (x > -kLimit && x < kLimit) {
            *ival = x;
            return SideKind::Int;
        }
        return SideKind::String;
    };
    int64_t x;
    if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X') && text::parse_hex_digits(v.substr(2), &x))
        return int_or_string(x);
    if (text::parse_int(v, &x)) return int_or_string(x);
    size_t i = v.size() && v[0] == '-' ? 1 : 0;
    size_t dot = v.find('.');
    if (dot != std::string_view::npos && dot > i && dot + 1 < v.size()) {
        bool digits = true;
        for (size_t k = i; k < v.size(); ++k)
            if (k != dot && !(v[k] >= '0' && v[k] <= '9')) digits = false;
        double d;
        if (digits && text::parse_float(v, &d)) {
            *fval = d;
            return SideKind::Float;
        }
    }
    if (v == "true" || v == "false") {
        *ival = v == "true";
        return SideKind::Bool;
    }
    return SideKind::String;
}

void read_header(ParsedLog& store, double ts, const FieldList& fields, Vec<char>& option_name, uint32_t event_type_id) {
    const size_t n = fields.size();
    auto int_side = [&](Field name, size_t i) {
        int64_t v = 0;
        const bool ok = i < n && !fields[i].nil && text::parse_int(fields[i].view(), &v);
        store.push_side(name, ok ? SideKind::Int : SideKind::Null, ok ? v : 0, 0);
    };
    int_side(Field::formatVersion, 1);
    {
        const FieldValue b = read_typed_field(fields, 3, FieldKind::Boolean);
        store.push_side(Field::advancedLogEnabled, b.kind, b.ival, 0);
    }
    {
        // the name is interned before the version's text
        store.field_id(Field::buildVersion);
        if (n > 5 && !fields[5].nil)
            store.push_side(Field::buildVersion, SideKind::String, store.intern(fields[5].view()), 0);
        else
            store.push_side(Field::buildVersion, SideKind::Null, 0, 0);
    }
    int_side(Field::projectId, 7);

    for (size_t k = 2; k < n; k += 2) {
        if (fields[k].nil) continue;
        lower_camel(fields[k].view(), &option_name);
        const uint32_t name_id = store.intern({option_name.data(), option_name.size()});
        int64_t ival = 0;
        double fval = 0;
        SideKind kind = SideKind::Null;
        if (k + 1 < n && !fields[k + 1].nil) {
            std::string_view v = fields[k + 1].view();
            kind = option_value(v, &ival, &fval);
            if (kind == SideKind::String) ival = store.intern(v);
        }
        // "options." names are no field's
        store.push_other_side(name_id, kind, ival, fval);
    }
    Record r;
    r.ts = ts;
    r.event_type = event_type_id;
    r.kind = RecordKind::Header;
    store.push_record(r);
}

}  // namespace

void lower_camel(std::string_view key, Vec<char>* out) {
    out->clear();
    out->append("options.", 8);
    bool upper_next = false;
    char buf[4];
    for (size_t i = 0; i < key.size();) {
        size_t len;
        uint32_t cp = text::decode_utf8(key.data() + i, key.size() - i, &len);
        if (cp == '_') {
            upper_next = true;
            i += len;
            continue;
        }
        if (cp == UINT32_MAX) {
            out->push(key[i]);  // stray byte: kept as it is
        } else {
            cp = text::to_lower(cp);
            if (upper_next) cp = text::to_upper(cp);
            out->append(buf, text::encode_utf8(cp, buf));
        }
        upper_next = false;
        i += len;
    }
}

void read_line(ParsedLog& store, LineScratch& scratch, std::string_view line) {
    FieldList& fields = scratch.fields;
    double ts = kNaN;
    std::string_view event_text;
    if (name_first_length(line)) {
        event_text = line;
    } else {
        size_t sep = std::string_view::npos, after = 0;
        // The separator is a tab or two spaces, nearly always in the first 64 bytes: find it
        // there by mask; past them (or for a pair across byte 63) byte by byte.
        const char* end = line.data() + line.size();
        const uint64_t tabs = bytescan::mask_in<'\t'>(line.data(), end, scratch.fields.readable_end);
        const uint64_t spaces = bytescan::mask_in<' '>(line.data(), end, scratch.fields.readable_end);
        const uint64_t found = tabs | (spaces & (spaces >> 1));
        size_t from = 63;
        if (found) {
            from = static_cast<size_t>(bytescan::lowest(found));
        } else if (line.size() <= 63) {
            from = line.size();
        }
        for (size_t i = from; i < line.size(); ++i) {
            if (line[i] == '\t') {
                sep = i;
                after = i;
                while (after < line.size() && line[after] == '\t') ++after;
                break;
            }
            if (line[i] == ' ' && i + 1 < line.size() && line[i + 1] == ' ') {
                sep = i;
                after = i;
                while (after < line.size() && line[after] == ' ') ++after;
                break;
            }
        }
        if (sep == std::string_view::npos) {
            push_error(store, kNaN, kNoMatch, line);
            return;
        }
        std::string_view stamp = line.substr(0, sep);
        if (!scratch.stamp.recall(stamp, &ts)) {
            LogTimestamp t;
            StampSeconds seconds;
            if (!parse_timestamp(stamp, &t, &seconds)) {
                Vec<char>& msg = scratch.text;
                msg.clear();
                msg.append(kInvalidTimestamp.data(), kInvalidTimestamp.size());
                msg.append(stamp.data(), stamp.size());
                push_error(store, kNaN, {msg.data(), msg.size()}, line);
                return;
            }
            ts = timestamp_to_epoch_ms(t);
            scratch.stamp.remember(stamp, t, seconds);
        }
        event_text = line.substr(after);
    }
    if (!split_csv_fields(event_text, &fields)) {
        push_error(store, ts, kUnterminated, line);
        return;
    }
    const FieldText& name = fields[0];
    if (name.nil || name.len == 0) {
        push_error(store, ts, kMissingEventType, line);
        return;
    }
    const uint32_t type_id = store.intern_again(store.last_event_name(), name.view());
    if (name.view() == "COMBAT_LOG_VERSION") {
        read_header(store, ts, fields, scratch.text, type_id);
        // the lines after a header are read in the layout of its version
        int64_t version = 0;
        const bool known = fields.size() > 1 && !fields[1].nil && text::parse_int(fields[1].view(), &version);
        scratch.plans.set_layout(layout_for_version(known, version));
        return;
    }
    read_event_fields(store, scratch.plans, ts, fields, type_id);
}

namespace {
// Counts the line ends of one block of masks; the state is the previous block's masks.
inline size_t count_ends(uint64_t lf, uint64_t cr, uint64_t& prev_lf, uint64_t& prev_cr) {
    // An LF ends a non-empty line when the byte before it is content (neither LF nor CR), or is
    // a CR with content before it.
    uint64_t ends;
    if (!((cr << 1) | (prev_cr >> 63))) {
        // no CR just before any byte here (most blocks): an LF counts unless an LF precedes it
        ends = lf & ~((lf << 1) | (prev_lf >> 63));
    } else {
        const uint64_t content = ~(lf | cr), prev_content = ~(prev_lf | prev_cr);
        const uint64_t before = (content << 1) | (prev_content >> 63);
        const uint64_t cr_before = (cr << 1) | (prev_cr >> 63);
        const uint64_t two_before = (content << 2) | (prev_content >> 62);
        ends = lf & (before | (cr_before & two_before));
    }
    prev_lf = lf;
    prev_cr = cr;
    return static_cast<size_t>(bytescan::ones(ends));
}
}  // namespace

size_t count_record_lines(const char* data, size_t len) {
    // before the first byte, as after an LF: a line may begin there
    uint64_t prev_lf = ~uint64_t(0), prev_cr = 0;
    size_t count = 0;
    const char* p = data;
    const char* end = data + len;
    // Whole blocks in a loop of their own: the short tail's copy is a call in the module, and
    // a call anywhere in a loop makes the engine keep the loop's values in memory.
    for (; end - p >= 64; p += 64)
        count += count_ends(bytescan::mask_full<'\n'>(p), bytescan::mask_full<'\r'>(p), prev_lf, prev_cr);
    // padding past the end is content, but never an LF, so it counts nothing
    if (p < end) count += count_ends(bytescan::mask<'\n'>(p, end), bytescan::mask<'\r'>(p, end), prev_lf, prev_cr);
    // the last line, when it has no LF
    size_t e = len;
    while (e > 0 && data[e - 1] == '\r') --e;
    if (e > 0 && data[e - 1] != '\n') ++count;
    return count;
}

void read_lines(ParsedLog& store, const char* data, size_t len) {
    LineScratch scratch;
    read_lines(store, scratch, data, len);
}

void read_lines(ParsedLog& store, LineScratch& scratch, const char* data, size_t len) {
    const char* end = data + len;
    scratch.fields.readable_end = end;
    const char* line = data;
    const auto take = [&](const char* lf) {
        const char* e = lf;
        while (e > line && e[-1] == '\r') --e;  // one CR before the LF, then every CR at the end
        // The limit counts every byte before the LF, as a read in pieces does.
        if (e == line) {
            // an empty line, or CRs alone
        } else if (static_cast<size_t>(lf - line) > kMaxLineBytes) {
            push_error(store, kNaN, kTooLong, {line, kOverlongExcerpt});
        } else {
            read_line(store, scratch, {line, static_cast<size_t>(e - line)});
        }
        line = lf + 1;
    };
    for (const char* block = data; block < end; block += 64) {
        for (uint64_t lf = bytescan::mask<'\n'>(block, end); lf; lf &= lf - 1) take(block + bytescan::lowest(lf));
    }
    if (line < end) take(end);
}

namespace {
// Keeps bytes of the line cut off at a piece's end (with its LF when `ends` says they end it). Past
// kMaxLineBytes only the line's excerpt stays: a file without line ends is never held whole.
bool has_text(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != '\r' && p[i] != '\n') return true;
    return false;
}

void keep_cut_off(LineScratch& scratch, const char* p, size_t n, bool ends = false) {
    Vec<char>& carry = scratch.carry;
    if (scratch.overlong) {
        if (!scratch.overlong_text) scratch.overlong_text = has_text(p, n);
        return;
    }
    if (carry.size() + n - (ends ? 1 : 0) <= kMaxLineBytes) {
        carry.append(p, n);
        return;
    }
    scratch.overlong_text = has_text(carry.data(), carry.size()) || has_text(p, n);
    if (carry.size() < kOverlongExcerpt) carry.append(p, kOverlongExcerpt - carry.size());
    carry.clear();
    carry.commit(kOverlongExcerpt);
    scratch.overlong = true;
}

// The cut-off line is whole: read it (an overlong one as its error record) and start afresh.
void read_cut_off(ParsedLog& store, LineScratch& scratch) {
    Vec<char>& carry = scratch.carry;
    if (scratch.overlong) {
        if (scratch.overlong_text) push_error(store, kNaN, kTooLong, {carry.data(), kOverlongExcerpt});
    } else if (carry.size()) {
        read_lines(store, scratch, carry.data(), carry.size());
    }
    carry.clear();
    scratch.overlong = false;
    scratch.overlong_text = false;
}
}  // namespace

void read_piece(ParsedLog& store, LineScratch& scratch, const char* data, size_t len) {
    const char* p = data;
    const char* end = data + len;
    if (scratch.carry.size() || scratch.overlong) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', len));
        if (!lf) {
            keep_cut_off(scratch, p, len);
            return;
        }
        keep_cut_off(scratch, p, static_cast<size_t>(lf + 1 - p), true);
        read_cut_off(store, scratch);
        p = lf + 1;
    }
    const char* last = end;
    while (last > p && last[-1] != '\n') --last;
    if (last > p) read_lines(store, scratch, p, static_cast<size_t>(last - p));
    keep_cut_off(scratch, last, static_cast<size_t>(end - last));
}

void read_gathered(ParsedLog& store, LineScratch& scratch) {
    Vec<char>& carry = scratch.carry;
    const size_t n = carry.size();
    size_t whole = n;
    while (whole > 0 && carry[whole - 1] != '\n') --whole;
    if (whole == 0) return;
    read_lines(store, scratch, carry.data(), whole);
    std::memmove(carry.data(), carry.data() + whole, n - whole);
    carry.clear();
    carry.commit(n - whole);
}

void read_carried(ParsedLog& store, LineScratch& scratch) { read_cut_off(store, scratch); }

}  // namespace qp
