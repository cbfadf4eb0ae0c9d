#include "store.hpp"

#include <cstring>

namespace qp {

namespace {
constexpr std::string_view kFieldTexts[] = {
#define QP_FIELD(id, text) text,
#include "fields.def"
#undef QP_FIELD
};

}  // namespace

std::string_view field_text(Field f) { return kFieldTexts[static_cast<size_t>(f)]; }

bool U32Map::contains(uint32_t key) const { return find(key) != nullptr; }

const uint32_t* U32Map::find(uint32_t key) const {
    if (m_count == 0) return nullptr;
    size_t mask = m_slots.size() - 1;
    for (size_t i = (key * 0x9E3779B1u) & mask;; i = (i + 1) & mask) {
        if (m_slots[i].key == key) return &m_slots[i].value;
        if (m_slots[i].key == kEmpty) return nullptr;
    }
}

void U32Map::rehash(size_t cap) {
    // The new table first: a parse that runs out of memory here has taken nothing it cannot give back.
    Vec<Slot> fresh;
    fresh.resize_fill(cap, Slot{kEmpty, 0});
    Vec<Slot> old = static_cast<Vec<Slot>&&>(m_slots);
    m_slots = static_cast<Vec<Slot>&&>(fresh);
    size_t mask = cap - 1;
    for (size_t j = 0; j < old.size(); ++j) {
        if (old[j].key == kEmpty) continue;
        size_t i = (old[j].key * 0x9E3779B1u) & mask;
        while (m_slots[i].key != kEmpty) i = (i + 1) & mask;
        m_slots[i] = old[j];
    }
}

void U32Map::insert(uint32_t key, uint32_t value) {
    if ((m_count + 1) * 2 > m_slots.size()) rehash(m_slots.size() ? m_slots.size() * 2 : 64);
    size_t mask = m_slots.size() - 1;
    size_t i = (key * 0x9E3779B1u) & mask;
    while (m_slots[i].key != kEmpty) {
        if (m_slots[i].key == key) return;
        i = (i + 1) & mask;
    }
    m_slots[i] = Slot{key, value};
    ++m_count;
}

ParsedLog::ParsedLog(size_t input_len, size_t records) { reserve_for(input_len, records); }

namespace {
// Bytes per row of the record columns (with its side offset), and per value of the side columns.
constexpr size_t kRowBytes[] = {8, 4, 1, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 4};
constexpr size_t kSideBytes[] = {1, 1, 4};

// Of blocks laid one after another from the start of `room` bytes, each reserved for `reserved` elements
// and written for `written` of them, the bytes written inside the room.
// In 64 bits: the module's sizes are 32, and a large log's reserves add up past that.
template <size_t N>
uint64_t written_within(uint64_t room, uint64_t& at, const size_t (&widths)[N], uint64_t reserved, uint64_t written) {
    uint64_t inside = 0;
    for (const uint64_t width : widths) {
        if (at < room) inside += room - at < written * width ? room - at : written * width;
        at += reserved * width;
    }
    return inside;
}

// The order the last parse chose: the pages it wrote are the ones its order puts values on.
constinit bool g_sides_came_first = false;

// Whether the side columns should come before the record columns: so when the free memory the module
// already has (written once, by a layout or an earlier parse) would then hold more of the values. Blocks
// wholly inside it leave their reserve's margin there unwritten, while the margin of the block reaching
// past its end lies in pages never written, so the order that fits more is the log's and that memory's.
// Where both fit whole, the last parse's order is kept: a margin it left unwritten would be written now.
bool sides_first(size_t room, size_t rows, size_t sides, size_t input_len) {
    if (room == 0) return false;
    // the record count was guessed with a quarter more; the sides hold about one value per 16 bytes
    const size_t rows_written = rows - rows / 5;
    const size_t sides_written = input_len / 16;
    uint64_t at = 0;
    uint64_t records_first = written_within(room, at, kRowBytes, rows, rows_written);
    records_first += written_within(room, at, kSideBytes, sides, sides_written);
    at = 0;
    uint64_t sides_before = written_within(room, at, kSideBytes, sides, sides_written);
    sides_before += written_within(room, at, kRowBytes, rows, rows_written);
    if (sides_before != records_first) g_sides_came_first = sides_before > records_first;
    return g_sides_came_first;
}
}  // namespace

void ParsedLog::reserve_for(size_t input_len, size_t records) {
    const size_t rows = records + 1;
    // Advanced logs carry about one side value per 15 bytes; reserving for that up front
    // spares the copies (and the double peak) of growing four columns by doubling.
    const size_t sides = input_len / 12 + 64;
    const bool sides_before = sides_first(mem::free_in_place(), rows, sides, input_len);
    if (sides_before) reserve_sides(sides);
    ts.reserve(rows);
    event_type.reserve(rows);
    record_kind.reserve(rows);
    format.reserve(rows);
    source_guid.reserve(rows);
    source_name.reserve(rows);
    source_flags.reserve(rows);
    source_raid.reserve(rows);
    target_guid.reserve(rows);
    target_name.reserve(rows);
    target_flags.reserve(rows);
    target_raid.reserve(rows);
    spell_id.reserve(rows);
    spell_name.reserve(rows);
    spell_school.reserve(rows);
    amount.reserve(rows);
    side_offsets.reserve(rows + 1);
    side_offsets.push(0);
    if (!sides_before) reserve_sides(sides);
    // FLOATs are the advanced block's position and facing: one per 100 bytes or more
    side_float.reserve(input_len / 96 + 64);
    intern_bytes.reserve(262144);
    intern_offsets.reserve(4096);
    intern_offsets.push(0);
    field_names.resize_fill(kFieldCount, 0);
    for (bool& known : fixed_names_known) known = false;
    for (auto& id : m_last_text) id = UINT32_MAX;
    m_last_event_name = m_last_spell_name = UINT32_MAX;
    intern_rehash(8192);
    intern({});
}

void ParsedLog::reserve_sides(size_t sides) {
    side_field.reserve(sides);
    side_kind.reserve(sides);
    side_value.reserve(sides);
}

void ParsedLog::intern_rehash(size_t cap) {
    Vec<InternSlot> fresh;
    fresh.resize_fill(cap, InternSlot{0, 0, 0, 0});
    Vec<InternSlot> old = static_cast<Vec<InternSlot>&&>(m_intern_slots);
    m_intern_slots = static_cast<Vec<InternSlot>&&>(fresh);
    m_intern_mask = cap - 1;
    for (size_t j = 0; j < old.size(); ++j) {
        if (!old[j].id_plus1) continue;
        size_t i = old[j].hash & m_intern_mask;
        while (m_intern_slots[i].id_plus1) i = (i + 1) & m_intern_mask;
        m_intern_slots[i] = old[j];
    }
}

uint32_t ParsedLog::intern_new(std::string_view text, uint32_t hash, size_t slot) {
    // the intern bytes are addressed with u32 offsets
    if (text.size() > UINT32_MAX - intern_bytes.size()) fatal("out of memory");
    const uint32_t id = static_cast<uint32_t>(intern_count());
    const auto begin = static_cast<uint32_t>(intern_bytes.size());
    intern_bytes.append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    intern_offsets.push(static_cast<uint32_t>(intern_bytes.size()));
    m_intern_slots[slot] = InternSlot{id + 1, hash, begin, static_cast<uint32_t>(text.size())};
    if ((static_cast<size_t>(id) + 1) * 2 > m_intern_slots.size()) intern_rehash(m_intern_slots.size() * 2);
    return id;
}

void ParsedLog::grow_sides(size_t n) {
    side_field.room(n);
    side_kind.room(n);
    side_value.room(n);
}

void ParsedLog::grow_floats() {
    // a slot holds the place as an i32
    if (side_float.size() >= static_cast<size_t>(INT32_MAX)) fatal("out of memory");
    side_float.room(1);
}

int32_t ParsedLog::wide_slot(int64_t v, size_t index) {
    if (index > UINT32_MAX) fatal("out of memory");
    side_wide.push(v);
    side_wide_at.push(static_cast<uint32_t>(index));
    return kWideSlot;
}

void ParsedLog::push_other_side(uint32_t name_id, SideKind kind, int64_t ival, double fval) {
    const size_t i = side_field.size();
    if (i > UINT32_MAX) fatal("out of memory");
    side_other_name.push(name_id);
    side_other_at.push(static_cast<uint32_t>(i));
    side_room(1);
    put_side(kOtherName, kind, ival, fval);
}

namespace {
// The place of side index k in an ascending list of side indices, or the list's length.
size_t find_at(const Vec<uint32_t>& at, size_t k) {
    size_t lo = 0, hi = at.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (at[mid] < k) lo = mid + 1;
        else hi = mid;
    }
    return lo < at.size() && at[lo] == k ? lo : at.size();
}
}  // namespace

