#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "test_util.hpp"

using namespace qp;

TEST(CoreApi, GettersNeedAParsedLog) {
    core::reset();
    auto none = core::current();
    EXPECT_EQ(none.value, nullptr);
    EXPECT_STREQ(none.error, "parse() must be called before reading columns");
    core::parse("A,1", 3);
    EXPECT_EQ(core::current().error, nullptr);
    core::reset();
    EXPECT_NE(core::current().error, nullptr);
}

TEST(CoreApi, AllocSizes) {
    struct Case {
        size_t size;
        bool null;
        const char* error;
    } cases[] = {
        {0, true, nullptr}, {1, false, nullptr}, {1u << 20, false, nullptr}, {2147483648u, true, "bad layout"},
        {SIZE_MAX, true, "bad layout"},
    };
    for (const Case& c : cases) {
        auto got = core::alloc(c.size);
        EXPECT_EQ(got.value == nullptr, c.null) << c.size;
        if (c.error) {
            EXPECT_STREQ(got.error, c.error);
        } else {
            EXPECT_EQ(got.error, nullptr);
        }
        const char* freed = core::dealloc(got.value, c.size).error;
        EXPECT_EQ(std::string(freed ? freed : ""), std::string(c.error ? c.error : ""));
    }
    EXPECT_EQ(core::dealloc(nullptr, 0).error, nullptr);
}

TEST(RecordStore, EmptyBuffer) {
    const ParsedLog& l = qp::test::parse_text({});
    EXPECT_EQ(l.record_count(), 0u);
    EXPECT_EQ(l.side_field.size(), 0u);
    EXPECT_EQ(l.intern_count(), 1u);
    EXPECT_EQ(l.intern_bytes.size(), 0u);
    ASSERT_EQ(l.side_offsets.size(), 1u);
    EXPECT_EQ(l.side_offsets[0], 0u);
    EXPECT_EQ(l.actor_guid.size(), 0u);
}

TEST(RecordStore, SecondParseReplacesTheFirst) {
    qp::test::parse_text("FIRST,1\nSECOND,2\n");
    const ParsedLog& l = qp::test::parse_text("THIRD,1\n");
    EXPECT_EQ(l.record_count(), 1u);
    EXPECT_EQ(l.intern_text(0), "");
    EXPECT_EQ(l.event_type[0], 1u);
    EXPECT_EQ(l.intern_text(1), "THIRD");
}

TEST(RecordStore, InterningColumnsAndOffsets) {
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "SPELL_HEAL,Player-1-ABC,\"Same\",0x511,0x0,Player-1-ABC,\"Same\",0x511,0x0,1,\"Heal\",0x2," +
                std::to_string(i) + ",0,0,nil\n";
    text += "bad\nCOMBAT_LOG_VERSION,20\nZONE_CHANGE\n";
    const ParsedLog& l = qp::test::parse_text(text);
    ASSERT_EQ(l.record_count(), 1003u);
    const uint32_t guid = l.source_guid[0];
    size_t stored = 0;
    for (size_t k = 0; k < l.intern_count(); ++k) stored += l.intern_text(static_cast<uint32_t>(k)) == "Player-1-ABC";
    EXPECT_EQ(stored, 1u);
    for (size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(l.source_guid[i], guid);
        ASSERT_EQ(l.target_guid[i], guid);
        ASSERT_EQ(l.amount[i], static_cast<double>(i));
    }
    for (size_t i = 0; i < l.record_count(); ++i) ASSERT_LE(l.side_offsets[i], l.side_offsets[i + 1]);
    EXPECT_EQ(l.side_offsets[l.record_count()], l.side_field.size());
    // every column holds one element per record; 8-byte columns are 8-aligned for typed views
    for (size_t n : {l.ts.size(), l.event_type.size(), l.record_kind.size(), l.format.size(), l.source_name.size(),
                     l.source_flags.size(), l.target_raid.size(), l.spell_id.size(), l.spell_school.size(),
                     l.amount.size()})
        EXPECT_EQ(n, 1003u);
    for (const void* p : {static_cast<const void*>(l.ts.data()), static_cast<const void*>(l.source_flags.data()),
                          static_cast<const void*>(l.side_float.data())})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(l.actor_guid.size(), 1u);
    EXPECT_EQ(l.spell_ids.size(), 1u);
}

