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

FieldValue type_field(const FieldText& f, FieldKind kind);
FieldValue read_typed_field(const FieldList& fields, size_t index, FieldKind kind);

// Reads one event line (field 0 is its name) into a record with record kind 1.
void read_event_fields(ParsedLog& store, double ts, const FieldList& fields, uint32_t event_type_id);

}  // namespace qp
