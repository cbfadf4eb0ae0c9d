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
// A field of a sequential table (its column is unused there).
constexpr FieldSchema seq_field(Field name, FieldKind kind) { return FieldSchema{0, kind, name}; }
// The advanced block's fields, here rather than in schema.cpp so that the reader can lay out the
// block's reads at compile time (it follows most lines of an advanced log).
inline constexpr FieldSchema kAdvancedBlock[] = {
    seq_field(Field::infoGuid, FieldKind::String), seq_field(Field::ownerGuid, FieldKind::String),
    seq_field(Field::currentHp, FieldKind::Integer), seq_field(Field::maxHp, FieldKind::Integer),
    seq_field(Field::attackPower, FieldKind::Integer), seq_field(Field::spellPower, FieldKind::Integer),
    seq_field(Field::armor, FieldKind::Integer), seq_field(Field::absorb, FieldKind::Integer),
    seq_field(Field::unknown1, FieldKind::Integer), seq_field(Field::unknown2, FieldKind::Integer),
    seq_field(Field::powerType, FieldKind::Integer), seq_field(Field::currentPower, FieldKind::Integer),
    seq_field(Field::maxPower, FieldKind::Integer), seq_field(Field::powerCost, FieldKind::Integer),
    seq_field(Field::position_x, FieldKind::Float), seq_field(Field::position_y, FieldKind::Float),
    seq_field(Field::position_uiMapId, FieldKind::Integer), seq_field(Field::position_facing, FieldKind::Float),
    seq_field(Field::itemLevel, FieldKind::Integer)};

inline constexpr FieldSchema kAdvancedBlockOlder[] = {
    seq_field(Field::infoGuid, FieldKind::String), seq_field(Field::ownerGuid, FieldKind::String),
    seq_field(Field::currentHp, FieldKind::Integer), seq_field(Field::maxHp, FieldKind::Integer),
    seq_field(Field::attackPower, FieldKind::Integer), seq_field(Field::spellPower, FieldKind::Integer),
    seq_field(Field::armor, FieldKind::Integer), seq_field(Field::absorb, FieldKind::Integer),
    seq_field(Field::powerType, FieldKind::Integer), seq_field(Field::currentPower, FieldKind::Integer),
    seq_field(Field::maxPower, FieldKind::Integer), seq_field(Field::powerCost, FieldKind::Integer),
    seq_field(Field::position_x, FieldKind::Float), seq_field(Field::position_y, FieldKind::Float),
    seq_field(Field::position_uiMapId, FieldKind::Integer), seq_field(Field::position_facing, FieldKind::Float),
    seq_field(Field::itemLevel, FieldKind::Integer)};

// The advanced forms of the commonest suffix tables, for the same reason.
inline constexpr FieldSchema kDamageAdvanced[] = {
    seq_field(Field::baseAmount, FieldKind::Integer), seq_field(Field::rawAmount, FieldKind::Integer),
    seq_field(Field::overkill, FieldKind::Integer), seq_field(Field::school, FieldKind::School),
    seq_field(Field::resisted, FieldKind::Integer), seq_field(Field::blocked, FieldKind::Integer),
    seq_field(Field::absorbed, FieldKind::Integer), seq_field(Field::critical, FieldKind::Flag),
    seq_field(Field::glancing, FieldKind::Flag), seq_field(Field::crushing, FieldKind::Flag),
    seq_field(Field::abilityHint, FieldKind::String)};
inline constexpr FieldSchema kHealAdvanced[] = {
    seq_field(Field::healedToHp, FieldKind::Integer), seq_field(Field::amount, FieldKind::Integer),
    seq_field(Field::overheal, FieldKind::Integer), seq_field(Field::absorbedToShield, FieldKind::Integer),
    seq_field(Field::critical, FieldKind::Flag)};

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
