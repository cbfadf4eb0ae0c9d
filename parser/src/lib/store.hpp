#pragma once
// The record store of one parse: columns of fixed-width values, the side values, the
// intern table and the actor and spell tables. Layout notes: parser/LAYOUT.md.
#include <cstddef>
#include <cstdint>
#include <string_view>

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

class ParsedLog {
  public:
    // `records`: the expected record count (a low guess only costs growth).
    ParsedLog(size_t input_len, size_t records);
    // Empty, nothing reserved: the module's slot holds it before it reserves, so memory that runs
    // out while reserving is still reachable and dropped by the next parse.
    ParsedLog() = default;
    void reserve_for(size_t input_len, size_t records);

    uint32_t intern(std::string_view text);
    uint32_t field_id(Field f) {
        uint32_t& id = m_field_ids[static_cast<size_t>(f)];
        if (id == UINT32_MAX) id = intern(field_text(f));
        return id;
    }

    // The four side columns always share one length and one capacity (reserved and grown
    // together), so one check covers them.
    void side_room(size_t n) {
        if (n > side_name.capacity() - side_name.size()) grow_sides(n);
    }
    // Needs room made by side_room.
    void put_side(uint32_t name, SideKind kind, int64_t ival, double fval) {
        // every address first: a byte store may alias the arrays' own fields, which would make
        // each later push load them again
        const size_t i = side_name.size();
        uint32_t* names = side_name.data();
        uint8_t* kinds = side_kind.data();
        int64_t* ivals = side_ival.data();
        double* fvals = side_fval.data();
        side_name.commit(1);
        side_kind.commit(1);
        side_ival.commit(1);
        side_fval.commit(1);
        names[i] = name;
        fvals[i] = fval;
        ivals[i] = ival;
        kinds[i] = static_cast<uint8_t>(kind);
    }
    void push_side(uint32_t name, SideKind kind, int64_t ival, double fval) {
        side_room(1);
        put_side(name, kind, ival, fval);
    }
    void push_record(const Record& r);
    void note_actor(uint32_t guid, uint32_t name);
    void note_spell(int32_t id, uint32_t name);

    size_t record_count() const { return ts.size(); }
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
    Vec<int64_t> source_flags, source_raid;
    Vec<uint32_t> target_guid, target_name;
    Vec<int64_t> target_flags, target_raid;
    Vec<int32_t> spell_id;
    Vec<uint32_t> spell_name;
    Vec<int64_t> spell_school;
    Vec<double> amount;

    Vec<uint32_t> side_offsets;
    Vec<uint32_t> side_name;
    Vec<uint8_t> side_kind;
    Vec<int64_t> side_ival;
    Vec<double> side_fval;

    Vec<uint8_t> intern_bytes;
    Vec<uint32_t> intern_offsets;

    Vec<uint32_t> actor_guid, actor_name;
    Vec<int32_t> spell_ids;
    Vec<uint32_t> spell_names;

  private:
    struct InternSlot {
        uint32_t id_plus1;
        uint32_t hash;
    };
    void intern_rehash(size_t cap);
    void grow_sides(size_t n);
    void grow_records();

    Vec<InternSlot> m_intern_slots;
    size_t m_intern_mask = 0;
    U32Map m_actor_map;
    U32Map m_spell_map;
    uint32_t m_field_ids[kFieldCount];
};

uint32_t hash_bytes(const char* p, size_t n);

}  // namespace qp