uint32_t ParsedLog::side_name_id(size_t k) const {
    const uint8_t f = side_field[k];
    if (f != kOtherName) return field_names[f];
    const size_t at = find_at(side_other_at, k);
    return at < side_other_name.size() ? side_other_name[at] : 0;
}

int64_t ParsedLog::side_int(size_t k) const {
    const uint8_t kind = side_kind[k];
    if (kind == static_cast<uint8_t>(SideKind::Float)) return 0;
    const int32_t slot = side_value[k];
    if (kind == static_cast<uint8_t>(SideKind::Int)) {
        if (slot != kWideSlot) return slot;
        const size_t at = find_at(side_wide_at, k);
        return at < side_wide.size() ? side_wide[at] : 0;
    }
    return static_cast<uint32_t>(slot);
}

void ParsedLog::grow_records() {
    ts.room(1);
    event_type.room(1);
    record_kind.room(1);
    format.room(1);
    source_guid.room(1);
    source_name.room(1);
    source_flags.room(1);
    source_raid.room(1);
    target_guid.room(1);
    target_name.room(1);
    target_flags.room(1);
    target_raid.room(1);
    spell_id.room(1);
    spell_name.room(1);
    spell_school.room(1);
    amount.room(1);
}

void ParsedLog::push_record(const Record& r) {
    // Every record column is reserved and grown alike, so the time column speaks for all.
    if (ts.size() == ts.capacity()) grow_records();
    // every address first, the byte columns last and the lengths after: a byte store may alias the
    // arrays' own fields, which would make each later column load its address and length again
    const size_t i = ts.size();
    double* const c_ts = ts.data();
    uint32_t* const c_event_type = event_type.data();
    uint8_t* const c_kind = record_kind.data();
    uint8_t* const c_format = format.data();
    uint32_t* const c_source_guid = source_guid.data();
    uint32_t* const c_source_name = source_name.data();
    uint32_t* const c_source_flags = source_flags.data();
    uint32_t* const c_source_raid = source_raid.data();
    uint32_t* const c_target_guid = target_guid.data();
    uint32_t* const c_target_name = target_name.data();
    uint32_t* const c_target_flags = target_flags.data();
    uint32_t* const c_target_raid = target_raid.data();
    int32_t* const c_spell_id = spell_id.data();
    uint32_t* const c_spell_name = spell_name.data();
    int32_t* const c_spell_school = spell_school.data();
    double* const c_amount = amount.data();
    const auto side_end = static_cast<uint32_t>(side_field.size());
    c_ts[i] = r.ts;
    c_event_type[i] = r.event_type;
    c_source_guid[i] = r.source.guid;
    c_source_name[i] = r.source.name;
    c_source_flags[i] = static_cast<uint32_t>(r.source.flags);
    c_source_raid[i] = static_cast<uint32_t>(r.source.raid);
    c_target_guid[i] = r.target.guid;
    c_target_name[i] = r.target.name;
    c_target_flags[i] = static_cast<uint32_t>(r.target.flags);
    c_target_raid[i] = static_cast<uint32_t>(r.target.raid);
    c_spell_id[i] = r.spell_id;
    c_spell_name[i] = r.spell_name;
    const bool school_fits = fits_slot(r.spell_school);
    c_spell_school[i] = school_fits ? static_cast<int32_t>(r.spell_school) : kAbsentSchool;
    c_amount[i] = r.amount;
    c_kind[i] = static_cast<uint8_t>(r.kind);
    c_format[i] = r.format;
    ts.commit(1);
    event_type.commit(1);
    record_kind.commit(1);
    format.commit(1);
    source_guid.commit(1);
    source_name.commit(1);
    source_flags.commit(1);
    source_raid.commit(1);
    target_guid.commit(1);
    target_name.commit(1);
    target_flags.commit(1);
    target_raid.commit(1);
    spell_id.commit(1);
    spell_name.commit(1);
    spell_school.commit(1);
    amount.commit(1);
    side_offsets.push(side_end);
    const uint64_t high = static_cast<uint64_t>(r.source.flags) | static_cast<uint64_t>(r.source.raid) |
                          static_cast<uint64_t>(r.target.flags) | static_cast<uint64_t>(r.target.raid);
    if ((high >> 32) != 0 || (!school_fits && r.spell_school != kAbsent64)) list_wide(r, i);
}

