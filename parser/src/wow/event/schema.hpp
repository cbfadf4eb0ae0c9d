#pragma once
// Static tables that name every event field outside the fixed columns.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../../lib/store.hpp"

namespace qp {

enum class FieldKind : uint8_t { String, Integer, Float, HexFlags, Boolean, Flag, School, IntList };
std::string_view field_kind_text(FieldKind k);

struct FieldSchema {
    uint8_t column;  // fixed tables: the field index; sequential tables: unused
    FieldKind kind;
    Field name;
};

struct SchemaTable {
    std::string_view name;
    bool fixed;
    const FieldSchema* entries;
    size_t count;
};

namespace schema {
extern const SchemaTable damage_plain, damage_advanced, damage_advanced_support, environmental_type;
extern const SchemaTable heal_plain, heal_advanced, heal_advanced_support;
extern const SchemaTable missed, heal_absorbed, energize, drain, leech, interrupt, dispel, extra_attacks,
    cast_failed, instakill, empower, aura_dose, aura, death, enchant;
extern const SchemaTable advanced_block;
// Logs of version 21 and older: the block without unknown1/unknown2, and (20 and older) the
// combatant line with one stat field fewer before specId.
extern const SchemaTable advanced_block_older, combatant_info_older;

// The fixed table of a special event name, or nullptr.
const SchemaTable* special_table(std::string_view name);
// Every table, for listing and tests.
const SchemaTable* const* all_tables(size_t* count);
}  // namespace schema

}  // namespace qp
