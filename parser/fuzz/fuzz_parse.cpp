// Any bytes through the whole record path; the store's invariants must hold afterwards, and the same bytes
// fed in pieces (cut where the input's first byte says) must give the same columns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/core.hpp"

namespace {
// Appends the column's raw element bytes and then a '|' marker. Comparing two such strings
// therefore compares the columns byte for byte.
template <class T>
void add(std::string& out, const qp::Vec<T>& v) {
    out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    out.push_back('|');
}

// Builds one string from every listed column of the log in a fixed order, so a single comparison
// checks that two parses agree.
std::string columns(const qp::ParsedLog& l) {
    std::string out;
    add(out, l.ts), add(out, l.event_type), add(out, l.record_kind), add(out, l.format);
    add(out, l.source_guid), add(out, l.source_name), add(out, l.source_flags), add(out, l.source_raid);
    add(out, l.target_guid), add(out, l.target_name), add(out, l.target_flags), add(out, l.target_raid);
    add(out, l.spell_id), add(out, l.spell_name), add(out, l.spell_school), add(out, l.amount);
    add(out, l.side_offsets), add(out, l.side_field), add(out, l.side_kind), add(out, l.side_value);
    add(out, l.side_float), add(out, l.side_wide), add(out, l.side_wide_at), add(out, l.record_wide);
    add(out, l.record_wide_at);
    add(out, l.side_other_name), add(out, l.side_other_at), add(out, l.field_names);
    add(out, l.intern_bytes), add(out, l.intern_offsets), add(out, l.actor_guid), add(out, l.actor_name);
    add(out, l.spell_ids), add(out, l.spell_names);
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // parse returns the record count; the columns themselves are read back through current().
    size_t count = qp::core::parse(reinterpret_cast<const char*>(data), size);
    const qp::ParsedLog& log = *qp::core::current().value;
    // side_offsets holds one more entry than there are records, and its last entry equals the
    // number of side entries. Each record's side entries lie between two neighbouring offsets,
    // which must never decrease.
    if (log.side_offsets.size() != count + 1 || log.side_offsets[count] != log.side_field.size()) std::abort();
    for (size_t i = 0; i < count; ++i)
        if (log.side_offsets[i] > log.side_offsets[i + 1]) std::abort();
    // Per-entry rules: the kind is 0 to 5, the field is a known field or kOtherName, and the name
    // id is a nonzero entry of the intern table. Kinds 4 and 5 index the intern table, kind 2
    // indexes side_float, and a kind 1 value moved to kWideSlot must be one that does not fit a
    // slot.
    for (size_t i = 0; i < log.side_field.size(); ++i) {
        uint8_t kind = log.side_kind[i];
        if (kind > 5 || (log.side_field[i] >= qp::kFieldCount && log.side_field[i] != qp::kOtherName)) std::abort();
        const uint32_t name = log.side_name_id(i);
        if (name == 0 || name >= log.intern_count()) std::abort();
        const auto slot = static_cast<uint32_t>(log.side_value[i]);
        if ((kind == 4 || kind == 5) && slot >= log.intern_count()) std::abort();
        if (kind == 2 && slot >= log.side_float.size()) std::abort();
        if (kind == 1 && log.side_value[i] == qp::kWideSlot && qp::fits_slot(log.side_int(i))) std::abort();
    }
    // Both position lists must be strictly increasing and in range. The other-name positions must
    // point at kOtherName entries.
    for (size_t w = 0; w < log.side_other_at.size(); ++w)
        if (log.side_other_at[w] >= log.side_field.size() || log.side_field[log.side_other_at[w]] != qp::kOtherName || (w && log.side_other_at[w] <= log.side_other_at[w - 1])) std::abort();
    for (size_t w = 0; w < log.side_wide_at.size(); ++w)
        if (log.side_wide_at[w] >= log.side_field.size() || (w && log.side_wide_at[w] <= log.side_wide_at[w - 1])) std::abort();
    // a listed value is one its column cannot say, listed once, in key order
    for (size_t w = 0; w < log.record_wide_at.size(); ++w) {
        const uint32_t key = log.record_wide_at[w];
        // The key packs the record index above three bits of column number. For example, key 42
        // gives record 5, column 2.
        const size_t record = key >> 3, c = key & 7;
        if (record >= count || c > 4 || (w && key <= log.record_wide_at[w - 1])) std::abort();
        const int64_t v = log.record_wide[w];
        // Columns 0 to 3 may list only values outside the flags range. Column 4 may list only a
        // value that fits no slot and is not kAbsent64, and only for a record whose school is
        // kAbsentSchool.
        if (c < 4 ? qp::fits_flags(v) : (qp::fits_slot(v) || v == qp::kAbsent64 || log.spell_school[record] != qp::kAbsentSchool))
            std::abort();
    }
    if (log.intern_text(0).size() != 0) std::abort();
    const std::string whole = columns(log);
    // The first byte picks a piece size from 1 to 61, which always fits the 64-byte window. For
    // example, 70 gives 1 + 70 % 61 = 10.
    const size_t piece = size ? 1 + data[0] % 61 : 1;
    qp::core::begin(size ? size_t{data[size - 1]} * 16 : 0);  // a size hint that is often wrong
    // Each piece is copied into this reused buffer, so the parser cannot rely on earlier pieces
    // staying in place after feed returns.
    char window[64];
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        std::memcpy(window, data + at, n);
        qp::core::feed(window, n);
    }
    // The piecewise parse must count the same records and produce identical columns to the
    // one-shot parse.
    if (qp::core::end() != count || columns(*qp::core::current().value) != whole) std::abort();
    // Clears the parser so the next input starts fresh.
    qp::core::reset();
    return 0;
}
