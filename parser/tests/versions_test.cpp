#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_util.hpp"

using qp::test::Rec;

// fixtures/versions.txt holds synthetic lines laid out field for field like the game's lines of
// three log versions, each after its header: version 20, version 21 and version 22 (whose raid
// pulls come without a header, so two of its lines open the fixture before any header). The
// COMBATANT_INFO lists are cut short. A header whose version is not a number sits between the 20
// and 21 parts. RealLinesOfEachVersion checks the same layouts on the real logs.
namespace {

const std::vector<Rec>& fixture() {
    static const std::vector<Rec> recs =
        qp::test::records(qp::test::read_file(std::string(PARSER_FIXTURES) + "/versions.txt"));
    return recs;
}

// "none" before the first header, then the header's version, or "unreadable".
std::string section_of(const std::vector<Rec>& recs, size_t i) {
    std::string section = "none";
    for (size_t k = 0; k <= i; ++k) {
        if (recs[k].kind != qp::RecordKind::Header) continue;
        const qp::test::Side* v = recs[k].side("formatVersion");
        section = v && v->kind == qp::SideKind::Int ? std::to_string(v->ival) : "unreadable";
    }
    return section;
}

const Rec* find(const std::string& section, const std::string& event) {
    const auto& recs = fixture();
    for (size_t i = 0; i < recs.size(); ++i)
        if (recs[i].event == event && section_of(recs, i) == section) return &recs[i];
    return nullptr;
}

// A side value as text: "absent" when not written, "nil" for NULL.
std::string value(const Rec& r, const std::string& name) {
    const qp::test::Side* s = r.side(name);
    if (!s) return "absent";
    std::ostringstream o;
    switch (s->kind) {
        case qp::SideKind::Null: return "nil";
        case qp::SideKind::Int: o << s->ival; break;
        case qp::SideKind::Float: o << s->fval; break;
        case qp::SideKind::Bool: return s->ival ? "true" : "false";
        case qp::SideKind::String:
        case qp::SideKind::IntArray: return s->text;
    }
    return o.str();
}

std::string read_log(const std::filesystem::path& p) { return qp::test::read_log(p.string()); }

struct Case {
    const char* section;
    const char* event;
    int format;
    size_t sides;
    double amount;
    std::vector<std::pair<std::string, std::string>> values;
};

}  // namespace

