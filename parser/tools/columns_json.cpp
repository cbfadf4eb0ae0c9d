/*
 * Writes a ParsedLog as one JSON object of named arrays: record columns with record_count entries,
 * side columns with side_field.size() entries, then the actor and spell tables and finally the
 * intern texts. Strings stay as intern ids in every column and appear once, in the closing
 * "intern" array. Values the store keeps behind accessors (wide columns, side names, the shared
 * int/float slot) go through small structs with operator[], so a single column template writes
 * them all.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include "columns_json.hpp"

namespace {
using qp::ParsedLog;

// Texts byte by byte: anything outside printable ASCII as \u00XX, so invalid UTF-8 survives.
void put_text(std::string& o, std::string_view s) {
    o += '"';
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            o += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        }
    }
    o += '"';
}
void put_double(std::string& o, double v) {
    // JSON has no NaN, so NaN is written as the string "NaN".
    if (std::isnan(v)) {
        o += "\"NaN\"";
        return;
    }
    char b[40];
    // 17 significant digits are enough for any finite double to read back to the same bits.
    std::snprintf(b, sizeof b, "%.17g", v);
    o += b;
}
// V needs only operator[], which lets the adapter structs below stand in for columns; n is passed
// in because they have no size. Every column ends with a comma, and the intern array written last
// closes the object.
template <class V, class F>
void column(std::string& o, const char* name, const V& v, size_t n, F put) {
    o += "\"";
    o += name;
    o += "\":[";
    for (size_t i = 0; i < n; ++i) {
        if (i) o += ',';
        put(o, v[i]);
    }
    o += "],\n";
}
void put_u(std::string& o, uint64_t v) { o += std::to_string(v); }
void put_i(std::string& o, int64_t v) { o += std::to_string(v); }
// i64 as text: JSON numbers cannot hold them exactly
void put_i64(std::string& o, int64_t v) { o += '"' + std::to_string(v) + '"'; }
}  // namespace

std::string columns_json(const qp::ParsedLog& l) {
    const size_t n = l.record_count(), s = l.side_field.size();
    std::string o = "{\n";
    // Generic, so each column's element type widens to the uint64_t or int64_t that the writer
    // takes.
    auto u = [](std::string& o, auto v) { put_u(o, v); };
    auto i = [](std::string& o, auto v) { put_i(o, v); };
    auto d = [](std::string& o, double v) { put_double(o, v); };
    // Quoted, because JSON readers that parse numbers as doubles lose exactness above 2^53.
    auto w = [](std::string& o, int64_t v) { put_i64(o, v); };
    column(o, "ts", l.ts, n, d);
    column(o, "event_type", l.event_type, n, u);
    column(o, "record_kind", l.record_kind, n, u);
    column(o, "format", l.format, n, u);
    column(o, "source_guid", l.source_guid, n, u);
    column(o, "source_name", l.source_name, n, u);
    // flags and schools as the parse read them, wherever the store keeps them
    struct Values {
        const qp::ParsedLog& l;
        qp::WideColumn c;
        int64_t operator[](size_t r) const { return l.record_value(r, c); }
    };
    using C = qp::WideColumn;
    column(o, "source_flags", Values{l, C::SourceFlags}, n, w);
    column(o, "source_raid", Values{l, C::SourceRaid}, n, w);
    column(o, "target_guid", l.target_guid, n, u);
    column(o, "target_name", l.target_name, n, u);
    column(o, "target_flags", Values{l, C::TargetFlags}, n, w);
    column(o, "target_raid", Values{l, C::TargetRaid}, n, w);
    column(o, "spell_id", l.spell_id, n, i);
    column(o, "spell_name", l.spell_name, n, u);
    column(o, "spell_school", Values{l, C::SpellSchool}, n, w);
    column(o, "amount", l.amount, n, d);
    // There are n + 1 offsets, so the last record's sides end at side_offsets[n].
    column(o, "side_offsets", l.side_offsets, n + 1, u);
    // each value's name as its intern id, wherever the store keeps it
    struct Names {
        const qp::ParsedLog& l;
        uint32_t operator[](size_t k) const { return l.side_name_id(k); }
    };
    column(o, "side_name", Names{l}, s, u);
    column(o, "side_kind", l.side_kind, s, u);
    // the one value slot read as the two columns it stands for: the integer, and the FLOAT value
    struct Floats {
        const qp::ParsedLog& l;
        double operator[](size_t k) const { return l.side_double(k); }
    };
    struct Ints {
        const qp::ParsedLog& l;
        int64_t operator[](size_t k) const { return l.side_int(k); }
    };
    // Both columns read every side entry, so each has s values whatever kind the side is.
    column(o, "side_ival", Ints{l}, s, w);
    column(o, "side_fval", Floats{l}, s, d);
    // These lookup tables are sized by their own length, not by the record count.
    column(o, "actor_guid", l.actor_guid, l.actor_guid.size(), u);
    column(o, "actor_name", l.actor_name, l.actor_name.size(), u);
    column(o, "spell_ids", l.spell_ids, l.spell_ids.size(), i);
    column(o, "spell_names", l.spell_names, l.spell_names.size(), u);
    o += "\"intern\":[";
    // Texts are written in id order, so an intern id in any column above is its index in this
    // array.
    for (size_t k = 0; k < l.intern_count(); ++k) {
        if (k) o += ",\n";
        put_text(o, l.intern_text(static_cast<uint32_t>(k)));
    }
    o += "]\n}\n";
    return o;
}