void ParsedLog::list_wide(const Record& r, size_t index) {
    if (index > (UINT32_MAX >> 3)) fatal("out of memory");
    const auto key = static_cast<uint32_t>(index << 3);
    const int64_t units[] = {r.source.flags, r.source.raid, r.target.flags, r.target.raid};
    for (uint32_t c = 0; c < 4; ++c) {
        if (fits_flags(units[c])) continue;
        record_wide.push(units[c]);
        record_wide_at.push(key + c);
    }
    if (!fits_slot(r.spell_school) && r.spell_school != kAbsent64) {
        record_wide.push(r.spell_school);
        record_wide_at.push(key + static_cast<uint32_t>(WideColumn::SpellSchool));
    }
}

int64_t ParsedLog::record_value(size_t record, WideColumn c) const {
    if (c == WideColumn::SpellSchool && spell_school[record] != kAbsentSchool) return spell_school[record];
    const size_t at = find_at(record_wide_at, (record << 3) + static_cast<size_t>(c));
    if (at < record_wide.size()) return record_wide[at];
    switch (c) {
        case WideColumn::SourceFlags: return source_flags[record];
        case WideColumn::SourceRaid: return source_raid[record];
        case WideColumn::TargetFlags: return target_flags[record];
        case WideColumn::TargetRaid: return target_raid[record];
        case WideColumn::SpellSchool: break;
    }
    return kAbsent64;
}