// A site's remembered text is only a shortcut: every answer must be the id a plain lookup gives, and
// no text may be added twice, whether the site sees its text again, a new one, a longer one sharing
// its start, or an empty one; and a GUID that changes its name keeps both names apart.
TEST(RecordStore, RememberedTextsGiveThePlainIds) {
    const std::string texts[] = {"Player-1-0A", "Player-1-0A", "Player-1-0B", "Player-1-0A", "Player-1-0A1",
                                 "",            "0000000000000000", "0000000000000000", "ST", "AOE", "ST"};
    ParsedLog memo(1024, 8), plain(1024, 8);
    uint32_t slot = UINT32_MAX;
    for (const std::string& t : texts) EXPECT_EQ(memo.intern_again(slot, t), plain.intern(t)) << t;
    EXPECT_EQ(memo.intern_count(), plain.intern_count());

    const uint32_t guid = memo.intern("Creature-0-1");
    const uint32_t first = memo.intern_name_of(guid, "Ann");
    EXPECT_EQ(memo.intern_name_of(guid, "Ann"), first);
    const uint32_t renamed = memo.intern_name_of(guid, "Bea");
    EXPECT_NE(renamed, first);
    EXPECT_EQ(memo.intern_text(renamed), "Bea");
    EXPECT_EQ(memo.intern_name_of(guid, "Ann"), first);
    // a GUID id far past any seen before
    EXPECT_EQ(memo.intern_name_of(5000, "Ann"), first);
}

// An integer keeps its value whatever its width, on each path that writes side values (a table known while
// compiling, a table read field by field, a header): most in their 4-byte slot, the rest in the wide list.
TEST(RecordStore, IntegersOfEveryWidthKeepTheirValues) {
    const int64_t values[] = {0,           -1,          9000,       2147483647,       -2147483647,
                              2147483648,  -2147483648, 4294967296, 5000000000,       -5000000000,
                              9007199254740993, INT64_MAX, INT64_MIN + 1};
    const std::string units = "Player-1-AA,\"Ann\",0x511,0x0,Creature-0-2-BB,\"Boss\",0x10a48,0x80000000,1,\"Bolt\",0x4";
    std::string text;
    for (int64_t v : values) {
        const std::string n = std::to_string(v);
        text += "SPELL_DAMAGE," + units + ",Creature-0-2-BB,0000000000000000," + n +
                ",10000,1,2,3,4,5,6,0,50,100,7,1.5,-2.5,2290,3.25,70," + n + ",1,2,3,4,5,6,nil,nil,nil,ST\n";
        text += "SPELL_DRAIN," + units + "," + n + ",0,1,100\n";
    }
    // after the events: a header's version sets how the lines after it are read
    for (int64_t v : values) text += "COMBAT_LOG_VERSION," + std::to_string(v) + "\n";
    const auto recs = qp::test::records(text);
    const size_t n = std::size(values);
    ASSERT_EQ(recs.size(), 3 * n);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(values[i]);
        const qp::test::Rec& damage = recs[2 * i];
        for (const char* name : {"currentHp", "baseAmount"}) {
            ASSERT_EQ(damage.side(name)->kind, SideKind::Int) << name;
            EXPECT_EQ(damage.side(name)->ival, values[i]) << name;
        }
        EXPECT_EQ(damage.side("position.y")->fval, -2.5);
        EXPECT_EQ(damage.side("position.facing")->fval, 3.25);
        EXPECT_EQ(recs[2 * i + 1].side("amount")->ival, values[i]);
        EXPECT_EQ(recs[2 * n + i].side("formatVersion")->ival, values[i]);
    }
    const ParsedLog& l = qp::test::parse_text(text);
    size_t wide = 0;
    for (size_t k = 0; k < l.side_field.size(); ++k) {
        if (l.side_kind[k] != static_cast<uint8_t>(SideKind::Int)) continue;
        const int64_t v = l.side_int(k);
        if (fits_slot(v)) {
            EXPECT_EQ(l.side_value[k], v);
        } else {
            EXPECT_EQ(l.side_value[k], kWideSlot);
            ASSERT_LT(wide, l.side_wide_at.size());
            EXPECT_EQ(l.side_wide_at[wide], k);
            EXPECT_EQ(l.side_wide[wide], v);
            ++wide;
        }
    }
    // each of the 8 values beyond 32 bits, written 4 times
    EXPECT_EQ(wide, l.side_wide.size());
    EXPECT_EQ(wide, 8u * 4);
}

