/*
 * Tests the reader that turns log text into records: splitting lines, reading the time stamp
 * before its blank separator, splitting the rest into CSV fields, and turning header lines into
 * typed side fields. Most tests parse a text through records, or one for a single line, and
 * inspect each Rec's event, time, fixed columns and named sides. The timestamp tests also call
 * parse_timestamp and timestamp_to_epoch_ms directly, so a whole log's times can be compared with
 * each stamp read on its own. Bad lines are checked to become Error records carrying "error" and
 * "rawLine" sides, and garbage input to keep the side offset columns in step with the record
 * count.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "test_util.hpp"
#include "wow/csv/csv.hpp"
#include "wow/line/line.hpp"
#include "wow/timestamp/timestamp.hpp"

using namespace qp;
using qp::test::one;
using qp::test::Rec;
using qp::test::Side;
using qp::test::records;

namespace {
// Milliseconds in a minute, so offsets in the table read as minutes times this: "-0530" adds 330 *
// 60000 ms, because a stamp west of UTC is behind it.
constexpr double kMinute = 60000;
// Gives -1 when the grammar rejects the stamp, otherwise whatever timestamp_to_epoch_ms makes of
// it, which the table shows is NaN for stamps that read but fail a range check; callers must tell
// these two outcomes apart.
double ms_of(std::string_view stamp) {
    LogTimestamp t;
    if (!parse_timestamp(stamp, &t)) return -1;  // grammar failure
    return timestamp_to_epoch_ms(t);
}
}  // namespace

// Lines end at LF; trailing CRs are stripped and lines left empty are dropped, so "B,1\r\r\n"
// gives B, the "\r\n" after it gives nothing, and "C,1" counts without a final LF.
TEST(LineSplitting, CrLfExtraCrEmptyLinesAndMissingFinalLf) {
    auto rs = records("A,1\r\nB,1\r\r\n\r\nC,1");
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0].event, "A");
    EXPECT_EQ(rs[1].event, "B");
    EXPECT_EQ(rs[2].event, "C");
    EXPECT_EQ(records("\r\r\r\n\n\n").size(), 0u);
    EXPECT_EQ(records("").size(), 0u);
}

TEST(LineSplitting, LeadingBlanksStayInTheLine) {
    // a leading blank pair is the time-stamp separator with an empty time stamp
    Rec r = one("  A,1");
    // The two leading blanks are taken as the separator, so the stamp before them is empty and the
    // message ends right after "Invalid timestamp: ".
    EXPECT_EQ(r.kind, RecordKind::Error);
    EXPECT_EQ(r.side("error")->text, "Invalid timestamp: ");
}

// A bare number after the time is an offset in hours: "21:30:36.406-5" is 1781404236406 against
// 1781386236400 for ".4" with no offset, a difference of 18000000 ms (5 hours) plus the 6 ms of
// fraction.
TEST(Timestamp, Grammar) {
    struct Case {
        const char* stamp;
        double expected;  // -1: "Invalid timestamp", NaN: reads but gives no time
    } cases[] = {
        {"6/13/2026 21:30:36.406-5", 1781404236406.0},
        {"6/13/26 21:30:36.406-5", 1781404236406.0},                 // two-digit year
        {"6/13/2026 21:30:36.4", 1781386236400.0},                   // fraction 4 = 400 ms, no offset = UTC
        {"6/13/2026 21:30:36.45", 1781386236450.0},
        {"6/13/2026 21:30:36.4069", 1781386236406.0},
        {"6/13/2026 21:30:36", 1781386236000.0},
        {"6/13/2026 21:30:36.4x9", 1781386236409.0},                 // non-digit counts 0
        {"6/13/2026 21:30:36+02:00", 1781386236000.0 - 120 * kMinute},
        {"6/13/2026 21:30:36-0530", 1781386236000.0 + 330 * kMinute},
        {"6/13/2026 21:30:36-", 1781386236000.0},                    // lone minus: offset 0
        {"6/13/2026 21:30:36+zz", 1781386236000.0},                  // bad offset counts 0
        {"2/31/2026 00:00:00", 1772496000000.0},                     // rolls into 3 March
        {"1/1/-5 00:00:00", 788918400000.0},                          // -5 + 2000 = 1995
        {"6/13/2026\t 21:30:36", 1781386236000.0},                   // any white space between
        {"-1/13/2026 21:30:36", NAN},                                // month out of range
        {"13/1/2026 21:30:36", NAN},
        {"6/32/2026 21:30:36", NAN},
        {"6/13 21:30:36.406", NAN},                                  // no year
        {"6/13/9223372036854775807 21:30:36", NAN},                  // overflow
        {"6/13/2026 9223372036854775807:00:00", NAN},
        {"6/13/2026 -21:30:36", 1781235036000.0},                    // leading minus stays in the hour
        {"6/13/2026 21:30", -1},
        {"6/13/2026 21:30:36:1", -1},
        {"6/13/2026", -1},
        {"6/13/2026 21:30:36 extra", -1},
        {"6/13/2026/1 21:30:36", -1},
        {"6//2026 21:30:36", -1},
        {"6 21:30:36", -1},
        {"a/13/2026 21:30:36", -1},
        {"6/13/2026 21:3a:36", -1},
        {"6/13/99999999999999999999 21:30:36", -1},
        {"\xEF\xBB\xBF" "6/13/2026 21:30:36", -1},                   // byte-order mark is part of the date
    };
    for (const Case& c : cases) {
        double got = ms_of(c.stamp);
        // NaN never equals itself, so the cases that read but give no time are checked with isnan
        // rather than EXPECT_EQ.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.stamp << " gave " << got;
        else
            EXPECT_EQ(got, c.expected) << c.stamp;
    }
}

TEST(Timestamp, LineAfterLineGivesWhatEachStampGivesAlone) {
    // Neighbouring stamps that differ in the seconds only, and in everything else, in turn: every
    // line's time must be the one its stamp gives when read on its own.
    const char* stamps[] = {
        "6/13/2026 21:30:36.406-5", "6/13/2026 21:30:37.999-5", "6/13/2026 21:30:07.000-5",
        "6/13/2026 21:31:07.000-5",   // minute changes
        "6/13/2026 21:31:07.000+5",   // offset sign changes
        "6/13/2026 21:31:07.0001+5",  // longer fraction
        "6/13/2026 21:31:08.0009+5", "6/13/2026 21:31:08.x009+5", "6/13/2026 21:31:08.1009+5",
        "6/13/2026 21:31:8.1009+5",   // shorter seconds
        "6/13/2026 21:31:123+5",      // three digits of seconds
        "6/13/2026 21:31:124+5", "6/13/2026 21:31:12.4+5", "6/13/2026 21:31:1.24+5",
        "6/13 21:30:36.406", "6/13 21:30:37.406",  // no year: no time
        "6/13/2026 21:30:37.406", "13/13/2026 21:30:37.406", "13/13/2026 21:30:38.406",  // month out of range
        "6/13/2026 21:30:38.406", "6/13/2026 21:30:38.406-05:30", "6/13/2026 21:30:39.406-05:30",
        "6/13/2026 21:30:39.406-05:31", "6/13/2026 21:30:39.406", "6/13/2026 21:30:3a.406",
        "6/13/2026 21:30:39.406",
    };
    // Every line carries the same event after its stamp, so only the stamps differ and each
    // record's time can be laid against its stamp read alone.
    std::string log;
    for (const char* s : stamps) log += std::string(s) + "  SPELL_CAST_SUCCESS,Player-1,\"A\",0x1,0x0\n";
    const auto rs = records(log);
    ASSERT_EQ(rs.size(), std::size(stamps));
    for (size_t i = 0; i < rs.size(); ++i) {
        const double alone = ms_of(stamps[i]);
        // The -1 of ms_of stands for a rejected stamp, which in a log must make the line an Error
        // record rather than an event with some time.
        if (alone == -1) {
            EXPECT_EQ(rs[i].kind, RecordKind::Error) << stamps[i];
        } else if (std::isnan(alone)) {
            EXPECT_TRUE(std::isnan(rs[i].ts)) << stamps[i] << " gave " << rs[i].ts;
        } else {
            EXPECT_EQ(rs[i].ts, alone) << stamps[i];
        }
    }
}

TEST(Timestamp, DaysFromCivilAgreesOnKnownDates) {
    struct Case {
        int64_t y, m, d, days;
    } cases[] = {{1970, 1, 1, 0}, {2000, 3, 1, 11017}, {1969, 12, 31, -1}, {1600, 2, 29, -135081}, {2026, 6, 14, 20618}};
    for (const Case& c : cases) {
        int64_t days = 0;
        // Days are counted from 1970-01-01, so the day before it is -1, and 1600-02-29 exercises a
        // leap day in a century year divisible by 400.
        ASSERT_TRUE(days_from_civil(c.y, c.m, c.d, &days));
        EXPECT_EQ(days, c.days) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(LineReader, SeparatorsAndNameFirstLines) {
    // Two tabs serve as the separator as well as two spaces, and the time matches the one this
    // stamp gives in the grammar table.
    Rec tab = one("6/13/2026 21:30:36.406-5\t\tSPELL_CAST_START,x");
    EXPECT_EQ(tab.event, "SPELL_CAST_START");
    EXPECT_EQ(tab.ts, 1781404236406.0);

    // A line that starts with an event name and a comma needs no stamp: it is an event with NaN
    // time, and its amount comes from the field after the spell school.
    Rec name_first = one("SPELL_DAMAGE,Player-1,\"A\",0x1,0x0,Creature-2,\"B\",0x2,0x0,1,\"S\",0x1,5,0,1,0,0,0,nil,nil,nil,nil");
    EXPECT_EQ(name_first.kind, RecordKind::Event);
    EXPECT_TRUE(std::isnan(name_first.ts));
    EXPECT_EQ(name_first.amount, 5);

    // A single blank inside the name makes the line neither name-first nor split by a separator,
    // so it is kept whole as rawLine under the no-match error.
    Rec single_blank = one("SPELL DAMAGE,Player-1,\"A\"");
    EXPECT_EQ(single_blank.side("error")->text, kNoMatch);
    EXPECT_EQ(single_blank.side("rawLine")->text, "SPELL DAMAGE,Player-1,\"A\"");

    // a name run without a comma is read as a time-stamped line
    EXPECT_EQ(one("ABC").side("error")->text, kNoMatch);
    // no year: an event with NaN time, not an error
    Rec no_year = one("5/9 22:07:03.933  SPELL_CAST_START,x");
    EXPECT_EQ(no_year.kind, RecordKind::Event);
    EXPECT_TRUE(std::isnan(no_year.ts));
}

TEST(LineReader, SeparatorFoundAtAnyOffset) {
    // The separator is looked for 64 bytes at a time: put it on each side of that edge, with the
    // next line starting in blanks that must not count for this one.
    for (const char* sep : {"\t", "  ", "\t\t", "   "}) {
        // The stamp is k bytes with one single blank in its middle, so the separator starts at
        // byte k; k from 56 to 71 moves it from before the 64-byte edge to past it, and the single
        // blank must never be taken for the separator.
        for (size_t k = 56; k < 72; ++k) {
            const std::string stamp = std::string(k / 2, 'x') + " " + std::string(k - k / 2 - 1, 'y');
            // The second line begins with blanks and a tab, so its stamp is empty; those blanks
            // sit straight after the first line and must not be read as its separator.
            const std::string text = stamp + sep + "X,1\n  \t  Y,2 ";
            const std::vector<Rec> rs = records(text);
            ASSERT_EQ(rs.size(), 2u) << text;
            ASSERT_EQ(rs[0].kind, RecordKind::Error) << text;
            EXPECT_EQ(rs[0].side("error")->text, std::string(kInvalidTimestamp) + stamp) << text;
            EXPECT_EQ(rs[1].side("error")->text, kInvalidTimestamp) << text;
        }
    }
    // a line of one blank after another finds no separator
    const std::vector<Rec> rs = records(std::string(70, 'x') + " y z\n  Z,1");
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].side("error")->text, kNoMatch);
}

TEST(LineReader, ErrorRecords) {
    struct Case {
        const char* line;
        std::string message;
        bool ts_nan;
    } cases[] = {
        {"no separator", std::string(kNoMatch), true},
        {"6/13/2026 21:30  X,1", "Invalid timestamp: 6/13/2026 21:30", true},
        {"\xEF\xBB\xBF" "6/13/2026 21:30:36  X,1", "Invalid timestamp: \xEF\xBB\xBF" "6/13/2026 21:30:36", true},
        {"6/13/2026 21:30:36  X,\"open", std::string(kUnterminated), false},
        {"6/13/2026 21:30:36  ,1", std::string(kMissingEventType), false},
        {"6/13/2026 21:30:36  nil,1", std::string(kMissingEventType), false},
        {"6/13/2026 21:30:36    ", std::string(kMissingEventType), false},
        {"X,\"open", std::string(kUnterminated), true},
    };
    // Every kind of bad line yields the same shape: only the error and rawLine sides, an empty
    // event, and zero or absent markers in the fixed columns.
    for (const Case& c : cases) {
        Rec r = one(c.line);
        ASSERT_EQ(r.kind, RecordKind::Error) << c.line;
        ASSERT_EQ(r.side_names(), (std::vector<std::string>{"error", "rawLine"})) << c.line;
        EXPECT_EQ(r.side("error")->text, c.message);
        EXPECT_EQ(r.side("rawLine")->text, c.line);
        // The time survives only when a valid stamp came before the fault, as with the open quote
        // after a good stamp; a missing or invalid stamp leaves NaN.
        EXPECT_EQ(std::isnan(r.ts), c.ts_nan) << c.line;
        EXPECT_EQ(r.event, "");
        EXPECT_EQ(r.format, 0);
        EXPECT_EQ(r.source_flags, 0);
        EXPECT_EQ(r.target_raid, 0);
        EXPECT_EQ(r.spell_id, kAbsentSpellId);
        EXPECT_EQ(r.spell_school, kAbsent64);
    }
}

TEST(FieldSplitting, QuotesBracketsNilAndTrimming) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;  // "<nil>" marks the nil marker
    } cases[] = {
        {"A,\"x, y\",b", {"A", "x, y", "b"}},
        {"A,[(1,2),(3,4)],(5,6),c", {"A", "[(1,2),(3,4)]", "(5,6)", "c"}},
        {"A,\"say \"\"hi\"\" \"\"you\"\"\"", {"A", "say \"hi\" \"you\""}},
        {"A,nil,\"nil\", nil ", {"A", "<nil>", "nil", "<nil>"}},
        {"A,  b  ,\t c", {"A", "b", "c"}},
        {"A,\xC2\xA0" "b\xE3\x80\x80", {"A", "b"}},                // Unicode white space trims
        {"A,\xEF\xBB\xBF" "b", {"A", "\xEF\xBB\xBF" "b"}},         // a byte-order mark is not white space
        {"A,", {"A", ""}},
        {"", {""}},
        {"A, \"q\" ", {"A", "\"q\""}},                            // quoted: only the outer blanks go
        {"A,x\"y\"z", {"A", "\"y\""}},                            // first and last character dropped
        {"A,\"\xC3\xA9x\xC3\xA9\"", {"A", "\xC3\xA9x\xC3\xA9"}},
        {"A,\xC3\xA9\"x\"\xC3\xA9", {"A", "\"x\""}},              // multi-byte ends go whole
        {"A,(1,[2,3),4", {"A", "(1,[2,3)", "4"}},                // brackets inside parentheses do not count
        {"A,],b", {"A", "]", "b"}},                               // unbalanced closers are no error
        {"A,[1,\"]\",2],b", {"A", "1,\"]\",2", "b"}},            // quoted: outer characters go
    };
    for (const Case& c : cases) {
        FieldList fl;
        ASSERT_TRUE(split_csv_fields(c.text, &fl)) << c.text;
        std::vector<std::string> got;
        // The nil marker is kept apart from a quoted "nil", so it is shown here as "<nil>" to tell
        // the two apart.
        for (size_t i = 0; i < fl.size(); ++i) got.push_back(fl[i].nil ? "<nil>" : std::string(fl[i].view()));
        EXPECT_EQ(got, c.fields) << c.text;
    }
    FieldList fl;
    // A quote left open fails the whole split; in "a""" the doubled quote is an escaped one, so
    // the field never closes.
    EXPECT_FALSE(split_csv_fields("A,\"open", &fl));
    EXPECT_FALSE(split_csv_fields("A,\"a\"\"", &fl));
}

TEST(FieldSplitting, QuotesAndBracketsAcrossBlockEdges) {
    // The splitter reads 64 bytes at a time: shift each tricky stretch over a block edge.
    // Each text is split twice: alone, and with hostile bytes after it in memory that the splitter
    // may read (as in a whole log) but must not take.
    const std::string long_quoted(150, ',');
    struct Case {
        std::string tail;
        std::vector<std::string> fields;
    } cases[] = {
        {"\"" + long_quoted + "\",c", {long_quoted, "c"}},
        {"\"say \"\"hi\"\"\",b", {"say \"hi\"", "b"}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"[(1,2),(3,4)],(5,6),c", {"[(1,2),(3,4)]", "(5,6)", "c"}},
        {"[1,\"]\",2],b", {"1,\"]\",2", "b"}},
        {"\"\"\"\",z", {"\"", "z"}},
    };
    for (const Case& c : cases) {
        // The tail begins at byte 3 + pad, so pad 50 to 79 puts its start anywhere from 53 to 82,
        // carrying each tricky stretch across the 64-byte edge.
        for (size_t pad = 50; pad < 80; ++pad) {
            const std::string filler(pad, 'x');
            const std::string text = "A," + filler + "," + c.tail;
            // Quotes, a bracket, a parenthesis and a comma past the text would change the fields
            // if the splitter took any of them.
            const std::string in_log = text + std::string(64, '"') + ",[(\",";
            for (const bool whole_log : {false, true}) {
                FieldList fl;
                // With readable_end set the splitter may read up to the end of in_log, yet the
                // view below stops at text.size(), so the result must equal the split of the text
                // alone.
                if (whole_log) fl.readable_end = in_log.data() + in_log.size();
                ASSERT_TRUE(split_csv_fields({in_log.data(), text.size()}, &fl)) << text;
                std::vector<std::string> got;
                for (size_t i = 0; i < fl.size(); ++i) got.push_back(std::string(fl[i].view()));
                std::vector<std::string> want = {"A", filler};
                want.insert(want.end(), c.fields.begin(), c.fields.end());
                EXPECT_EQ(got, want) << text << (whole_log ? " (in a log)" : "");
            }
        }
    }
}

TEST(HeaderRecord, FieldsAndOptions) {
    Rec r = one("6/13/2026 21:30:36.406-5  COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,12.0.5,PROJECT_ID,1");
    EXPECT_EQ(r.kind, RecordKind::Header);
    EXPECT_EQ(r.event, "COMBAT_LOG_VERSION");
    EXPECT_EQ(r.ts, 1781404236406.0);
    // The four top-level sides come first in fixed order, then one "options." side for each key
    // and value pair after the version; the top-level flag is Bool while its options copy stays
    // Int.
    ASSERT_EQ(r.side_names(), (std::vector<std::string>{"formatVersion", "advancedLogEnabled", "buildVersion", "projectId",
                                                        "options.advancedLogEnabled", "options.buildVersion",
                                                        "options.projectId"}));
    EXPECT_EQ(r.side("formatVersion")->ival, 22);
    EXPECT_EQ(r.side("advancedLogEnabled")->kind, SideKind::Bool);
    EXPECT_EQ(r.side("advancedLogEnabled")->ival, 1);
    EXPECT_EQ(r.side("buildVersion")->text, "12.0.5");
    EXPECT_EQ(r.side("options.advancedLogEnabled")->kind, SideKind::Int);
    EXPECT_EQ(r.side("options.buildVersion")->kind, SideKind::String);
    EXPECT_EQ(r.source_flags, 0);
    EXPECT_EQ(r.amount, 0);

    Rec bare = one("COMBAT_LOG_VERSION,22");
    EXPECT_TRUE(std::isnan(bare.ts));
    // A header with only its version still has all four top-level sides, the ones it lacks set to
    // Null.
    ASSERT_EQ(bare.sides.size(), 4u);
    EXPECT_EQ(bare.side("formatVersion")->ival, 22);
    for (const char* n : {"advancedLogEnabled", "buildVersion", "projectId"}) EXPECT_EQ(bare.side(n)->kind, SideKind::Null) << n;
}

TEST(HeaderRecord, OptionValueTypingAndKeyNames) {
    struct Case {
        const char* value;
        SideKind kind;
        int64_t ival;
        double fval;
    } cases[] = {
        {"0x10", SideKind::Int, 16, 0},
        {"-7", SideKind::Int, -7, 0},
        {"9007199254740993", SideKind::String, 0, 0},  // 2^53 + 1
        {"9007199254740991", SideKind::Int, 9007199254740991, 0},
        {"0x20000000000000", SideKind::String, 0, 0},  // 2^53 in hex
        {"1.5", SideKind::Float, 0, 1.5},
        {"-2.25", SideKind::Float, 0, -2.25},
        {".5", SideKind::String, 0, 0},
        {"1.", SideKind::String, 0, 0},
        {"True", SideKind::String, 0, 0},
        {"true", SideKind::Bool, 1, 0},
        {"", SideKind::String, 0, 0},
        {"0x", SideKind::String, 0, 0},
        {"99999999999999999999", SideKind::String, 0, 0},
    };
    // Numbers become Int only up to 2^53 - 1, decimal or hex, and anything larger stays String; a
    // Float needs digits on both sides of the dot; only lowercase "true" is Bool.
    for (const Case& c : cases) {
        Rec r = one(std::string("COMBAT_LOG_VERSION,22,KEY,") + c.value);
        const Side* s = r.side("options.key");
        ASSERT_NE(s, nullptr) << c.value;
        EXPECT_EQ(s->kind, c.kind) << c.value;
        if (c.kind == SideKind::Int || c.kind == SideKind::Bool) {
            EXPECT_EQ(s->ival, c.ival) << c.value;
        }
        if (c.kind == SideKind::Float) {
            EXPECT_EQ(s->fval, c.fval) << c.value;
        }
        if (c.kind == SideKind::String) {
            EXPECT_EQ(s->text, c.value);
        }
    }
    // Key names are camel-cased at underscores, with empty parts ignored, so "A__B" gives "aB" and
    // "TRAILING_" gives "trailing"; the nil key is dropped and "LAST" without a value gives a Null
    // side.
    Rec r = one("COMBAT_LOG_VERSION,22,A__B,1,nil,2,TRAILING_,3,\xC3\x84_\xC3\xA4X,4,LAST");
    EXPECT_EQ(r.side_names(), (std::vector<std::string>{"formatVersion", "advancedLogEnabled", "buildVersion", "projectId",
                                                        "options.aB", "options.trailing", "options.\xC3\xA4\xC3\x84x",
                                                        "options.last"}));
    EXPECT_EQ(r.side("options.last")->kind, SideKind::Null);
}

TEST(BadInput, NeverCrashesAndKeepsLineCount) {
    std::string huge = "6/13/2026 21:30:36  SPELL_CAST_START," + std::string(1 << 20, 'x');
    std::string garbage;
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131) & 0xff);
    struct Case {
        std::string text;
        size_t records;
    } cases[] = {
        {huge, 1},
        {std::string("A,\0\0,x\nB\0,1\n", 12), 2},
        {"\xff\xfe\xfd  \xc3,\xe2\x80\n\xc3\n", 2},
        {std::string(100000, '\n'), 0},
        {"A,1\nB,2\n6/13/2026 21:3", 3},
        {"[[[[(((((,\"\"\"\n", 1},
        {garbage, 0},  // counted below
    };
    for (const Case& c : cases) {
        const ParsedLog& l = qp::test::parse_text(c.text);
        // The garbage case has no fixed record count, so only the offset checks below apply to it.
        if (&c != &cases[6]) {
            EXPECT_EQ(l.record_count(), c.records);
        }
        // side_offsets holds one entry more than there are records, and its last entry equals the
        // side_field size, so the sides of record i always span side_offsets[i] to side_offsets[i
        // + 1].
        EXPECT_EQ(l.side_offsets.size(), l.record_count() + 1);
        EXPECT_EQ(l.side_offsets[l.record_count()], l.side_field.size());
    }
    // a 1 MB field is stored once, whole
    Rec r = one(huge);
    EXPECT_EQ(r.event, "SPELL_CAST_START");
}