size_t ParsedLog::reserved_bytes() const {
    auto b = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    return b(ts) + b(event_type) + b(record_kind) + b(format) + b(source_guid) + b(source_name) + b(source_flags) +
           b(source_raid) + b(target_guid) + b(target_name) + b(target_flags) + b(target_raid) + b(spell_id) +
           b(spell_name) + b(spell_school) + b(amount) + b(side_offsets) + b(side_field) + b(side_kind) + b(side_value) +
           b(side_float) + b(side_wide) + b(side_wide_at) + b(record_wide) + b(record_wide_at) + b(side_other_name) + b(side_other_at) + b(field_names) +
           b(intern_bytes) + b(intern_offsets) + b(actor_guid) + b(actor_name) + b(spell_ids) +
           b(spell_names) + b(m_intern_slots) + b(m_actor_seen) + b(m_name_of_guid) + m_spell_map.reserved_bytes();
}

void ParsedLog::add_actor(uint32_t guid, uint32_t name) {
    if (guid >= m_actor_seen.size()) {
        size_t n = m_actor_seen.size() < 1024 ? 1024 : m_actor_seen.size() * 2;
        if (n <= guid) n = static_cast<size_t>(guid) + 1;
        m_actor_seen.resize_fill(n, 0);
    }
    m_actor_seen[guid] = 1;
    actor_guid.push(guid);
    actor_name.push(name);
}

void ParsedLog::note_spell(int32_t id, uint32_t name) {
    if (m_spell_map.contains(static_cast<uint32_t>(id))) return;
    add_spell(id, name);
}

void ParsedLog::add_spell(int32_t id, uint32_t name) {
    m_spell_map.insert(static_cast<uint32_t>(id), name);
    spell_ids.push(id);
    spell_names.push(name);
}

}  // namespace qp