// Unit flags and schools sit in 4-byte columns: flags keep their low 32 bits, a school its value. Whatever those
// leave unsaid (absent flags, values beyond 32 bits or below 0, a school outside its slot) is listed, and every
// value reads back as the parse read it.
TEST(RecordStore, FlagsAndSchoolsOfEveryWidthKeepTheirValues) {
    struct Case {
        const char* text;
        int64_t value;
        bool flags_listed;   // as unit flags
        bool school_listed;  // as a school
    } cases[] = {
        {"0x0", 0, false, false},
        {"0x511", 0x511, false, false},
        {"0x7f", 0x7f, false, false},
        {"0x80000000", 0x80000000, false, true},
        {"0xFFFFFFFF", 0xFFFFFFFF, false, true},
        {"2147483647", 2147483647, false, false},
        {"0x100000000", 0x100000000, true, true},
        {"0x1ffffffff00000511", kAbsent64, true, false},  // past 64 bits: unreadable, so absent
        {"-1", -1, true, false},
        {"-2147483648", INT32_MIN, true, true},
        {"nil", kAbsent64, true, false},
        {"junk", kAbsent64, true, false},
    };
    std::string text;
    for (const Case& c : cases) {
        const std::string v = c.text;
        text += "SPELL_DRAIN,Player-1-AA,\"Ann\"," + v + ",0x0,Creature-0-2-BB,\"Boss\",0x10a48," + v + ",1,\"Bolt\"," + v +
                ",5,0,1,100\n";
    }
    const auto recs = qp::test::records(text);
    ASSERT_EQ(recs.size(), std::size(cases));
    const ParsedLog& l = qp::test::parse_text(text);
    size_t listed = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int64_t v = c.value;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(recs[i].source_flags, v);
        EXPECT_EQ(recs[i].source_raid, 0);
        EXPECT_EQ(recs[i].target_flags, 0x10a48);
        EXPECT_EQ(recs[i].target_raid, v);
        EXPECT_EQ(recs[i].spell_school, v);
        // readers of the low bits need no list
        EXPECT_EQ(l.source_flags[i], static_cast<uint32_t>(v));
        EXPECT_EQ(l.target_raid[i], static_cast<uint32_t>(v));
        EXPECT_EQ(l.spell_school[i], c.school_listed || v == kAbsent64 ? kAbsentSchool : v);
        listed += 2 * c.flags_listed + c.school_listed;
    }
    EXPECT_EQ(l.record_wide.size(), listed);
    EXPECT_EQ(l.record_wide_at.size(), listed);
}

// A value's name is a one-byte field number; a name that is no field (a header's options, any number of them)
// is listed with its side index, and every name reads back as its text.
TEST(RecordStore, NamesOfFieldsAndOfOptionsReadBack) {
    std::string header = "COMBAT_LOG_VERSION,22";
    for (int k = 0; k < 300; ++k) header += ",OPTION_" + std::to_string(k) + "," + std::to_string(k);
    const std::string text = header + "\nSPELL_DRAIN,Player-1-AA,\"Ann\",0x511,0x0,Player-1-AA,\"Ann\",0x511,0x0,1,\"Bolt\",0x4,5,0,1,100\n";
    const ParsedLog& l = qp::test::parse_text(text);
    ASSERT_EQ(l.record_count(), 2u);
    EXPECT_EQ(l.side_other_name.size(), 300u);
    for (uint32_t k = l.side_offsets[0]; k < l.side_offsets[1]; ++k) {
        const std::string_view name = l.intern_text(l.side_name_id(k));
        if (name.starts_with("options.")) {
            EXPECT_EQ(l.side_field[k], kOtherName);
            EXPECT_EQ(name, "options.option" + std::to_string(l.side_int(k)));
        } else {
            EXPECT_LT(l.side_field[k], kFieldCount) << name;
            EXPECT_EQ(name, field_text(static_cast<Field>(l.side_field[k])));
        }
    }
    std::vector<std::string> drain;
    for (uint32_t k = l.side_offsets[1]; k < l.side_offsets[2]; ++k) drain.emplace_back(l.intern_text(l.side_name_id(k)));
    EXPECT_EQ(drain, (std::vector<std::string>{"amount", "powerType", "extraAmount", "maxPower"}));
}
