#pragma once
// The record store of one parse: columns of fixed-width values, the side values, the
// intern table and the actor and spell tables. Layout notes: parser/LAYOUT.md.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inline.hpp"
#include "vec.hpp"

namespace qp {

enum class RecordKind : uint8_t { Error = 0, Event = 1, Header = 2 };
enum class SideKind : uint8_t { Null = 0, Int = 1, Float = 2, Bool = 3, String = 4, IntArray = 5 };

inline constexpr int32_t kAbsentSpellId = INT32_MIN;
inline constexpr int64_t kAbsent64 = INT64_MIN;

enum class Field : uint16_t {
#define QP_FIELD(id, text) id,
#include "fields.def"
#undef QP_FIELD
    Count_
};
inline constexpr size_t kFieldCount = static_cast<size_t>(Field::Count_);
std::string_view field_text(Field f);

struct UnitRef {
    uint32_t guid = 0;
    uint32_t name = 0;
    int64_t flags = 0;
    int64_t raid = 0;
};

struct Record {
    double ts = 0;
    uint32_t event_type = 0;
    RecordKind kind = RecordKind::Error;
    uint8_t format = 0;
    UnitRef source;
    UnitRef target;
    int32_t spell_id = kAbsentSpellId;
    uint32_t spell_name = 0;
    int64_t spell_school = kAbsent64;
    double amount = 0;
};

namespace detail {
inline uint64_t load64(const char* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return v;
}
inline uint32_t load32(const char* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
}
inline uint64_t mix(uint64_t a, uint64_t b) {
    const uint64_t r = a * b;
    return r ^ (r >> 29);
}
}  // namespace detail

// Equal bytes, with word loads that stay inside both texts (no call for short texts).
inline bool same_bytes(const char* a, const char* b, size_t n) {
    using detail::load32;
    using detail::load64;
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8)
            if (load64(a + i) != load64(b + i)) return false;
        return load64(a + n - 8) == load64(b + n - 8);
    }
    if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Reads only the text's own bytes: whole words, the last one overlapping the one before, so a