TEST(LogVersions, FixtureLinesOfEachVersion) {
    ASSERT_FALSE(fixture().empty()) << "versions.txt missing";
    const std::vector<Case> cases = {
        // Version 20: 17-field block, spell damage ends after `crushing`.
        {"20", "SPELL_DAMAGE", 2, 2 + 17 + 10, 3110,
         {{"startIndex", "12"}, {"describes", "target"}, {"currentHp", "2210021"}, {"maxHp", "2213131"},
          {"absorb", "0"}, {"powerType", "1"}, {"position.x", "-22.72"}, {"position.facing", "4.5086"},
          {"itemLevel", "70"}, {"unknown1", "absent"}, {"unknown2", "absent"}, {"baseAmount", "3110"},
          {"rawAmount", "4442"}, {"overkill", "-1"}, {"school", "1"}, {"crushing", "nil"}, {"abilityHint", "absent"}}},
        {"20", "SPELL_PERIODIC_DAMAGE", 2, 29, 3204, {{"itemLevel", "70"}, {"school", "20"}, {"rawAmount", "3203"}}},
        {"20", "SPELL_HEAL", 2, 2 + 17 + 5, 6445,
         {{"currentHp", "632107"}, {"itemLevel", "423"}, {"healedToHp", "6445"}, {"overheal", "0"}, {"critical", "nil"}}},
        {"20", "SPELL_PERIODIC_HEAL", 2, 24, 15352, {{"itemLevel", "421"}, {"critical", "true"}}},
        // energize writes its own powerType and maxPower after the block's
        {"20", "SPELL_ENERGIZE", 2, 2 + 17 + 4, 0, {{"itemLevel", "423"}, {"overEnergize", "nil"}, {"amount", "nil"}}},
        {"20", "SPELL_CAST_SUCCESS", 2, 1 + 17, 0,
         {{"startIndex", "12"}, {"describes", "absent"}, {"infoGuid", "Player-1-0000B004"}, {"itemLevel", "425"}}},
        // The attacker's line has the same 10 damage fields as its landed twin, its block on the attacker.
        {"20", "SWING_DAMAGE", 2, 2 + 17 + 10, 4720,
         {{"startIndex", "9"}, {"describes", "source"}, {"currentHp", "699798"}, {"attackPower", "14461"},
          {"baseAmount", "4720"}, {"rawAmount", "6742"}, {"overkill", "-1"}, {"school", "1"}, {"resisted", "0"},
          {"crushing", "nil"}, {"abilityHint", "absent"}}},
        {"20", "SWING_DAMAGE_LANDED", 2, 2 + 17 + 10, 4720,
         {{"startIndex", "9"}, {"describes", "target"}, {"currentHp", "2195311"}, {"itemLevel", "70"}, {"rawAmount", "6742"}}},
        {"20", "ENVIRONMENTAL_DAMAGE", 2, 2 + 17 + 1 + 10, 57219,
         {{"itemLevel", "425"}, {"environmentalType", "Falling"}, {"baseAmount", "57219"}}},
        {"20", "COMBATANT_INFO", 3, 16, 0,
         {{"playerGuid", "Player-1-0000B005"}, {"primaryStat", "1278"}, {"stamina", "21737"},
          {"critRating", "3267"}, {"speedRating", "0"}, {"leechRating", "233"}, {"hasteRating", "2807"},
          {"avoidanceRating", "325"}, {"masteryRating", "3152"}, {"versatilityRating", "1920"}, {"armor", "4855"},
          {"specId", "254"}, {"talents", "[(79814,100513,1),(79815,100514,2),(79820,100521,1)]"},
          {"pvpTalents", "(0,202746,203155,203129)"},
          {"combatantAuras", "[Player-1-0000B005,371172,Player-1-0000B005,396092]"}}},
        // A header without a readable version: back to the current layout, so this version-20
        // line is read without its block, as a log without any header reads it.
        {"unreadable", "SPELL_DAMAGE", 1, 10, 0, {{"amount", "nil"}, {"itemLevel", "absent"}}},
        // Version 21: the block of version 20, the combatant line of version 22.
        {"21", "RANGE_DAMAGE", 2, 2 + 17 + 10, 50014,
         {{"currentHp", "6275500"}, {"itemLevel", "627"}, {"unknown1", "absent"}, {"school", "1"}, {"abilityHint", "absent"}}},
        {"21", "SPELL_PERIODIC_ENERGIZE", 2, 2 + 17 + 4, 0, {{"itemLevel", "629"}, {"amount", "nil"}}},
        {"21", "COMBATANT_INFO", 3, 16, 0,
         {{"primaryStat", "7507"}, {"critRating", "2952"}, {"hasteRating", "11644"}, {"versatilityRating", "19247"},
          {"armor", "29155"}, {"specId", "265"}, {"pvpTalents", "(0,212371,426352,409835)"},
          {"combatantAuras", "[Player-4-0000C005,1459,Player-1-0000C003,381757]"}}},
        // Version 22: the 19-field block and the trailing hint.
        {"22", "SPELL_DAMAGE", 2, 2 + 19 + 11, 15782,
         {{"unknown1", "0"}, {"unknown2", "0"}, {"powerType", "17"}, {"itemLevel", "132"}, {"abilityHint", "ST"}}},
        {"22", "SPELL_HEAL", 2, 2 + 19 + 5, 1506, {{"itemLevel", "121"}, {"overheal", "1506"}}},
        {"22", "SPELL_ENERGIZE", 2, 2 + 19 + 4, 0, {{"itemLevel", "119"}}},
        {"22", "SPELL_CAST_SUCCESS", 2, 1 + 19, 0, {{"powerCost", "2500"}, {"itemLevel", "119"}}},
        {"22", "SWING_DAMAGE", 2, 2 + 19 + 10, 156,
         {{"describes", "source"}, {"infoGuid", "Creature-0-1000-2001-30001-900003-0000000003"},
          {"ownerGuid", "Player-1-0000A002"}, {"currentHp", "115027"}, {"baseAmount", "156"}, {"rawAmount", "223"},
          {"school", "1"}, {"absorbed", "0"}, {"amount", "absent"}}},
        {"22", "SWING_DAMAGE_LANDED", 2, 2 + 19 + 10, 156, {{"itemLevel", "83"}, {"abilityHint", "absent"}}},
        {"22", "COMBATANT_INFO", 3, 16, 0,
         {{"armor", "460"}, {"specId", "251"}, {"talents", "[(76037,96165,1),(76044,96172,1),(76045,96173,1)]"},
          {"pvpTalents", "(0,0,0,0)"}}},
        // No header at all: the current layout.
        {"none", "SPELL_DAMAGE", 2, 2 + 19 + 11, 15782, {{"unknown2", "0"}, {"abilityHint", "ST"}}},
        {"none", "SWING_DAMAGE", 2, 2 + 19 + 10, 156, {{"describes", "source"}}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.section) + " " + c.event;
        const Rec* r = find(c.section, c.event);
        ASSERT_NE(r, nullptr) << what << " not in the fixture";
        EXPECT_EQ(r->format, c.format) << what;
        EXPECT_EQ(r->sides.size(), c.sides) << what;
        EXPECT_EQ(r->amount, c.amount) << what;
        for (const auto& [name, want] : c.values) EXPECT_EQ(value(*r, name), want) << what << " " << name;
    }
}

