// The work under the parser's figure that every line and field must have whatever its event is,
// timed with the parser's own pieces so the figure can be read against it:
//   floor_split: find the lines, step over the time stamp, split the event text into fields;
//   floor_store: the same split, then every field written to the store's record columns or side
//                values as a raw stand-in (its length), with no typing and no interning.
// The full parse adds typing (integers, hex flags, floats, booleans), interning texts and the
// event plans. Built into parser_bench natively and, with the parser's wasm flags, into
// parser_floor.wasm for the wasm figures.
#include <cstddef>
#include <cstdint>

#include "lib/bytescan.hpp"
#include "lib/mem.hpp"
#include "lib/store.hpp"
#include "wow/csv/csv.hpp"
#include "wow/line/line.hpp"

namespace {
// Calls fn(event text) for each non-empty line, after the stamp's separator as the reader finds
// it (a tab, or two spaces); a line without one is passed whole.
template <class Fn>
void each_event_text(const char* data, size_t len, Fn fn) {
    const char* end = data + len;
    const char* line = data;
    const auto take = [&](const char* lf) {
        const char* e = lf;
        while (e > line && e[-1] == '\r') --e;
        if (e > line) {
            const size_t n = static_cast<size_t>(e - line);
            size_t after = 0;
            for (size_t i = 0; i < n; ++i) {
                if (line[i] == '\t' || (line[i] == ' ' && i + 1 < n && line[i + 1] == ' ')) {
                    after = i;
                    while (after < n && (line[after] == ' ' || line[after] == '\t')) ++after;
                    break;
                }
            }
            fn(std::string_view(line + after, n - after));
        }
        line = lf + 1;
    };
    for (const char* block = data; block < end; block += 64)
        for (uint64_t lf = qp::bytescan::mask<'\n'>(block, end); lf; lf &= lf - 1)
            take(block + qp::bytescan::lowest(lf));
    if (line < end) take(end);
}
}  // namespace

extern "C" {

#if defined(__wasm__)
__attribute__((export_name("floor_split")))
#endif
uint32_t floor_split(const char* data, uint32_t len) {
    qp::FieldList fields;
    fields.readable_end = data + len;
    uint32_t total = 0;
    each_event_text(data, len, [&](std::string_view text) {
        qp::split_csv_fields(text, &fields);
        total += static_cast<uint32_t>(fields.size());
    });
    return total;
}

// Answers the side values written.
#if defined(__wasm__)
__attribute__((export_name("floor_store")))
#endif
uint32_t floor_store(const char* data, uint32_t len) {
    qp::FieldList fields;
    fields.readable_end = data + len;
    qp::ParsedLog store;
    store.reserve_for(len, qp::count_record_lines(data, len));
    each_event_text(data, len, [&](std::string_view text) {
        qp::split_csv_fields(text, &fields);
        const size_t n = fields.size();
        auto raw = [&](size_t i) { return i < n ? fields[i].len : 0u; };
        // the record columns of an event with units and spell fields, then the rest as side values
        qp::Record r;
        r.ts = 0;
        r.event_type = raw(0);
        r.kind = qp::RecordKind::Event;
        r.source = {raw(1), raw(2), raw(3), raw(4)};
        r.target = {raw(5), raw(6), raw(7), raw(8)};
        r.spell_id = static_cast<int32_t>(raw(9));
        r.spell_name = raw(10);
        r.spell_school = raw(11);
        const size_t first_side = n > 12 ? 12 : n;
        // written as the parse writes a table's run: in place, taken in once
        store.side_room(n - first_side);
        const qp::ParsedLog::SideSlots out = store.side_slots();
        for (size_t k = first_side; k < n; ++k) {
            const size_t j = k - first_side;
            out.names[j] = static_cast<uint8_t>(k);
            out.kinds[j] = static_cast<uint8_t>(qp::SideKind::Int);
            out.values[j] = fields[k].len;
        }
        store.commit_sides(n - first_side);
        store.push_record(r);
    });
    return static_cast<uint32_t>(store.side_field.size());
}

#if defined(__wasm__)
__attribute__((export_name("floor_alloc"))) void* floor_alloc(uint32_t n) { return qp::mem::allocate(n); }
#endif
}
