/*
 * Defines the static field tables that say which fields follow an event's fixed columns and how
 * each field's text is typed. Sequential tables list their fields in the order they follow one
 * another on the line, and their column byte is unused. Fixed tables, used for the special
 * whole-line events, give each field's index in the line, so they may skip indexes. The seq and
 * fixed helpers wrap each array with its length, special_table looks up a special event's table by
 * its exact name, and all_tables lists every table defined here for listing and tests.
 */
#include "schema.hpp"

namespace qp {

// The switch names all eight kinds of FieldKind, so each valid kind gets its own text.
std::string_view field_kind_text(FieldKind k) {
    switch (k) {
        case FieldKind::String: return "string";
        case FieldKind::Integer: return "integer";
        case FieldKind::Float: return "float";
        case FieldKind::HexFlags: return "hexflags";
        case FieldKind::Boolean: return "boolean";
        case FieldKind::Flag: return "flag";
        case FieldKind::School: return "school";
        case FieldKind::IntList: return "integer list";
    }
    // Reached only for a byte value that no enumerator names, such as one cast in from other data.
    return "?";
}

namespace schema {
namespace {
using K = FieldKind;
using F = Field;
// Builds a sequential entry: column 0 is a placeholder, since the entry's place in its array gives
// its order.
constexpr FieldSchema S(F name, K kind) { return FieldSchema{0, kind, name}; }
// Builds a fixed entry: col is the field's index in the split line, and fixed tables here start at
// 1 because field 0 holds the event name.
constexpr FieldSchema X(uint8_t col, F name, K kind) { return FieldSchema{col, kind, name}; }

// Ten fields in line order, the shorter damage form without the advanced block; it ends in
// isOffHand, unlike the advanced forms.
constexpr FieldSchema kDamagePlain[] = {
    S(F::amount, K::Integer),   S(F::overkill, K::Integer), S(F::school, K::School),   S(F::resisted, K::Integer),
    S(F::blocked, K::Integer),  S(F::absorbed, K::Integer), S(F::critical, K::Flag),   S(F::glancing, K::Flag),
    S(F::crushing, K::Flag),    S(F::isOffHand, K::Flag)};
// The ten leading fields shared by the advanced damage forms. kDamageAdvanced in schema.hpp spells
// out the same ten and then adds abilityHint, so a change here must be made there too.
#define QP_DAMAGE_ADVANCED_HEAD                                                                                  \
    S(F::baseAmount, K::Integer), S(F::rawAmount, K::Integer), S(F::overkill, K::Integer), S(F::school, K::School), \
        S(F::resisted, K::Integer), S(F::blocked, K::Integer), S(F::absorbed, K::Integer), S(F::critical, K::Flag), \
        S(F::glancing, K::Flag), S(F::crushing, K::Flag)
// The support form ends in supportPlayerGuid where kDamageAdvanced ends in abilityHint; the macro
// is undefined right after so that it cannot reach later code.
constexpr FieldSchema kDamageAdvancedSupport[] = {QP_DAMAGE_ADVANCED_HEAD, S(F::supportPlayerGuid, K::String)};
#undef QP_DAMAGE_ADVANCED_HEAD
// A table of one field: per EventPlan, environmentalType is read before the damage table on
// environmental events.
constexpr FieldSchema kEnvironmentalType[] = {S(F::environmentalType, K::String)};

constexpr FieldSchema kHealPlain[] = {S(F::amount, K::Integer), S(F::overhealing, K::Integer),
                                      S(F::absorbed, K::Integer), S(F::critical, K::Flag)};
// kHealAdvanced from schema.hpp with supportPlayerGuid appended; its first five fields must stay
// in step with that array.
constexpr FieldSchema kHealAdvancedSupport[] = {S(F::healedToHp, K::Integer),       S(F::amount, K::Integer),
                                                S(F::overheal, K::Integer),         S(F::absorbedToShield, K::Integer),
                                                S(F::critical, K::Flag),            S(F::supportPlayerGuid, K::String)};

constexpr FieldSchema kMissed[] = {S(F::missType, K::String), S(F::isOffHand, K::Flag), S(F::amountMissed, K::Integer),
                                   S(F::critical, K::Flag)};
// Names a second unit and its spell, then the absorbed and total amounts.
constexpr FieldSchema kHealAbsorbed[] = {
    S(F::extraGuid, K::String),       S(F::extraName, K::String),      S(F::extraFlags, K::HexFlags),
    S(F::extraRaidFlags, K::HexFlags), S(F::extraSpellId, K::Integer), S(F::extraSpellName, K::String),
    S(F::extraSchool, K::School),     S(F::absorbedAmount, K::Integer), S(F::totalAmount, K::Integer)};
constexpr FieldSchema kEnergize[] = {S(F::amount, K::Integer), S(F::overEnergize, K::Integer),
                                     S(F::powerType, K::Integer), S(F::maxPower, K::Integer)};
constexpr FieldSchema kDrain[] = {S(F::amount, K::Integer), S(F::powerType, K::Integer), S(F::extraAmount, K::Integer),
                                  S(F::maxPower, K::Integer)};
constexpr FieldSchema kLeech[] = {S(F::amount, K::Integer), S(F::powerType, K::Integer), S(F::extraAmount, K::Integer)};
constexpr FieldSchema kInterrupt[] = {S(F::extraSpellId, K::Integer), S(F::extraSpellName, K::String),
                                      S(F::extraSchool, K::School)};
constexpr FieldSchema kDispel[] = {S(F::extraSpellId, K::Integer), S(F::extraSpellName, K::String),
                                   S(F::extraSchool, K::School), S(F::auraType, K::String)};
constexpr FieldSchema kExtraAttacks[] = {S(F::amount, K::Integer)};
constexpr FieldSchema kCastFailed[] = {S(F::failReason, K::String)};
constexpr FieldSchema kInstakill[] = {S(F::unconsciousOnDeath, K::Flag)};
constexpr FieldSchema kEmpower[] = {S(F::empoweredRank, K::Integer)};
constexpr FieldSchema kAuraDose[] = {S(F::auraType, K::String), S(F::stacks, K::Integer)};
constexpr FieldSchema kAura[] = {S(F::auraType, K::String), S(F::amount, K::Integer)};
constexpr FieldSchema kDeath[] = {S(F::recapId, K::Integer), S(F::unconsciousOnDeath, K::Flag)};
constexpr FieldSchema kEnchant[] = {S(F::spellName, K::String), S(F::itemId, K::Integer), S(F::itemName, K::String)};

// From here on the tables are fixed: each column is a field index, so reordering entries does not
// change what is read.
constexpr FieldSchema kZoneChange[] = {X(1, F::zoneId, K::Integer), X(2, F::zoneName, K::String),
                                       X(3, F::instanceType, K::Integer)};
constexpr FieldSchema kMapChange[] = {X(1, F::uiMapId, K::Integer), X(2, F::mapName, K::String),
                                      X(3, F::maxX, K::Float),      X(4, F::minX, K::Float),
                                      X(5, F::maxY, K::Float),      X(6, F::minY, K::Float)};
constexpr FieldSchema kEncounterStart[] = {X(1, F::encounterId, K::Integer), X(2, F::encounterName, K::String),
                                           X(3, F::difficultyId, K::Integer), X(4, F::groupSize, K::Integer),
                                           X(5, F::instanceId, K::Integer)};
constexpr FieldSchema kEncounterEnd[] = {X(1, F::encounterId, K::Integer), X(2, F::encounterName, K::String),
                                         X(3, F::difficultyId, K::Integer), X(4, F::groupSize, K::Integer),
                                         X(5, F::success, K::Boolean),      X(6, F::durationMs, K::Integer)};
constexpr FieldSchema kChallengeStart[] = {X(1, F::dungeonName, K::String), X(2, F::mapId, K::Integer),
                                           X(3, F::challengeModeId, K::Integer), X(4, F::keystoneLevel, K::Integer),
                                           X(5, F::affixes, K::IntList)};
constexpr FieldSchema kChallengeEnd[] = {X(1, F::mapId, K::Integer),       X(2, F::success, K::Boolean),
                                         X(3, F::keystoneLevel, K::Integer), X(4, F::totalTimeMs, K::Integer),
                                         X(5, F::runScore, K::Float),       X(6, F::overallRating, K::Float)};
// Sparse columns: indexes left out, such as 2, 4 and 6 to 10, are not named by this table. The
// older form moves every index from critRating on down by one, for example critRating from 11 to
// 10.
constexpr FieldSchema kCombatantInfo[] = {
    X(1, F::playerGuid, K::String),         X(3, F::primaryStat, K::Integer),  X(5, F::stamina, K::Integer),
    X(11, F::critRating, K::Integer),       X(14, F::speedRating, K::Integer), X(15, F::leechRating, K::Integer),
    X(16, F::hasteRating, K::Integer),      X(19, F::avoidanceRating, K::Integer),
    X(20, F::masteryRating, K::Integer),    X(21, F::versatilityRating, K::Integer),
    X(24, F::armor, K::Integer),            X(25, F::specId, K::Integer),      X(26, F::talents, K::String),
    X(27, F::pvpTalents, K::String),        X(28, F::gear, K::String),         X(29, F::combatantAuras, K::String)};
// The same names one field earlier from the crit ratings on (fields 1, 3 and 5 stay put).
constexpr FieldSchema kCombatantInfoOlder[] = {
    X(1, F::playerGuid, K::String),         X(3, F::primaryStat, K::Integer),  X(5, F::stamina, K::Integer),
    X(10, F::critRating, K::Integer),       X(13, F::speedRating, K::Integer), X(14, F::leechRating, K::Integer),
    X(15, F::hasteRating, K::Integer),      X(18, F::avoidanceRating, K::Integer),
    X(19, F::masteryRating, K::Integer),    X(20, F::versatilityRating, K::Integer),
    X(23, F::armor, K::Integer),            X(24, F::specId, K::Integer),      X(25, F::talents, K::String),
    X(26, F::pvpTalents, K::String),        X(27, F::gear, K::String),         X(28, F::combatantAuras, K::String)};
constexpr FieldSchema kEmote[] = {X(1, F::sourceGuid, K::String), X(2, F::sourceName, K::String),
                                  X(3, F::targetGuid, K::String), X(4, F::targetName, K::String),
                                  X(5, F::message, K::String)};
constexpr FieldSchema kUnitHealth[] = {X(1, F::unitGuid, K::String), X(2, F::currentHp, K::Integer),
                                       X(3, F::maxHp, K::Integer)};
constexpr FieldSchema kStaggerClear[] = {X(1, F::playerGuid, K::String), X(2, F::amount, K::Float)};
constexpr FieldSchema kWorldMarkerPlaced[] = {X(1, F::instanceId, K::Integer), X(2, F::markerIndex, K::Integer),
                                              X(3, F::x, K::Float), X(4, F::y, K::Float)};
constexpr FieldSchema kWorldMarkerRemoved[] = {X(1, F::instanceId, K::Integer), X(2, F::markerIndex, K::Integer)};
constexpr FieldSchema kArenaMatchStart[] = {X(1, F::zoneId, K::Integer), X(2, F::rated, K::Boolean)};
constexpr FieldSchema kArenaMatchEnd[] = {X(1, F::winningTeam, K::Integer), X(2, F::durationSeconds, K::Integer)};

// N is deduced from the array, so a table's count always matches its entries; fixed is false.
template <size_t N>
constexpr SchemaTable seq(std::string_view name, const FieldSchema (&e)[N]) {
    return SchemaTable{name, false, e, N};
}
// Same as seq but marks the table fixed, so the column bytes are the field indexes.
template <size_t N>
constexpr SchemaTable fixed(std::string_view name, const FieldSchema (&e)[N]) {
    return SchemaTable{name, true, e, N};
}

// The special event names and their tables. all_tables points into this array by index 0 to 13, so
// adding, removing or reordering an entry needs the same change there.
constexpr SchemaTable kSpecials[] = {
    fixed("ZONE_CHANGE", kZoneChange),
    fixed("MAP_CHANGE", kMapChange),
    fixed("ENCOUNTER_START", kEncounterStart),
    fixed("ENCOUNTER_END", kEncounterEnd),
    fixed("CHALLENGE_MODE_START", kChallengeStart),
    fixed("CHALLENGE_MODE_END", kChallengeEnd),
    fixed("COMBATANT_INFO", kCombatantInfo),
    fixed("EMOTE", kEmote),
    fixed("UNIT_HEALTH", kUnitHealth),
    fixed("STAGGER_CLEAR", kStaggerClear),
    fixed("WORLD_MARKER_PLACED", kWorldMarkerPlaced),
    fixed("WORLD_MARKER_REMOVED", kWorldMarkerRemoved),
    fixed("ARENA_MATCH_START", kArenaMatchStart),
    fixed("ARENA_MATCH_END", kArenaMatchEnd),
};
}  // namespace

// constinit requires constant initialization, so these tables are filled before any dynamic
// initializer runs and other files may read them during static initialization.
constinit const SchemaTable damage_plain = seq("damage", kDamagePlain);
// kDamageAdvanced, kHealAdvanced and both advanced blocks are defined in schema.hpp so that the
// reader can use their entries at compile time.
constinit const SchemaTable damage_advanced = seq("damage advanced", kDamageAdvanced);
constinit const SchemaTable damage_advanced_support = seq("damage advanced support", kDamageAdvancedSupport);
constinit const SchemaTable environmental_type = seq("environmental", kEnvironmentalType);
constinit const SchemaTable heal_plain = seq("heal", kHealPlain);
constinit const SchemaTable heal_advanced = seq("heal advanced", kHealAdvanced);
constinit const SchemaTable heal_advanced_support = seq("heal advanced support", kHealAdvancedSupport);
constinit const SchemaTable missed = seq("missed", kMissed);
constinit const SchemaTable heal_absorbed = seq("heal absorbed", kHealAbsorbed);
constinit const SchemaTable energize = seq("energize", kEnergize);
constinit const SchemaTable drain = seq("drain", kDrain);
constinit const SchemaTable leech = seq("leech", kLeech);
constinit const SchemaTable interrupt = seq("interrupt", kInterrupt);
constinit const SchemaTable dispel = seq("dispel", kDispel);
constinit const SchemaTable extra_attacks = seq("extra attacks", kExtraAttacks);
constinit const SchemaTable cast_failed = seq("cast failed", kCastFailed);
constinit const SchemaTable instakill = seq("instakill", kInstakill);
constinit const SchemaTable empower = seq("empower", kEmpower);
constinit const SchemaTable aura_dose = seq("aura dose", kAuraDose);
constinit const SchemaTable aura = seq("aura", kAura);
constinit const SchemaTable death = seq("death", kDeath);
constinit const SchemaTable enchant = seq("enchant", kEnchant);
// Nineteen fields; per EventPlan, its count is the block's length. The older block below has
// seventeen, lacking unknown1 and unknown2.
constinit const SchemaTable advanced_block = seq("advanced block", kAdvancedBlock);
constinit const SchemaTable advanced_block_older = seq("advanced block, version 21 and older", kAdvancedBlockOlder);
// Not in kSpecials, so special_table never returns it; per the header, it is the combatant table
// for logs of version 20 and older.
constinit const SchemaTable combatant_info_older = fixed("COMBATANT_INFO, version 20 and older", kCombatantInfoOlder);

// A linear scan with exact string comparison of each special name; any other name, the empty one
// included, gives nullptr.
const SchemaTable* special_table(std::string_view name) {
    for (const SchemaTable& t : kSpecials)
        if (t.name == name) return &t;
    return nullptr;
}

// The array is a function-local static constexpr, so the returned pointer stays valid for the
// whole run. count must point to writable storage, since its length is written there. The specials
// keep their kSpecials order, and the two older tables come last.
const SchemaTable* const* all_tables(size_t* count) {
    static constexpr const SchemaTable* kAll[] = {
        &damage_plain, &damage_advanced, &damage_advanced_support, &environmental_type, &heal_plain,
        &heal_advanced, &heal_advanced_support, &missed, &heal_absorbed, &energize, &drain, &leech, &interrupt,
        &dispel, &extra_attacks, &cast_failed, &instakill, &empower, &aura_dose, &aura, &death, &enchant,
        &advanced_block, &kSpecials[0], &kSpecials[1], &kSpecials[2], &kSpecials[3], &kSpecials[4],
        &kSpecials[5], &kSpecials[6], &kSpecials[7], &kSpecials[8], &kSpecials[9], &kSpecials[10],
        &kSpecials[11], &kSpecials[12], &kSpecials[13], &advanced_block_older, &combatant_info_older};
    *count = sizeof(kAll) / sizeof(kAll[0]);
    return kAll;
}

}  // namespace schema
}  // namespace qp