// The block keeps the order of the current layout, only without unknown1/unknown2, so readers by
// name and by position relative to startIndex agree in both.
TEST(LogVersions, OlderBlockIsTheCurrentOneWithoutTheTwoUnknowns) {
    const Rec* older = find("20", "SPELL_DAMAGE");
    const Rec* current = find("22", "SPELL_DAMAGE");
    ASSERT_TRUE(older && current);
    std::vector<std::string> want = current->side_names();
    std::erase_if(want, [](const std::string& n) { return n == "unknown1" || n == "unknown2" || n == "abilityHint"; });
    EXPECT_EQ(older->side_names(), want);
}

// The layouts above, on every line of one real log of each version: each event is read with one
// (format, side count) only, the one its fixture line has.
TEST(LogVersions, RealLinesOfEachVersion) {
    const std::filesystem::path root = QUELLMIR_TESTDATA_REAL;
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "real logs not found at " << root;
#ifndef PARSER_HAVE_ZLIB
    GTEST_SKIP() << "built without zlib: the version-20 and 22 logs are gzip files";
#endif
    using Layouts = std::map<std::string, std::set<std::pair<int, size_t>>>;
    const std::vector<std::pair<std::string, Layouts>> logs = {
        {"mplus-df-10.1/WoWCombatLog-051123_172416_12_halls-of-infusion.txt.gz",
         {{"SPELL_DAMAGE", {{2, 29}}},
          {"SPELL_PERIODIC_DAMAGE", {{2, 29}}},
          {"SPELL_HEAL", {{2, 24}}},
          {"SPELL_PERIODIC_HEAL", {{2, 24}}},
          {"SPELL_ENERGIZE", {{2, 23}}},
          {"SPELL_CAST_SUCCESS", {{2, 18}}},
          {"SWING_DAMAGE", {{2, 29}}},
          {"SWING_DAMAGE_LANDED", {{2, 29}}},
          {"COMBATANT_INFO", {{3, 16}}}}},
        {"arena-fragments/shuffle_reloads.txt",
         {{"RANGE_DAMAGE", {{2, 29}}}, {"SPELL_PERIODIC_ENERGIZE", {{2, 23}}}, {"COMBATANT_INFO", {{3, 16}}}}},
        {"raid-manaforge-2026/enc-3130-pull-1-soulbinder-naazindhri.log.gz",
         {{"SPELL_DAMAGE", {{2, 32}}},
          {"SPELL_HEAL", {{2, 26}}},
          {"SPELL_ENERGIZE", {{2, 25}}},
          {"SPELL_CAST_SUCCESS", {{2, 20}}},
          {"SWING_DAMAGE", {{2, 31}}},
          {"SWING_DAMAGE_LANDED", {{2, 31}}},
          {"COMBATANT_INFO", {{3, 16}}}}},
    };
    for (const auto& [name, want] : logs) {
        const std::filesystem::path p = root / name;
        const std::string text = read_log(p);
        ASSERT_FALSE(text.empty()) << p;
        const qp::ParsedLog& l = qp::test::parse_text(text);
        Layouts got;
        for (size_t i = 0; i < l.record_count(); ++i) {
            const std::string event(l.intern_text(l.event_type[i]));
            if (!want.count(event)) continue;
            got[event].insert({l.format[i], l.side_offsets[i + 1] - l.side_offsets[i]});
        }
        EXPECT_EQ(got, want) << p;
    }
}