// text of 8 to 16 bytes costs two multiplies.
inline uint32_t hash_bytes(const char* p, size_t n) {
    using detail::load32;
    using detail::load64;
    using detail::mix;
    constexpr uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull, k2 = 0x9e3779b97f4a7c15ull;
    uint64_t h;
    if (n >= 8) {
        h = load64(p) ^ k0;
        const char* last = p + n - 8;
        for (const char* q = p + 8; q < last; q += 8) h = mix(h, k1) ^ load64(q);
        h = mix(h, k1) ^ load64(last);
    } else if (n >= 4) {
        h = ((uint64_t(load32(p + n - 4)) << 32) | load32(p)) ^ k0;
    } else if (n) {
        h = (uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16) ^ k0;
    } else {
        h = k0;
    }
    h = mix(h ^ (uint64_t(n) << 56) ^ n, k2);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Open-addressing map from a u32 key to a u32 value; the key 0x80000000 marks a free slot.
class U32Map {
  public:
    static constexpr uint32_t kEmpty = 0x80000000u;
    // insert keeps the first value stored for a key.
    bool contains(uint32_t key) const;
    const uint32_t* find(uint32_t key) const;
    void insert(uint32_t key, uint32_t value);
    size_t size() const { return m_count; }
    size_t reserved_bytes() const { return m_slots.capacity() * sizeof(Slot); }

  private:
    struct Slot {
        uint32_t key;
        uint32_t value;
    };
    void rehash(size_t cap);
    Vec<Slot> m_slots;
    size_t m_count = 0;
};

// A side value's 4-byte slot holds an INT's value, BOOL 0/1, or a STRING's or INT_ARRAY's intern id; a FLOAT's slot
// holds its place in side_float. An INT that needs more than 32 bits (rare: hit points of the largest units) holds
// kWideSlot, and its value sits in side_wide beside its side index in side_wide_at.
inline constexpr int32_t kWideSlot = INT32_MIN;
// A side name that is no field; every field's number is below it.
inline constexpr uint8_t kOtherName = 255;
static_assert(kFieldCount < kOtherName);
inline bool fits_slot(int64_t v) { return v > INT32_MIN && v <= INT32_MAX; }

// Unit flags are 32-bit masks and schools 7 bits, so their columns are 4 bytes wide. A flags column keeps a
// value's low 32 bits; a school column the value, or kAbsentSchool when absent. A value those leave unsaid (flags
// absent or beyond 32 bits, a school outside the slot) is listed in record_wide under its record's key
// (record * 8 + its WideColumn), so a reader of the low bits alone needs no lookup.
enum class WideColumn : uint32_t { SourceFlags = 0, SourceRaid = 1, TargetFlags = 2, TargetRaid = 3, SpellSchool = 4 };
inline constexpr int32_t kAbsentSchool = INT32_MIN;
inline bool fits_flags(int64_t v) { return (static_cast<uint64_t>(v) >> 32) == 0; }

class ParsedLog {
  public:
    // `records`: the expected record count (a low guess only costs growth).
    ParsedLog(size_t input_len, size_t records);
    // Empty, nothing reserved: the module's slot holds it before it reserves, so memory that runs
    // out while reserving is still reachable and dropped by the next parse.
    ParsedLog() = default;
    void reserve_for(size_t input_len, size_t records);

    // A text's id, added on first sight. The lookup is inline: most calls find a text already seen.
    uint32_t intern(std::string_view text) {
        const uint32_t h = hash_bytes(text.data(), text.size());
        const size_t n = text.size();
        const char* bytes = reinterpret_cast<const char*>(intern_bytes.data());
        for (size_t i = h & m_intern_mask;; i = (i + 1) & m_intern_mask) {
            const InternSlot& s = m_intern_slots[i];
            if (!s.id_plus1) return intern_new(text, h, i);
            if (s.hash == h && s.len == n && same_bytes(bytes + s.begin, text.data(), n)) return s.id_plus1 - 1;
        }
    }
    // As intern, first trying the text that `last` holds (a call site's previous answer, or
    // UINT32_MAX): most sites see one text again and again, and equal bytes are the same id.
    // In the module: inlined where it is called, the lookup behind it kept out of line.
    QP_WASM_INLINE uint32_t intern_again(uint32_t& last, std::string_view text) {
        if (last != UINT32_MAX) {
            const uint32_t b = intern_offsets[last], e = intern_offsets[last + 1];
            if (e - b == text.size() &&
                same_bytes(reinterpret_cast<const char*>(intern_bytes.data()) + b, text.data(), text.size()))
                return last;
        }
        return intern_into(last, text);
    }
    // The id of a unit's name: the name last seen with the same GUID id is tried first.
    uint32_t intern_name_of(uint32_t guid, std::string_view name) {
        if (guid >= m_name_of_guid.size()) {
            size_t n = m_name_of_guid.size() < 1024 ? 1024 : m_name_of_guid.size() * 2;
            if (n <= guid) n = static_cast<size_t>(guid) + 1;
            m_name_of_guid.resize_fill(n, UINT32_MAX);
        }
        return intern_again(m_name_of_guid[guid], name);
    }
    // A per-field slot for intern_again, kept for the whole parse.
    uint32_t& last_text(Field f) { return m_last_text[static_cast<size_t>(f)]; }
    // The slot for event names and spell names, which have no field of their own.
    uint32_t& last_event_name() { return m_last_event_name; }
    uint32_t& last_spell_name() { return m_last_spell_name; }
    // The intern id of a field's name, interned on its first use (a name's text is never empty, so 0 is unused).
    uint32_t field_id(Field f) {
        uint32_t& id = field_names[static_cast<size_t>(f)];
        if (!id) id = intern(field_text(f));
        return id;
    }
    // Per fixed table (see SideWriter::table_fixed): set once every name in it has its id.
    bool fixed_names_known[4] = {false, false, false, false};

    // The three side columns always share one length and one capacity (reserved and grown
    // together), so one check covers them.
    void side_room(size_t n) {
        if (n > side_field.capacity() - side_field.size()) grow_sides(n);
    }
    // Needs room made by side_room. `name`: a field's number, or kOtherName after note_other_name.
    void put_side(uint8_t name, SideKind kind, int64_t ival, double fval) {
        const size_t i = side_field.size();
        const int32_t slot = side_slot(kind, ival, fval, i);
        // every address first: a byte store may alias the arrays' own fields, which would make
        // each later push load them again
        uint8_t* names = side_field.data();
        uint8_t* kinds = side_kind.data();
        int32_t* values = side_value.data();
        side_field.commit(1);
        side_kind.commit(1);
        side_value.commit(1);
        names[i] = name;
        values[i] = slot;
        kinds[i] = static_cast<uint8_t>(kind);
    }
    // The slot of side value `index` (see kWideSlot); a FLOAT or wide INT is stored on the way.
    int32_t side_slot(SideKind kind, int64_t ival, double fval, size_t index) {
        if (kind == SideKind::Float) return float_slot(fval);
        if (kind == SideKind::Int) return int_slot(ival, index);
        return static_cast<int32_t>(static_cast<uint32_t>(ival));
    }
    int32_t int_slot(int64_t v, size_t index) { return fits_slot(v) ? static_cast<int32_t>(v) : wide_slot(v, index); }
    int32_t float_slot(double v) {
        const size_t at = side_float.size();
        if (at == side_float.capacity()) grow_floats();
        side_float.push_unchecked(v);
        return static_cast<int32_t>(at);
    }
    // The side columns from their end on, for a run of values written in place (within the room
    // made by side_room) and taken in by commit_sides. Interning and the float and wide columns
    // leave these addresses alone.
    struct SideSlots {
        uint8_t* names;  // field numbers
        uint8_t* kinds;
        int32_t* values;  // side_slot of each
        size_t first;     // the side index of names[0]
    };
    SideSlots side_slots() {
        const size_t i = side_field.size();
        return {side_field.data() + i, side_kind.data() + i, side_value.data() + i, i};
    }
    void commit_sides(size_t n) {
        side_field.commit(n);
        side_kind.commit(n);
        side_value.commit(n);
    }
    void push_side(Field name, SideKind kind, int64_t ival, double fval) {
        field_id(name);
        side_room(1);
        put_side(static_cast<uint8_t>(name), kind, ival, fval);
    }
    // A value whose name is no field (a header's options): the name's intern id is listed by side index.
    void push_other_side(uint32_t name_id, SideKind kind, int64_t ival, double fval);
    void push_record(const Record& r);
    void note_actor(uint32_t guid, uint32_t name) {
        if (guid < m_actor_seen.size() && m_actor_seen[guid]) return;
        add_actor(guid, name);
    }
    void note_spell(int32_t id, uint32_t name);
    // A spell's name id: the name first listed with the spell id is tried before the intern table
    // (a spell keeps its name), and the spell is listed as note_spell would list it.
    uint32_t intern_spell_name(int32_t id, std::string_view name) {
        const uint32_t* known = m_spell_map.find(static_cast<uint32_t>(id));
        if (known) {
            const uint32_t b = intern_offsets[*known], e = intern_offsets[*known + 1];
            if (e - b == name.size() &&
                same_bytes(reinterpret_cast<const char*>(intern_bytes.data()) + b, name.data(), name.size()))
                return *known;
        }
        const uint32_t text = intern_again(m_last_spell_name, name);
        if (!known) add_spell(id, text);
        return text;
    }

    size_t record_count() const { return ts.size(); }
    // A record's unit flags or school as the parse read it (kAbsent64 when absent), from its column or the wide list.
    int64_t record_value(size_t record, WideColumn c) const;
    // Side value k's integer (0 for FLOAT) and double (0 unless FLOAT), as two columns would hold them.
    int64_t side_int(size_t k) const;
    // The intern id of value k's name.
    uint32_t side_name_id(size_t k) const;
    double side_double(size_t k) const {
        return side_kind[k] == static_cast<uint8_t>(SideKind::Float) ? side_float[static_cast<uint32_t>(side_value[k])] : 0;
    }
    // Bytes reserved by every array of the store (benchmarks report it per MB of log).
    size_t reserved_bytes() const;
    size_t intern_count() const { return intern_offsets.size() - 1; }
    std::string_view intern_text(uint32_t id) const {
        return {reinterpret_cast<const char*>(intern_bytes.data()) + intern_offsets[id],
                intern_offsets[id + 1] - intern_offsets[id]};
    }

    Vec<double> ts;
    Vec<uint32_t> event_type;
    Vec<uint8_t> record_kind;
    Vec<uint8_t> format;
    Vec<uint32_t> source_guid, source_name;
    Vec<uint32_t> source_flags, source_raid;  // see WideColumn
    Vec<uint32_t> target_guid, target_name;
    Vec<uint32_t> target_flags, target_raid;
    Vec<int32_t> spell_id;
    Vec<uint32_t> spell_name;
    Vec<int32_t> spell_school;
    Vec<double> amount;
    // The values the 4-byte flag and school columns leave unsaid, and their keys (ascending).
    Vec<int64_t> record_wide;
    Vec<uint32_t> record_wide_at;

    Vec<uint32_t> side_offsets;
    // The field number of each value's name (its place in fields.def), or kOtherName.
    Vec<uint8_t> side_field;
    Vec<uint8_t> side_kind;
    Vec<int32_t> side_value;  // see kWideSlot
    Vec<double> side_float;
    Vec<int64_t> side_wide;
    Vec<uint32_t> side_wide_at;
    // Names that are no field, and the side index of each (ascending).
    Vec<uint32_t> side_other_name;
    Vec<uint32_t> side_other_at;
    // Per field number, its name's intern id once a value used it, else 0.
    Vec<uint32_t> field_names;

    Vec<uint8_t> intern_bytes;
    Vec<uint32_t> intern_offsets;

    Vec<uint32_t> actor_guid, actor_name;
    Vec<int32_t> spell_ids;
    Vec<uint32_t> spell_names;

  private:
    // The text's place in intern_bytes sits in the slot, so a probe reads the bytes without the offsets.
    struct InternSlot {
        uint32_t id_plus1;
        uint32_t hash;
        uint32_t begin;
        uint32_t len;
    };
    uint32_t intern_new(std::string_view text, uint32_t hash, size_t slot);
    QP_WASM_NOINLINE uint32_t intern_into(uint32_t& last, std::string_view text) { return last = intern(text); }
    void intern_rehash(size_t cap);
    void add_actor(uint32_t guid, uint32_t name);
    void add_spell(int32_t id, uint32_t name);
    void grow_sides(size_t n);
    void reserve_sides(size_t n);
    void grow_floats();
    QP_WASM_NOINLINE int32_t wide_slot(int64_t v, size_t index);
    void grow_records();
    QP_WASM_NOINLINE void list_wide(const Record& r, size_t index);

    Vec<InternSlot> m_intern_slots;
    size_t m_intern_mask = 0;
    // by the GUID's intern id: 1 once the actor is listed
    Vec<uint8_t> m_actor_seen;
    Vec<uint32_t> m_name_of_guid;
    uint32_t m_last_text[kFieldCount];
    uint32_t m_last_event_name = UINT32_MAX;
    uint32_t m_last_spell_name = UINT32_MAX;
    U32Map m_spell_map;
};

}  // namespace qp
