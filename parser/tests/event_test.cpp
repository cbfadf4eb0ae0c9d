/*
 * Checks how event lines are classified, how field text is typed by its kind, and which layout,
 * side values, unit and spell columns and amount a parsed record gets. Lines are built with line()
 * from fixed pieces: kUnits (eight unit fields), kSpell (three spell fields) and kBlock (the 19
 * advanced fields). one() and qp::test::records() parse text into Rec values; tests that inspect
 * the log's tables read core::current() only after records() has run. Several tests hold a
 * specialised reading path to a reference reader, type_field, split_csv_fields or
 * text::parse_school, across many hand-picked field texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_util.hpp"
#include "wow/event/event.hpp"
#include "wow/text/text.hpp"

using namespace qp;
using qp::test::one;
using qp::test::Rec;

namespace {
// Source GUID, name, flags and raid flags, then the same four for the target; the flag values
// 0x511 and 0x80000000 are checked later as source_flags and target_raid.
const std::string kUnits = "Player-1-AA,\"Healer\",0x511,0x0,Creature-0-2-BB,\"Boss\",0x10a48,0x80000000";
// Spell id, quoted name and school, read later as spell_id 12345, spell_name "Fire Bolt" and
// spell_school 4.
const std::string kSpell = "12345,\"Fire Bolt\",0x4";
// 19 advanced fields: infoGuid ... itemLevel
const std::string kBlock = "Creature-0-2-BB,0000000000000000,9000,10000,1,2,3,4,5,6,0,50,100,7,1.5,-2.5,2290,3.25,70";

// The parts may themselves hold commas, so a line's field count is the sum of theirs:
// line("SPELL_DAMAGE", {kUnits, kSpell, kBlock, nums(500, 10), "nil"}) has 1 + 8 + 3 + 19 + 10 + 1
// = 42 fields.
std::string line(const std::string& name, const std::vector<std::string>& parts) {
    std::string s = name;
    for (const auto& p : parts) s += "," + p;
    return s;
}
// n comma-separated numbers starting at `first`, so a field shows which index it came from
std::string nums(int first, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(first + i);
    // nums(500, 3) gives "500,501,502": no leading comma, each value one above the last.
    return s;
}
// Side names expected for the advanced block, in the same order as the 19 values of kBlock.
const std::vector<std::string> kBlockNames = {"infoGuid",     "ownerGuid",  "currentHp",       "maxHp",           "attackPower",
                                              "spellPower",   "armor",      "absorb",          "unknown1",        "unknown2",
                                              "powerType",    "currentPower", "maxPower",      "powerCost",       "position.x",
                                              "position.y",   "position.uiMapId", "position.facing", "itemLevel"};
// Flattens groups of names into one list in order, so a table row can be written as head, block
// names and tail.
std::vector<std::string> cat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Side names of a plain damage line, and below those of an advanced one, which trades amount and
// isOffHand for baseAmount, rawAmount and abilityHint.
const std::vector<std::string> kDamagePlain = {"amount",  "overkill", "school",   "resisted", "blocked",
                                               "absorbed", "critical", "glancing", "crushing", "isOffHand"};
const std::vector<std::string> kDamageAdv = {"baseAmount", "rawAmount", "overkill", "school",   "resisted",   "blocked",
                                             "absorbed",   "critical",  "glancing", "crushing", "abilityHint"};
// The two names an advanced record puts before its block values.
const std::vector<std::string> kAdvHead = {"startIndex", "describes"};
}  // namespace

// Covers the special names DAMAGE_SHIELD, DAMAGE_SPLIT and DAMAGE_SHIELD_MISSED, which classify
// with the Spell prefix and spell fields, and degenerate names such as "SPELL", "SWING_" and
// "_SUPPORT".
TEST(Classification, PrefixSuffixSupportSpecial) {
    struct Case {
        const char* name;
        Prefix prefix;
        const char* suffix;
        bool support, special, spell_fields;
    } cases[] = {
        {"SPELL_DAMAGE", Prefix::Spell, "_DAMAGE", false, false, true},
        {"SPELL_PERIODIC_HEAL", Prefix::SpellPeriodic, "_HEAL", false, false, true},
        {"SPELL_PERIODIC", Prefix::Spell, "_PERIODIC", false, false, true},
        {"SPELL_BUILDING_DAMAGE", Prefix::SpellBuilding, "_DAMAGE", false, false, true},
        {"RANGE_MISSED", Prefix::Range, "_MISSED", false, false, true},
        {"SWING_DAMAGE_LANDED_SUPPORT", Prefix::Swing, "_DAMAGE_LANDED", true, false, false},
        {"ENVIRONMENTAL_DAMAGE", Prefix::Environmental, "_DAMAGE", false, false, false},
        {"DAMAGE_SHIELD", Prefix::Spell, "_DAMAGE", false, false, true},
        {"DAMAGE_SPLIT_SUPPORT", Prefix::Spell, "_DAMAGE", true, false, true},
        {"DAMAGE_SHIELD_MISSED", Prefix::Spell, "_MISSED", false, false, true},
        {"ENCOUNTER_START", Prefix::None, "", false, true, false},
        {"UNIT_DIED", Prefix::None, "", false, false, false},
        {"SPELL", Prefix::None, "", false, false, false},
        {"SWING_", Prefix::Swing, "_", false, false, false},
        {"_SUPPORT", Prefix::None, "", true, false, false},
    };
    // Each expectation streams the event name so a failure shows which row broke.
    for (const Case& c : cases) {
        EventClass e = classify_event(c.name);
        EXPECT_EQ(e.prefix, c.prefix) << c.name;
        EXPECT_EQ(e.suffix, c.suffix) << c.name;
        EXPECT_EQ(e.support, c.support) << c.name;
        EXPECT_EQ(e.special, c.special) << c.name;
        EXPECT_EQ(e.spell_fields, c.spell_fields) << c.name;
    }
}

// Rows give a text, the kind to type it as, the SideKind expected and, where it applies, the
// integer or float value; unreadable texts such as "+1", one past INT64_MAX, "inf" or "0x1p3" must
// give Null.
TEST(FieldTyping, KindsAndTheirRules) {
    struct Case {
        const char* text;
        FieldKind kind;
        SideKind want;
        int64_t ival;
        double fval;
    } cases[] = {
        {"-42", FieldKind::Integer, SideKind::Int, -42, 0},
        {"-9223372036854775808", FieldKind::Integer, SideKind::Int, INT64_MIN, 0},
        {"9223372036854775808", FieldKind::Integer, SideKind::Null, 0, 0},
        {"+1", FieldKind::Integer, SideKind::Null, 0, 0},
        {"1.0", FieldKind::Integer, SideKind::Null, 0, 0},
        {"0x1F", FieldKind::HexFlags, SideKind::Int, 31, 0},
        {"ff", FieldKind::HexFlags, SideKind::Int, 255, 0},
        {"0xFFFFFFFFFFFFFFFF", FieldKind::HexFlags, SideKind::Null, 0, 0},
        {"0x", FieldKind::HexFlags, SideKind::Null, 0, 0},
        {"0X7fffffffffffffff", FieldKind::School, SideKind::Int, INT64_MAX, 0},
        {"-32", FieldKind::School, SideKind::Int, -32, 0},
        {"ff", FieldKind::School, SideKind::Null, 0, 0},
        {"1.5e3", FieldKind::Float, SideKind::Float, 0, 1500},
        {"-.5", FieldKind::Float, SideKind::Float, 0, -0.5},
        {"7.", FieldKind::Float, SideKind::Float, 0, 7},
        {"1e999", FieldKind::Float, SideKind::Null, 0, 0},
        {"inf", FieldKind::Float, SideKind::Null, 0, 0},
        {"NaN", FieldKind::Float, SideKind::Null, 0, 0},
        {"0x1p3", FieldKind::Float, SideKind::Null, 0, 0},
        {"1e", FieldKind::Float, SideKind::Null, 0, 0},
        {"TRUE", FieldKind::Boolean, SideKind::Bool, 1, 0},
        {"0", FieldKind::Flag, SideKind::Bool, 0, 0},
        {"yes", FieldKind::Flag, SideKind::Null, 0, 0},
        {"", FieldKind::String, SideKind::String, 0, 0},
        {"[1,2]", FieldKind::IntList, SideKind::IntArray, 0, 0},
    };
    for (const Case& c : cases) {
        // The field's length comes from the C string and its nil mark is false, so only the nil
        // field below is built with a true mark.
        FieldText f{c.text, static_cast<uint32_t>(std::char_traits<char>::length(c.text)), false};
        FieldValue v = type_field(f, c.kind);
        EXPECT_EQ(v.kind, c.want) << c.text;
        // Values are compared only for the kinds that carry one: ival for Int and Bool, fval for
        // Float.
        if (c.want == SideKind::Int || c.want == SideKind::Bool) {
            EXPECT_EQ(v.ival, c.ival) << c.text;
        }
        if (c.want == SideKind::Float) {
            EXPECT_EQ(v.fval, c.fval) << c.text;
        }
    }
    // With its nil mark set even a String field types as Null.
    FieldText nil{"nil", 3, true};
    EXPECT_EQ(type_field(nil, FieldKind::String).kind, SideKind::Null);
}

// One row per layout: the line, its format, its side-value names, its amount column.
TEST(EventLayout, Table) {
    // Each row gives a line, the format number the record must carry (0, 1, 2 or 3), the
    // side-value names in order and the amount column. Pairs of rows differing by one field show
    // where a line stops being advanced: SPELL_DAMAGE with 42 fields gets format 2 but with 41
    // fields format 1 and amount 0. In SPELL_HEAL_SUPPORT advanced, nums(10, 5) puts 11 in the
    // amount field, and STAGGER_CLEAR's 12.5 leaves amount 0.
    struct Case {
        const char* what;
        std::string text;
        int format;
        std::vector<std::string> sides;
        double amount;
    } cases[] = {
        {"advanced SPELL_DAMAGE, 42 fields", line("SPELL_DAMAGE", {kUnits, kSpell, kBlock, nums(500, 10), "nil"}), 2,
         cat({kAdvHead, kBlockNames, kDamageAdv}), 500},
        {"SPELL_DAMAGE with 41 fields has no block", line("SPELL_DAMAGE", {kUnits, kSpell, kBlock, nums(500, 10)}), 1,
         cat({kDamagePlain}), 0},
        {"SWING_DAMAGE_LANDED, 38 fields", line("SWING_DAMAGE_LANDED", {kUnits, kBlock, nums(700, 10)}), 2,
         cat({kAdvHead, kBlockNames, {"baseAmount", "rawAmount", "overkill", "school", "resisted", "blocked", "absorbed",
                                      "critical", "glancing", "crushing"}}),
         700},
        // the attacker's line of a melee hit ends at `crushing` like its landed twin
        {"SWING_DAMAGE, 38 fields", line("SWING_DAMAGE", {kUnits, kBlock, nums(700, 10)}), 2,
         cat({kAdvHead, kBlockNames, {"baseAmount", "rawAmount", "overkill", "school", "resisted", "blocked", "absorbed",
                                      "critical", "glancing", "crushing"}}),
         700},
        {"SWING_DAMAGE, 37 fields: no block", line("SWING_DAMAGE", {kUnits, kBlock, nums(700, 9)}), 1, kDamagePlain, 0},
        {"SWING_DAMAGE, 19 fields: plain", line("SWING_DAMAGE", {kUnits, nums(700, 10)}), 1, kDamagePlain, 700},
        {"SWING_DAMAGE, 39 fields", line("SWING_DAMAGE", {kUnits, kBlock, nums(700, 10), "ST"}), 2,
         cat({kAdvHead, kBlockNames, kDamageAdv}), 700},
        {"SPELL_CAST_SUCCESS, 31 fields", line("SPELL_CAST_SUCCESS", {kUnits, kSpell, kBlock}), 2,
         cat({{"startIndex"}, kBlockNames}), 0},
        {"SPELL_CAST_SUCCESS, 30 fields", line("SPELL_CAST_SUCCESS", {kUnits, kSpell, nums(1, 18)}), 1, {}, 0},
        {"SPELL_HEAL_SUPPORT, 6 after the block", line("SPELL_HEAL_SUPPORT", {kUnits, kSpell, kBlock, nums(10, 5), "P-1"}), 2,
         cat({kAdvHead, kBlockNames,
              {"healedToHp", "amount", "overheal", "absorbedToShield", "critical", "supportPlayerGuid"}}),
         11},
        {"SPELL_HEAL_SUPPORT, 5 after the block", line("SPELL_HEAL_SUPPORT", {kUnits, kSpell, kBlock, nums(10, 5)}), 1,
         {"amount", "overhealing", "absorbed", "critical"}, 0},
        {"SPELL_AURA_APPLIED, 8 fields", "SPELL_AURA_APPLIED,BUFF,77,x,x,x,x,x", 0, {"auraType", "amount"}, 77},
        {"SPELL_ABSORBED, 19 fields", line("SPELL_ABSORBED", {kUnits, "Player-1-AA,\"Healer\",0x511,0x0,17,\"Shield\",2,300,900,nil"}), 1,
         {"absorber.guid", "absorber.name", "absorber.flags", "absorber.raidFlags", "shieldSpell.id", "shieldSpell.name",
          "shieldSpell.school", "amount", "totalAmount", "critical"},
         300},
        {"SPELL_ABSORBED, 22 fields",
         line("SPELL_ABSORBED", {kUnits, kSpell, "Player-1-AA,\"Healer\",0x511,0x0,17,\"Shield\",2,300,900,1"}), 1,
         {"damageSpell.id", "damageSpell.name", "damageSpell.school", "absorber.guid", "absorber.name", "absorber.flags",
          "absorber.raidFlags", "shieldSpell.id", "shieldSpell.name", "shieldSpell.school", "amount", "totalAmount", "critical"},
         300},
        {"SPELL_ABSORBED, 10 fields: absent parts are NULL", line("SPELL_ABSORBED", {kUnits, "Player-1-AA"}), 1,
         {"absorber.guid", "absorber.name", "absorber.flags", "absorber.raidFlags", "shieldSpell.id", "shieldSpell.name",
          "shieldSpell.school"},
         0},
        {"ZONE_CHANGE, 4 fields", "ZONE_CHANGE,2451,\"Uldaman\",23", 3, {"zoneId", "zoneName", "instanceType"}, 0},
        {"ZONE_CHANGE, 3 fields", "ZONE_CHANGE,2451,\"Uldaman\"", 3, {"zoneId", "zoneName"}, 0},
        {"DAMAGE_SPLIT reads like SPELL_DAMAGE", line("DAMAGE_SPLIT", {kUnits, kSpell, nums(40, 10)}), 1, kDamagePlain, 40},
        {"DAMAGE_SHIELD advanced", line("DAMAGE_SHIELD", {kUnits, kSpell, kBlock, nums(40, 10), "x"}), 2,
         cat({kAdvHead, kBlockNames, kDamageAdv}), 40},
        {"DAMAGE_SHIELD_MISSED reads like SPELL_MISSED", line("DAMAGE_SHIELD_MISSED", {kUnits, kSpell, "ABSORB,0,30"}), 1,
         {"missType", "isOffHand", "amountMissed"}, 0},
        {"unknown name, 12 fields", line("SOMETHING_NEW", {kUnits, "1,2,3"}), 1, {}, 0},
        {"SPELL_DAMAGE_SUPPORT advanced", line("SPELL_DAMAGE_SUPPORT", {kUnits, kSpell, kBlock, nums(5, 10), "P-9"}), 2,
         cat({kAdvHead, kBlockNames,
              {"baseAmount", "rawAmount", "overkill", "school", "resisted", "blocked", "absorbed", "critical", "glancing",
               "crushing", "supportPlayerGuid"}}),
         5},
        {"SPELL_DAMAGE_SUPPORT plain", line("SPELL_DAMAGE_SUPPORT", {kUnits, kSpell, nums(5, 10)}), 1, kDamagePlain, 5},
        {"ENVIRONMENTAL_DAMAGE, 39 fields", line("ENVIRONMENTAL_DAMAGE", {kUnits, kBlock, "Falling", nums(29, 10)}), 2,
         cat({kAdvHead, kBlockNames, {"environmentalType"},
              {"baseAmount", "rawAmount", "overkill", "school", "resisted", "blocked", "absorbed", "critical", "glancing",
               "crushing"}}),
         29},
        {"SPELL_MISSED, 15 fields", line("SPELL_MISSED", {kUnits, kSpell, "ABSORB,1,250"}), 1,
         {"missType", "isOffHand", "amountMissed"}, 0},
        {"SPELL_PERIODIC_HEAL plain", line("SPELL_PERIODIC_HEAL", {kUnits, kSpell, "100,20,0,nil"}), 1,
         {"amount", "overhealing", "absorbed", "critical"}, 100},
        {"SPELL_PERIODIC_HEAL advanced", line("SPELL_PERIODIC_HEAL", {kUnits, kSpell, kBlock, "900,100,20,0,nil"}), 2,
         cat({kAdvHead, kBlockNames, {"healedToHp", "amount", "overheal", "absorbedToShield", "critical"}}), 100},
        {"SPELL_AURA_REMOVED, 13 fields", line("SPELL_AURA_REMOVED", {kUnits, kSpell, "BUFF"}), 1, {"auraType"}, 0},
        {"SPELL_AURA_REMOVED, 14 fields", line("SPELL_AURA_REMOVED", {kUnits, kSpell, "BUFF,4321"}), 1,
         {"auraType", "amount"}, 4321},
        {"UNIT_DIED, 10 fields", line("UNIT_DIED", {kUnits, "55"}), 1, {"recapId"}, 0},
        {"ENCHANT_APPLIED", line("ENCHANT_APPLIED", {kUnits, "\"Oil\",123,\"Blade\""}), 1,
         {"spellName", "itemId", "itemName"}, 0},
        {"ENCOUNTER_START, 5 fields", "ENCOUNTER_START,2555,\"Dwarves\",8,5", 3,
         {"encounterId", "encounterName", "difficultyId", "groupSize"}, 0},
        {"SPELL_CAST_START", line("SPELL_CAST_START", {kUnits, kSpell, "x"}), 1, {}, 0},
        {"SPELL_SUMMON", line("SPELL_SUMMON", {kUnits, kSpell}), 1, {}, 0},
        {"SPELL_EMPOWER_END", line("SPELL_EMPOWER_END", {kUnits, kSpell, "3"}), 1, {"empoweredRank"}, 0},
        {"SPELL_DISPEL_FAILED", line("SPELL_DISPEL_FAILED", {kUnits, kSpell, "1,\"x\",1"}), 1,
         {"extraSpellId", "extraSpellName", "extraSchool"}, 0},
        {"SPELL_STOLEN", line("SPELL_STOLEN", {kUnits, kSpell, "1,\"x\",1,BUFF"}), 1,
         {"extraSpellId", "extraSpellName", "extraSchool", "auraType"}, 0},
        {"SPELL_ENERGIZE advanced needs one field after the block",
         line("SPELL_ENERGIZE", {kUnits, kSpell, kBlock, "25"}), 2, cat({kAdvHead, kBlockNames, {"amount"}}), 25},
        {"SWING_EXTRA_ATTACKS", line("SWING_EXTRA_ATTACKS", {kUnits, "2"}), 1, {"amount"}, 2},
        {"STAGGER_CLEAR: a FLOAT amount does not count", "STAGGER_CLEAR,Player-1,12.5", 3, {"playerGuid", "amount"}, 0},
    };
    // SCOPED_TRACE labels every failed expectation in the pass with the row's description.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rec r = one(c.text);
        // Every row, whatever its layout or field count, must yield an Event record.
        EXPECT_EQ(r.kind, RecordKind::Event);
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.side_names(), c.sides);
        EXPECT_EQ(r.amount, c.amount);
    }
}

TEST(EventLayout, AdvancedBlockValuesAndColumns) {
    Rec r = one(line("SPELL_DAMAGE", {kUnits, kSpell, kBlock, nums(500, 10), "nil"}));
    // The block starts at field 12: the name is field 0, the units fields 1 to 8 and the spell
    // fields 9 to 11.
    EXPECT_EQ(r.side("startIndex")->ival, 12);
    EXPECT_EQ(r.side("describes")->text, "target");
    EXPECT_EQ(r.side("maxHp")->ival, 10000);
    EXPECT_EQ(r.side("position.y")->fval, -2.5);
    EXPECT_EQ(r.side("position.facing")->kind, SideKind::Float);
    // nums(500, 10) fills baseAmount 500, rawAmount 501, overkill 502, so school reads 503.
    EXPECT_EQ(r.side("school")->ival, 503);
    EXPECT_EQ(r.side("abilityHint")->kind, SideKind::Null);
    EXPECT_EQ(r.source_guid, "Player-1-AA");
    EXPECT_EQ(r.source_flags, 0x511);
    EXPECT_EQ(r.target_raid, 0x80000000);
    EXPECT_EQ(r.spell_id, 12345);
    EXPECT_EQ(r.spell_name, "Fire Bolt");
    EXPECT_EQ(r.spell_school, 4);

    Rec swing = one(line("SWING_DAMAGE", {kUnits, kBlock, nums(700, 10)}));
    EXPECT_EQ(swing.side("describes")->text, "source");
    EXPECT_EQ(swing.side("baseAmount")->ival, 700);
    EXPECT_EQ(swing.side("school")->ival, 703);  // the damage's own, not the block's numbers
    // A swing line has no spell fields, so its damage values start right after the block: base
    // 700, ..., resisted 704, blocked 705, absorbed 706.
    EXPECT_EQ(swing.side("absorbed")->ival, 706);
    EXPECT_EQ(swing.spell_id, kAbsentSpellId);
    Rec short_swing = one(line("SWING_DAMAGE", {kUnits, kBlock, nums(700, 9)}));
    EXPECT_EQ(short_swing.side("amount")->kind, SideKind::Null);  // field 9 holds a GUID
    EXPECT_EQ(one(line("SWING_DAMAGE", {kUnits, kBlock, nums(700, 10), "x"})).side("describes")->text, "source");

    // A format 0 line has no unit or spell columns: empty GUID, zero flags, and the absent spell
    // id and school.
    Rec fmt0 = one("SPELL_AURA_APPLIED,BUFF,77,x,x,x,x,x");
    EXPECT_EQ(fmt0.source_guid, "");
    EXPECT_EQ(fmt0.source_flags, 0);
    EXPECT_EQ(fmt0.spell_id, kAbsentSpellId);
    EXPECT_EQ(fmt0.spell_school, kAbsent64);

    // ENCOUNTER_END's fifth field "1" types as a Bool success; a special event's unit and spell
    // columns stay empty or absent.
    Rec special = one("ENCOUNTER_END,2555,\"Dwarves\",8,5,1,183000");
    EXPECT_EQ(special.side("success")->kind, SideKind::Bool);
    EXPECT_EQ(special.side("success")->ival, 1);
    EXPECT_EQ(special.target_flags, 0);
    EXPECT_EQ(special.spell_school, kAbsent64);

    // The bracketed affix list is an IntArray whose text is kept with its brackets.
    Rec cms = one("CHALLENGE_MODE_START,\"Halls\",2451,403,10,[162,9]");
    EXPECT_EQ(cms.side("affixes")->kind, SideKind::IntArray);
    EXPECT_EQ(cms.side("affixes")->text, "[162,9]");
}

TEST(EventLayout, UnitsSpellsAndLookupTables) {
    const std::string text =
        "SPELL_HEAL,Player-1,\"First\",0x511,0x0,0000000000000000,nil,zz,0x0,1,\"Heal\",0x2,5,0,0,nil\n"
        "SPELL_HEAL,Player-1,\"Renamed\",0x511,0x0,Pet-2,\"\",0x1,0x0,1,\"Other name\",0x2,5,0,0,nil\n"
        "SPELL_HEAL,Player-1,\"First\",0x511,0x0,Pet-2,\"Named\",0x1,0x0,abc,\"No id\",nope,5,0,0,nil\n"
        "SPELL_HEAL,Player-1,\"First\",0x511,0x0,Pet-2,\"Named\",0x1,0x0,4294967298,\"Wrapped\",0x2,5,0,0,nil\n"
        "SPELL_HEAL,Player-1,\"First\",0x511,0x0,Pet-2,\"Named\",0x1,0x0,nil,\"Nil id\",nil,5,0,0,nil\n"
        "SPELL_HEAL,Player-1,\"First\",0x511,0x0,Pet-2,\"Named\",0x1,0x0,-7,\"Neg\",12,5,0,0,nil\n";
    // Six SPELL_HEAL lines, each testing one column: a null target GUID with unreadable flags, a
    // renamed source, a non-numeric spell id and school, an id above 32 bits, a nil id and school,
    // and a negative id.
    auto rs = qp::test::records(text);
    // The log's tables are read after records() has parsed the text.
    const ParsedLog& l = *core::current().value;
    ASSERT_EQ(rs.size(), 6u);
    EXPECT_EQ(rs[4].spell_id, kAbsentSpellId);
    EXPECT_EQ(rs[4].spell_school, kAbsent64);
    EXPECT_EQ(rs[4].spell_name, "Nil id");
    EXPECT_EQ(rs[5].spell_id, -7);
    EXPECT_EQ(rs[5].spell_school, 12);
    EXPECT_EQ(rs[0].target_guid, "");               // null GUID is id 0
    EXPECT_EQ(rs[0].target_flags, kAbsent64);       // unreadable flags
    EXPECT_EQ(rs[1].source_name, "Renamed");        // the record keeps its own line's name
    EXPECT_EQ(rs[2].spell_id, kAbsentSpellId);
    EXPECT_EQ(rs[2].spell_name, "No id");
    EXPECT_EQ(rs[2].spell_school, kAbsent64);
    // 4294967298 is 2^32 + 2, so its low 32 bits give 2.
    EXPECT_EQ(rs[3].spell_id, 2);                   // low 32 bits
    ASSERT_EQ(l.actor_guid.size(), 2u);             // Player-1 and (named later) Pet-2
    EXPECT_EQ(l.intern_text(l.actor_guid[0]), "Player-1");
    EXPECT_EQ(l.intern_text(l.actor_name[0]), "First");
    EXPECT_EQ(l.intern_text(l.actor_name[1]), "Named");
    ASSERT_EQ(l.spell_ids.size(), 3u);
    EXPECT_EQ(l.spell_ids[0], 1);
    EXPECT_EQ(l.intern_text(l.spell_names[0]), "Heal");
    EXPECT_EQ(l.spell_ids[1], 2);
    EXPECT_EQ(l.spell_ids[2], -7);
    // The null GUID text never becomes an interned string.
    for (size_t k = 0; k < l.intern_count(); ++k) EXPECT_NE(l.intern_text(static_cast<uint32_t>(k)), "0000000000000000");
}

TEST(EventLayout, HostileFieldCountsAndValues) {
    // too few, too many, unbalanced, absurd numbers: a record each, never a crash
    const std::vector<std::string> lines = {
        "SPELL_DAMAGE",
        "SPELL_DAMAGE," + std::string(5000, ','),
        line("SPELL_DAMAGE", {kUnits, "99999999999999999999999,\"x\",0x1ffffffffffffffff", nums(1, 200)}),
        line("SPELL_ABSORBED", {nums(1, 300)}),
        "COMBATANT_INFO,[[[[,((((,\"x",
        "COMBATANT_INFO,Player-1" + std::string(40, ','),
        "ENCOUNTER_END,1e400,\"\",x,y,maybe,-",
    };
    // Each hostile line, whether too short, with thousands of empty fields, huge numbers or
    // unbalanced brackets and quotes, must give exactly one record.
    for (const auto& l : lines) {
        auto rs = qp::test::records(l);
        // Only the first 60 bytes of the line go into the failure message, keeping the 5000-comma
        // line readable.
        ASSERT_EQ(rs.size(), 1u) << l.substr(0, 60);
    }
}

// The advanced block and the advanced damage and heal tables are read by code laid out per field at
// compile time; every one of their side values must still be what the field's schema kind makes of its
// text (type_field), whatever the text, at every position, in the current and the 17-field layout.
TEST(EventLayout, UnrolledTablesTypeEachFieldByItsKind) {
    // Each value is put at each position in turn: nil, empty, hex, signed, padded, quoted,
    // out-of-range and float texts, and eight-byte strings of digits mixed with '/' and ':'.
    const std::vector<std::string> values = {"nil", "",   "abc", "-0",   "0x1F", "1.5", "9223372036854775808",
                                             " 7 ", "TRUE", "-12", "\"q\"", "0",   "12345678901", "-0.125",
                                             "9",   "/",  ":",   "-9",   "\"5\"", "12345678", "00000000", "1234567/",
                                             ":2345678", "12", "1:", "/9",  "123456789", "1.", "1e5"};
    struct Case {
        const char* version;  // COMBAT_LOG_VERSION before the line
        const char* name;
        const SchemaTable* block;
        const SchemaTable* table;
    } cases[] = {
        {"22", "SPELL_DAMAGE", &schema::advanced_block, &schema::damage_advanced},
        {"22", "SPELL_PERIODIC_HEAL", &schema::advanced_block, &schema::heal_advanced},
        {"21", "SPELL_DAMAGE", &schema::advanced_block_older, &schema::damage_advanced},
        {"20", "SPELL_HEAL", &schema::advanced_block_older, &schema::heal_advanced},
    };
    for (const Case& c : cases) {
        // width is every field after the spell fields: the block's fields plus the damage or heal
        // table's.
        const size_t width = c.block->count + c.table->count;
        for (size_t pos = 0; pos < width; ++pos) {
            for (const std::string& v : values) {
                std::vector<std::string> fields;
                // Filler values 100 + k differ at each position, so a field read from the wrong
                // index shows up as a wrong value.
                for (size_t k = 0; k < width; ++k) fields.push_back(std::to_string(100 + k));
                fields[pos] = v;
                std::string text = line(c.name, {kUnits, kSpell});
                for (const std::string& f : fields) text += "," + f;
                // A header line sets the log version before the event, which is why records()
                // returns two records and the event is rs[1].
                const std::string log = std::string("COMBAT_LOG_VERSION,") + c.version +
                                        ",ADVANCED_LOG_ENABLED,1,BUILD_VERSION,1.0.0,PROJECT_ID,1\n" + text + "\n";
                const auto rs = qp::test::records(log);
                ASSERT_EQ(rs.size(), 2u);
                const Rec& r = rs[1];
                ASSERT_EQ(r.format, 2) << c.name << " " << pos << " " << v;
                // Two more sides than fields, for startIndex and describes.
                ASSERT_EQ(r.sides.size(), 2 + width) << c.name << " " << pos << " " << v;  // startIndex, describes
                FieldList split;
                ASSERT_TRUE(split_csv_fields(text, &split));
                for (size_t k = 0; k < width; ++k) {
                    const FieldSchema& e = k < c.block->count ? c.block->entries[k] : c.table->entries[k - c.block->count];
                    // The reference value types the raw CSV field at 12 + k, the same field the
                    // record's side 2 + k must come from.
                    const FieldValue want = type_field(split[12 + k], e.kind);
                    const qp::test::Side& got = r.sides[2 + k];
                    const std::string at = std::string(c.name) + " v" + c.version + " field " + std::to_string(k) +
                                           " with '" + v + "' at " + std::to_string(pos);
                    ASSERT_EQ(got.name, field_text(e.name)) << at;
                    ASSERT_EQ(got.kind, want.kind) << at;
                    if (want.kind == SideKind::String) {
                        EXPECT_EQ(got.text, want.text) << at;
                    } else if (want.kind == SideKind::Float) {
                        // Floats are compared bit for bit, so -0.0 against 0.0 or one NaN against
                        // another only match when their bits do.
                        EXPECT_EQ(std::memcmp(&got.fval, &want.fval, 8), 0) << at;
                    } else {
                        EXPECT_EQ(got.ival, want.ival) << at;
                    }
                }
            }
        }
    }
}

// The advanced block's first GUID may be taken from the record's source or target GUID when their
// bytes match; whatever the forms, its text must be its own field's text, the id a plain lookup gives.
TEST(EventLayout, BlockGuidMatchesItsOwnTextWhateverTheUnits) {
    // GUID forms: exact matches of the units, the null GUID, nil, empty, quoted and doubled-quote
    // forms, and near misses one byte short, one byte long, padded with blanks or with a last byte
    // changed.
    const std::vector<std::string> forms = {"Player-1-AA",  "Creature-0-2-BB", "0000000000000000", "nil",
                                            "",             "\"Player-1-AA\"", "\"Pl\"\"ay\"",       "Player-1-A",
                                            "Player-1-AAx", " Player-1-AA ",   "Player-1-AB"};
    const std::string rest = ",0000000000000000,9000,10000,1,2,3,4,5,6,0,50,100,7,1.5,-2.5,2290,3.25,70," + nums(500, 10) + ",nil";
    std::string text;
    std::vector<std::string> want;
    for (const std::string& src : forms)
        for (const std::string& dst : forms)
            for (const std::string& info : forms) {
                // Every combination of source, target and block GUID forms, 11 * 11 * 11 = 1331
                // lines, is parsed in one log so the intern table is shared across them.
                text += "SPELL_DAMAGE," + src + ",\"A\",0x511,0x0," + dst + ",\"B\",0x10a48,0x0," + kSpell + "," + info + rest + "\n";
                FieldList split;
                ASSERT_TRUE(split_csv_fields(info, &split));
                // The expected text is the first CSV field of the block GUID as split_csv_fields
                // reads it, or "(null)" when that field is nil.
                want.push_back(split[0].nil ? "(null)" : std::string(split[0].view()));
            }
    const auto rs = qp::test::records(text);
    const ParsedLog& l = *core::current().value;
    ASSERT_EQ(rs.size(), want.size());
    for (size_t i = 0; i < rs.size(); ++i) {
        ASSERT_EQ(rs[i].format, 2) << i;
        const qp::test::Side* s = rs[i].side("infoGuid");
        ASSERT_NE(s, nullptr) << i;
        const std::string got = s->kind == SideKind::Null ? "(null)" : s->text;
        EXPECT_EQ(got, want[i]) << "line " << i;
    }
    // and every text has one id
    for (size_t a = 0; a < l.intern_count(); ++a)
        for (size_t b = a + 1; b < l.intern_count(); ++b)
            ASSERT_NE(l.intern_text(static_cast<uint32_t>(a)), l.intern_text(static_cast<uint32_t>(b)));
}

// A spell's name is tried against the name first listed with its id: a record still keeps its own
// line's name, and the spell table keeps each id's first name, in order of first sight.
TEST(EventLayout, SpellNamesByIdKeepEachLinesOwnName) {
    // Lines reuse ids with other names, an unreadable id, nil and empty names, an id past 32 bits
    // and a negative id, each written into an otherwise fixed SPELL_HEAL line.
    struct Line {
        const char* id;
        const char* name;
    } lines[] = {{"1", "\"Heal\""},  {"1", "\"Other\""}, {"1", "\"Heal\""},  {"x", "\"Late\""},  {"7", "\"Late\""},
                 {"7", "\"Lat\""},   {"7", "nil"},       {"8", "\"\""},      {"8", "\"Eight\""}, {"4294967297", "\"Wrap\""},
                 {"1", "\"Heal \""}, {"-5", "\"Neg\""},  {"9", "\"Heal\""}, {"9", "\"Heal\""}};
    std::string text;
    for (const Line& ln : lines)
        text += std::string("SPELL_HEAL,Player-1,\"A\",0x511,0x0,Player-2,\"B\",0x511,0x0,") + ln.id + "," + ln.name + ",0x2,5,0,0,nil\n";
    const auto rs = qp::test::records(text);
    const ParsedLog& l = *core::current().value;
    ASSERT_EQ(rs.size(), std::size(lines));
    // Each record keeps its own line's name, nil giving "", even when its id is already in the
    // table under another name.
    const char* names[] = {"Heal", "Other", "Heal", "Late", "Late", "Lat", "", "", "Eight", "Wrap", "Heal ", "Neg", "Heal", "Heal"};
    for (size_t i = 0; i < rs.size(); ++i) EXPECT_EQ(rs[i].spell_name, names[i]) << "line " << i;
    // The table holds ids in first-seen order with their first name: 4294967297 wraps to 1, which
    // keeps "Heal", the unreadable "x" adds nothing, and 8 is expected with "Eight" although its
    // first line named it "".
    const std::vector<std::pair<int32_t, std::string>> table = {{1, "Heal"}, {7, "Late"}, {8, "Eight"}, {-5, "Neg"}, {9, "Heal"}};
    ASSERT_EQ(l.spell_ids.size(), table.size());
    for (size_t k = 0; k < table.size(); ++k) {
        EXPECT_EQ(l.spell_ids[k], table[k].first) << k;
        EXPECT_EQ(l.intern_text(l.spell_names[k]), table[k].second) << k;
    }
}

// Unit and raid flags of the commonest shapes are read from their own bytes; every form must still
// give what the full reader makes of it (or the absent value), in each of the four flag columns.
TEST(EventLayout, UnitFlagsOfEveryShapeAsTheFullReaderReadsThem) {
    // Flag shapes: the common forms, ones a digit short or long, a wrong prefix or a bad digit,
    // zeros of several widths, a bare prefix, decimal, negative, nil, empty and quoted texts.
    const std::vector<std::string> forms = {"0x80000000", "0X80000000", "0x8000000",  "0x800000000", "0x80000001",
                                            "0x90000000", "1x80000000", "0y80000000", "0x8000000g",  "0x0",
                                            "0X0",        "0x00",       "0x",         "00x",         "0xg",
                                            "1x0",        "0x1",        "0y0",        "010",        "nil",        "",            "-5",
                                            "512",        "0x512",      "0xa48",      "0x10a48",     "\"0x0\""};
    std::string text;
    // The same form fills source flags, source raid flags, target flags and target raid flags of a
    // 12-field SPELL_CAST_START line.
    for (const std::string& f : forms)
        text += "SPELL_CAST_START,Player-1,\"A\"," + f + "," + f + ",Player-2,\"B\"," + f + "," + f + ",1,\"S\",0x1\n";
    const auto rs = qp::test::records(text);
    ASSERT_EQ(rs.size(), forms.size());
    for (size_t i = 0; i < forms.size(); ++i) {
        FieldList split;
        ASSERT_TRUE(split_csv_fields(forms[i], &split));
        int64_t v = 0;
        // The expectation comes from text::parse_school on the CSV-split field, or kAbsent64 when
        // that field is nil or unreadable.
        const int64_t want = !split[0].nil && text::parse_school(split[0].view(), &v) ? v : kAbsent64;
        EXPECT_EQ(rs[i].source_flags, want) << forms[i];
        EXPECT_EQ(rs[i].source_raid, want) << forms[i];
        EXPECT_EQ(rs[i].target_flags, want) << forms[i];
        EXPECT_EQ(rs[i].target_raid, want) << forms[i];
    }
}

// A unit with two resources writes its power fields as lists; a list of anything else is unreadable.
TEST(EventLayout, PowerFieldsOfTwoResources) {
    // power holds the four power fields of the block, either as plain integers or as two
    // '|'-joined values each; rows with "x", an empty part before or after '|' must make powerType
    // Null.
    struct Case {
        const char* power;  // powerType,currentPower,maxPower,powerCost
        SideKind kind;
        const char* type_text;
    } cases[] = {
        {"3|4,191|7,250|7,25|7", SideKind::IntArray, "3|4"},
        {"3,191,250,25", SideKind::Int, nullptr},
        {"3|x,191|7,250|7,25|7", SideKind::Null, nullptr},
        {"3|,191|7,250|7,25|7", SideKind::Null, nullptr},
        {"|4,191|7,250|7,25|7", SideKind::Null, nullptr},
    };
    for (const Case& c : cases) {
        // The power text replaces block fields 10 to 13 of a fixed 19-field block, so the record
        // must still be advanced.
        const std::string block = std::string("Player-1-AA,0000000000000000,9000,10000,1,2,3,4,5,6,") + c.power + ",1.5,-2.5,2290,3.25,70";
        Rec r = one(line("SPELL_CAST_SUCCESS", {kUnits, kSpell, block}));
        ASSERT_EQ(r.format, 2) << c.power;
        const auto* type = r.side("powerType");
        ASSERT_NE(type, nullptr) << c.power;
        EXPECT_EQ(type->kind, c.kind) << c.power;
        if (c.type_text) {
            // A readable list keeps its text as written, as do the other three power fields.
            EXPECT_EQ(type->text, c.type_text);
            EXPECT_EQ(r.side("currentPower")->text, "191|7");
            EXPECT_EQ(r.side("maxPower")->text, "250|7");
            EXPECT_EQ(r.side("powerCost")->text, "25|7");
        }
        // itemLevel still reads 70 in every row, so a list or unreadable power field never shifts
        // the fields after it.
        EXPECT_EQ(r.side("itemLevel")->ival, 70) << c.power;
    }
}
