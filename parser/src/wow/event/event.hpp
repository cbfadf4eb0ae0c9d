#pragma once
// Classification of an event name and the layout of an event record.
#include <cstdint>
#include <string_view>

#include "../../lib/store.hpp"
#include "../csv/csv.hpp"
#include "schema.hpp"

namespace qp {

enum class Prefix : uint8_t { None, SpellPeriodic, SpellBuilding, Spell, Range, Swing, Environmental };

struct EventClass {
    std::string_view full;
    std::string_view base;
    bool support = false;
    bool special = false;
    Prefix prefix = Prefix::None;
    std::string_view suffix;  // from "_", empty without a prefix
    bool spell_fields = false;
};

EventClass classify_event(std::string_view name);

struct FieldValue {
    SideKind kind = SideKind::Null;
    int64_t ival = 0;
    double fval = 0;
    std::string_view text;
};

// `end`: memory past the field that may be read (FieldList::readable_end).
FieldValue type_field(const FieldText& f, FieldKind kind, const char* end = nullptr);
FieldValue read_typed_field(const FieldList& fields, size_t index, FieldKind kind);

// The field layout a log's last COMBAT_LOG_VERSION header announced. A log without a header,
// or with a version we cannot read, is read in the current layout.
enum class LogLayout : uint8_t {
    Current,  // version 22 and later
    V21,      // 17-field advanced block, spell damage without its trailing hint field
    V20,      // as V21, and combatant lines with one stat field fewer
};
inline constexpr size_t kLayoutCount = 3;
LogLayout layout_for_version(bool known, int64_t version);

// What classification decides for one event name, worked out once per parse, layout and name.
struct EventPlan {
    bool absorbed = false;                 // SPELL_ABSORBED's own layout
    const SchemaTable* special = nullptr;  // set for the special names (may stay null for unknown ones)
    bool is_special = false;
    bool spell_fields = false;
    bool block_allowed = false;
    uint8_t block_minimum = 0;
    const SchemaTable* block = nullptr;    // the advanced block's table; its count is the block's length
    std::string_view describes;            // empty: not written
    bool environmental = false;            // environmentalType before the damage table
    const SchemaTable* plain = nullptr;    // suffix table without / with the advanced block
    const SchemaTable* advanced = nullptr;
    const SchemaTable* by_name = nullptr;  // death and enchant tables
};
EventPlan plan_event(std::string_view name, LogLayout layout = LogLayout::Current);

// Plans by layout and event-type intern id; lives for one parse.
class EventPlans {
  public:
    const EventPlan& get(uint32_t event_type_id, std::string_view name);
    void set_layout(LogLayout l) { m_layout = l; }
    LogLayout layout() const { return m_layout; }

  private:
    LogLayout m_layout = LogLayout::Current;
    Vec<EventPlan> m_plans[kLayoutCount];
    // by event-name intern id: the plan's place + 1, or 0 (ids are dense, so no hashing)
    Vec<uint32_t> m_index[kLayoutCount];
};

// Reads one event line (field 0 is its name) into a record with record kind 1.
void read_event_fields(ParsedLog& store, EventPlans& plans, double ts, const FieldList& fields, uint32_t event_type_id);

}  // namespace qp
