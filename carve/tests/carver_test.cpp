/*
 * Tests the carver's run rules, its independence from how input is split, the overlong-line limit,
 * and the helpers event_name, split_fields, ensure_trailing_newline and is_raid_encounter_start.
 * Most cases feed a log whole and then one byte per call, so lines go through the pending-line
 * path instead of the bulk scan. carve_line_by_line restates the rules, which lets random logs
 * check the bulk path against it. Large tests build runs of many megabytes and repeat them under
 * page modes set through testing hooks.
 */
#include "carver.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using quellmir::carve::CarvedRun;
using quellmir::carve::Carver;
using quellmir::carve::event_name;
using quellmir::carve::split_fields;

namespace {

// A single Carver sees every chunk, so state carries across calls; runs are gathered in the order
// they complete.
std::vector<CarvedRun> carve_chunks(const std::vector<std::string>& chunks) {
    Carver c;
    std::vector<CarvedRun> runs;
    for (const auto& chunk : chunks) {
        for (auto& r : c.feed(chunk)) runs.push_back(std::move(r));
    }
    return runs;
}

std::vector<CarvedRun> carve_whole(const std::string& log) { return carve_chunks({log}); }

struct Expected {
    bool is_encounter;
    std::uint64_t lines;
    std::string text;
};

// The ASSERT on the count stops before either vector is indexed past its end; the trace names the
// differing run.
void expect_runs(const std::vector<CarvedRun>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(got[i].is_encounter, want[i].is_encounter);
        EXPECT_EQ(got[i].lines, want[i].lines);
        EXPECT_EQ(got[i].text, want[i].text);
    }
}

// Returns a plain flag so loops can name the failing split or round in their own message.
bool same_runs(const std::vector<CarvedRun>& a, const std::vector<CarvedRun>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || a[i].lines != b[i].lines || a[i].is_encounter != b[i].is_encounter) return false;
    }
    return true;
}

// Shared lines: a header, a Mythic+ start and end, a damage line, and encounter pairs at
// difficulty 8, which is not a raid, and 16, which is.
const std::string H = "1/2 10:00:00.000  COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1\n";
const std::string CS = "1/2 10:00:01.000  CHALLENGE_MODE_START,\"Uldaman\",2451,403,10,[9,134]\n";
const std::string CE = "1/2 10:30:00.000  CHALLENGE_MODE_END,2451,1,10,1790000\n";
const std::string DMG = "1/2 10:00:02.000  SPELL_DAMAGE,Player-1,\"A\",0x511,0x0,Creature-2,\"B\",0xa48,0x0,1,\"X\",1\n";
const std::string ES8 = "1/2 10:01:00.000  ENCOUNTER_START,2555,\"Olaf\",8,5,2451\n";
const std::string EE8 = "1/2 10:02:00.000  ENCOUNTER_END,2555,\"Olaf\",8,5,1,60000\n";
const std::string ES16 = "1/2 11:00:00.000  ENCOUNTER_START,3130,\"Boss\",16,20,2810\n";
const std::string EE16 = "1/2 11:05:00.000  ENCOUNTER_END,3130,\"Boss\",16,20,1,300000\n";

struct Case {
    const char* name;
    std::string log;
    std::vector<Expected> want;
};

} // namespace

TEST(Carver, EdgeCases) {
    const std::string crlf_h = "1/2 10:00:00.000  COMBAT_LOG_VERSION,20\r\n";
    const std::string crlf_s = "1/2 10:00:01.000  CHALLENGE_MODE_START,\"X\",1,2,3\r\n";
    const std::string crlf_e = "1/2 10:00:09.000  CHALLENGE_MODE_END,1,1,3,8000\r\n";
    const std::string h2 = "1/2 10:10:00.000  COMBAT_LOG_VERSION,21,ADVANCED_LOG_ENABLED,1\n";
    // Sixteen bytes with embedded NULs; the explicit length stops the string from ending at the
    // first NUL.
    const std::string garbage = std::string("\xff\xfe\x00\x01 junk \x80,\"\x00\"\n", 16);
    // In 'header seen only after the run opened', take prepends a header that is also a run line,
    // so H appears twice. In 'both open', the encounter start joins the Mythic+ run but the
    // encounter end does not, giving 5 lines to each of the outer runs.
    const std::vector<Case> cases = {
        {"complete mplus run", H + DMG + CS + DMG + DMG + CE + DMG, {{false, 4, H + CS + DMG + DMG + CE}}},
        {"no header: text starts at the start line", CS + DMG + CE, {{false, 3, CS + DMG + CE}}},
        {"second version line is an ordinary line", H + CS + h2 + CE, {{false, 3, H + CS + h2 + CE}}},
        {"header seen only after the run opened", CS + H + CE, {{false, 3, H + CS + H + CE}}},
        {"CRLF line ends pass through", crlf_h + crlf_s + crlf_e, {{false, 2, crlf_h + crlf_s + crlf_e}}},
        {"restart: only the second start completes", H + CS + DMG + CS + CE, {{false, 2, H + CS + CE}}},
        {"end without open run is ignored", H + CE + EE16 + DMG, {}},
        {"mplus end copied into an open encounter", H + ES16 + CE + EE16, {{true, 3, H + ES16 + CE + EE16}}},
        {"difficulty 8 boss inside mplus opens no encounter",
         H + CS + ES8 + DMG + EE8 + CE,
         {{false, 5, H + CS + ES8 + DMG + EE8 + CE}}},
        {"raid encounter", H + DMG + ES16 + DMG + EE16 + DMG, {{true, 3, H + ES16 + DMG + EE16}}},
        {"unfinished encounter dropped by a non-raid start", H + ES16 + DMG + ES8 + DMG + EE16, {}},
        {"unfinished encounter replaced by a raid start", H + ES16 + DMG + ES16 + EE16, {{true, 2, H + ES16 + EE16}}},
        {"both open: start lines and end lines",
         H + ES16 + DMG + CS + DMG + EE16 + DMG + ES16 + EE16 + CE,
         {{true, 5, H + ES16 + DMG + CS + DMG + EE16},
          {true, 2, H + ES16 + EE16},
          {false, 5, H + CS + DMG + DMG + ES16 + CE}}},
        {"empty and line-end-only lines are counted", H + CS + "\n" + "\r\n" + "\r\r\n" + CE,
         {{false, 5, H + CS + "\n\r\n\r\r\n" + CE}}},
        {"line without comma ending in the end marker", CS + "trailing CHALLENGE_MODE_END\n" + DMG,
         {{false, 2, CS + "trailing CHALLENGE_MODE_END\n"}}},
        {"markers are case-sensitive", CS + "1/2 10:00:00.000  challenge_mode_end,1,1,1,1\n" + CE,
         {{false, 3, CS + "1/2 10:00:00.000  challenge_mode_end,1,1,1,1\n" + CE}}},
        {"tab separator before the event name", "1/2 10:00:00.000\tCHALLENGE_MODE_START,x\n" + CE,
         {{false, 2, "1/2 10:00:00.000\tCHALLENGE_MODE_START,x\n" + CE}}},
        {"garbage and NUL bytes carried through", H + CS + garbage + CE, {{false, 3, H + CS + garbage + CE}}},
        {"several runs in one call, in end order",
         H + CS + ES16 + EE16 + CE + ES16 + EE16,
         {{true, 2, H + ES16 + EE16}, {false, 3, H + CS + ES16 + CE}, {true, 2, H + ES16 + EE16}}},
        {"last line without line feed is not handled", CS + DMG + CE.substr(0, CE.size() - 1), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_runs(carve_whole(c.log), c.want);
        std::vector<std::string> bytes;
        // One byte per call: nearly every line is finished from pending bytes, which exercises the
        // other path to handle_line.
        for (char ch : c.log) bytes.emplace_back(1, ch);
        expect_runs(carve_chunks(bytes), c.want);
    }
}

// The unfinished final line stays pending across an empty call and is handled when its line feed
// arrives alone.
TEST(Carver, FinalLineCompletedByALaterCall) {
    Carver c;
    EXPECT_TRUE(c.feed(CS + DMG + CE.substr(0, CE.size() - 1)).empty());
    EXPECT_TRUE(c.feed("").empty());
    const auto runs = c.feed("\n");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].lines, 3u);
    EXPECT_EQ(runs[0].text, CS + DMG + CE);
}

TEST(Carver, EncounterStartDifficulty) {
    // The difficulty is the third field after the first comma. Unicode white space is trimmed,
    // quotes are dropped, and one plus sign and leading zeros parse. -16 parses but is not listed.
    // A second sign, inner blanks, trailing text or a value beyond int64 fails, and so does an
    // invalid byte, which becomes U+FFFD, not white space.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"16", true},
        {"14", true},
        {"15", true},
        {"17", true},
        {" 16 ", true},
        {"\t16\xC2\xA0", true}, // no-break space is Unicode white space
        {"+16", true},
        {"016", true},
        {"\"16\"", true},
        {"8", false},
        {"13", false},
        {"18", false},
        {"16x", false},
        {"", false},
        {"-", false},
        {"+-16", false},
        {"1 6", false},
        {"-16", false},
        {"99999999999999999999", false},
        {"\xff" "16", false},
    };
    for (const auto& [difficulty, raid] : cases) {
        SCOPED_TRACE("difficulty [" + difficulty + "]");
        const std::string start = "1/2 11:00:00.000  ENCOUNTER_START,3130,\"Boss\"," + difficulty + ",20,2810\n";
        EXPECT_EQ(quellmir::carve::is_raid_encounter_start(start), raid);
        // Carving must agree: a raid start followed by EE16 yields one run.
        EXPECT_EQ(carve_whole(start + EE16).size(), raid ? 1u : 0u);
    }
    // Too few fields or no comma at all.
    EXPECT_FALSE(quellmir::carve::is_raid_encounter_start("1/2 11:00:00.000  ENCOUNTER_START,3130,\"Boss\"\n"));
    EXPECT_FALSE(quellmir::carve::is_raid_encounter_start("1/2 11:00:00.000  ENCOUNTER_START\n"));
    // A quoted comma keeps the difficulty in the third field.
    EXPECT_TRUE(quellmir::carve::is_raid_encounter_start("x  ENCOUNTER_START,1,\"Dimensius, the All\",14,5\n"));
}

TEST(Carver, AnySplitGivesTheSameRuns) {
    // A blank CRLF line opens the log, and junk sits before the header on one line. Its event name
    // is still COMBAT_LOG_VERSION, so the whole junk-prefixed line becomes the header. Three runs
    // complete: the raid encounter, a Mythic+ run, and a second one ended by the comma-less 'x
    // CHALLENGE_MODE_END' line.
    const std::string log = std::string("\r\n") + "partial junk no newline yet " + H + DMG + ES8 + ES16 + DMG + CS +
                            "1/2 10:00:00.000  COMBAT_LOG_VERSION,21\r\n" + "\r\n" + EE16 + DMG +
                            std::string("\x00\xff,\n", 4) + CE + CS + DMG + "x CHALLENGE_MODE_END\r\n" + DMG;
    const auto whole = carve_whole(log);
    ASSERT_EQ(whole.size(), 3u);

    std::vector<std::string> bytes;
    for (char ch : log) bytes.emplace_back(1, ch);
    EXPECT_TRUE(same_runs(carve_chunks(bytes), whole)) << "one byte at a time";

    // Every split point, including empty first and last pieces.
    for (std::size_t i = 0; i <= log.size(); ++i) {
        ASSERT_TRUE(same_runs(carve_chunks({log.substr(0, i), log.substr(i)}), whole)) << "split at " << i;
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> chunks;
        for (std::size_t pos = 0; pos < log.size();) {
            // Sizes start at 0, so empty pieces occur too.
            const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 40)(rng);
            chunks.push_back(log.substr(pos, n));
            pos += n;
        }
        ASSERT_TRUE(same_runs(carve_chunks(chunks), whole)) << "random round " << round;
    }
}

// A line longer than the limit is dropped whether it arrives whole, split, or never ends; the runs
// around it are kept, and nothing of it stays buffered.
TEST(Carver, OverlongLinesAreDroppedHoweverSplit) {
    // at_limit is exactly 100 bytes with its line feed and is kept; over is 101 and is dropped.
    // nul_tail never ends, so it must be dropped without being held.
    const std::size_t limit = 100;
    const std::string at_limit = std::string(limit - 1, 'x') + "\n";
    const std::string over = std::string(limit, 'y') + "\n";
    const std::string nul_tail(3 * limit, '\0'); // no line feed, ever
    struct LongCase {
        const char* name;
        std::string log;
        std::vector<Expected> want;
        std::uint64_t dropped;
    };
    // dropped counts each overlong line once, however many pieces it spans. The 100 spaces put
    // before CS make the start line overlong, so the later end finds nothing open.
    const std::vector<LongCase> cases = {
        {"a line at the limit is kept", H + CS + at_limit + CE, {{false, 3, H + CS + at_limit + CE}}, 0},
        {"a longer line inside a run is left out", H + CS + over + DMG + CE, {{false, 3, H + CS + DMG + CE}}, 1},
        {"an overlong start line opens nothing", H + std::string(limit, ' ') + CS + DMG + CE, {}, 1},
        {"runs after an overlong line", H + over + over + CS + CE, {{false, 2, H + CS + CE}}, 2},
        {"an endless NUL line", H + CS + CE + nul_tail, {{false, 2, H + CS + CE}}, 1},
        {"an endless line then its line feed", H + nul_tail + "\n" + CS + CE, {{false, 2, H + CS + CE}}, 1},
    };
    std::mt19937 rng(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::string>> splits = {{c.log}};
        std::vector<std::string> bytes;
        for (char ch : c.log) bytes.emplace_back(1, ch);
        splits.push_back(bytes);
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string> chunks;
            for (std::size_t pos = 0; pos < c.log.size();) {
                // Pieces of 1 to 300 bytes, so an overlong line arrives whole, split across
                // pieces, or mixed with other lines.
                const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 3 * limit)(rng);
                chunks.push_back(c.log.substr(pos, n));
                pos += n;
            }
            splits.push_back(chunks);
        }
        for (const auto& chunks : splits) {
            Carver carver(limit);
            std::vector<CarvedRun> runs;
            for (const auto& chunk : chunks) {
                for (auto& r : carver.feed(chunk)) runs.push_back(std::move(r));
                // Checked after every call, not only at the end.
                ASSERT_LE(carver.pending_bytes(), limit);
            }
            expect_runs(runs, c.want);
            EXPECT_EQ(carver.dropped_lines(), c.dropped) << chunks.size() << " pieces";
        }
    }
}

// Runs of many megabytes, with both kinds open at once, carved whole and in uneven chunks.
TEST(Carver, LargeRunsKeepEveryLine) {
    // Whole DMG lines just past 9 MiB, so filler_lines is exact and each run far exceeds
    // MAX_LINE_BYTES while no single line does.
    std::string filler;
    while (filler.size() < (std::size_t{9} << 20)) filler += DMG;
    const std::uint64_t filler_lines = filler.size() / DMG.size();
    const std::string log = H + CS + filler + ES16 + filler + EE16 + filler + CE + DMG;
    // The Mythic+ run holds CS, three fillers, ES16 and CE but not EE16, which closes the
    // encounter: 3 * filler_lines + 3.
    const std::vector<Expected> want = {
        {true, filler_lines + 2, H + ES16 + filler + EE16},
        {false, 3 * filler_lines + 3, H + CS + filler + ES16 + filler + filler + CE},
    };
    // Compared without EXPECT_EQ on the texts: a diff of megabytes would take forever to print.
    const auto check = [&](const std::vector<CarvedRun>& got) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].is_encounter, want[i].is_encounter) << "run " << i;
            EXPECT_EQ(got[i].lines, want[i].lines) << "run " << i;
            EXPECT_TRUE(got[i].text.view() == want[i].text) << "run " << i << " text differs";
        }
    };
    check(carve_whole(log));
    // One chunk size just over 1 MiB and one under 64 KiB, so lines are cut across calls.
    for (const std::size_t chunk : {std::size_t{(1 << 20) + 7}, std::size_t{65521}}) {
        SCOPED_TRACE(chunk);
        std::vector<std::string> chunks;
        for (std::size_t pos = 0; pos < log.size(); pos += chunk) chunks.push_back(log.substr(pos, chunk));
        check(carve_chunks(chunks));
    }
}

TEST(Carver, EventName) {
    // Trailing CR and LF in any order are ignored. Without a comma the last word is the name, a
    // blank just before the comma gives an empty name, and only the first comma counts.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1/2 10:00:00.000  SPELL_DAMAGE,a,b\n", "SPELL_DAMAGE"},
        {"1/2 10:00:00.000\tSPELL_DAMAGE,a\r\n", "SPELL_DAMAGE"},
        {"SPELL_DAMAGE,a b,c\n", "SPELL_DAMAGE"},
        {"one two three\r\n\n\r", "three"},
        {"no_blank_no_comma", "no_blank_no_comma"},
        {"1/2 10:00:00.000  ,x\n", ""},
        {"\r\n", ""},
        {"", ""},
        {"a b, c CHALLENGE_MODE_END\n", "b"},
    };
    for (const auto& [line, name] : cases) EXPECT_EQ(event_name(line), name) << "[" << line << "]";
}

TEST(Carver, SplitFields) {
    using V = std::vector<std::string>;
    // Four quotes around q toggle quoting on and off twice, leaving only q; CR and LF vanish
    // anywhere; an unclosed quote keeps its comma.
    const std::vector<std::pair<std::string, V>> cases = {
        {"", V{""}},
        {"a,b,,c", V{"a", "b", "", "c"}},
        {"a,", V{"a", ""}},
        {"\"x, y\",2", V{"x, y", "2"}},
        {"\"\"\"q\"", V{"q"}},
        {"a\r\n,b\n", V{"a", "b"}},
        {"\"open, never closed", V{"open, never closed"}},
    };
    for (const auto& [text, fields] : cases) EXPECT_EQ(split_fields(text), fields) << "[" << text << "]";
}

TEST(Carver, EnsureTrailingNewline) {
    // Only a final LF is looked for, so a lone CR still gets one appended.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "\n"}, {"a", "a\n"}, {"a\n", "a\n"}, {"a\r", "a\r\n"}};
    for (auto [in, out] : cases) {
        quellmir::carve::ensure_trailing_newline(in);
        EXPECT_EQ(in, out);
    }
}

namespace {

// The carving rules applied line by line, with no bulk copying: the model the carver must match.
std::vector<CarvedRun> carve_line_by_line(const std::string& log) {
    // The header is prepended at each end, which matches take because the header is set only once.
    // The model has no line limit, and the logs it checks never reach one.
    std::vector<CarvedRun> out;
    std::string header, mplus, encounter;
    std::uint64_t mplus_lines = 0, encounter_lines = 0;
    bool in_mplus = false, in_encounter = false;
    std::size_t pos = 0;
    for (std::size_t lf; (lf = log.find('\n', pos)) != std::string::npos; pos = lf + 1) {
        const std::string line = log.substr(pos, lf + 1 - pos);
        const std::string_view name = event_name(line);
        if (name == "COMBAT_LOG_VERSION" && header.empty()) header = line;
        // As in handle_line, an encounter start resets the encounter slot either way and then
        // reaches the Mythic+ slot as an ordinary line.
        if (name == "ENCOUNTER_START") {
            in_encounter = quellmir::carve::is_raid_encounter_start(line);
            encounter = in_encounter ? line : "";
            encounter_lines = in_encounter ? 1 : 0;
        } else {
            if (in_encounter) {
                encounter += line;
                ++encounter_lines;
                if (name == "ENCOUNTER_END") {
                    out.push_back({quellmir::carve::Bytes(header + encounter), encounter_lines, true});
                    in_encounter = false;
                    encounter.clear();
                    // Keeps the encounter end out of the Mythic+ run.
                    continue;
                }
            }
            if (name == "CHALLENGE_MODE_START") {
                in_mplus = true;
                mplus = line;
                mplus_lines = 1;
                continue;
            }
        }
        if (in_mplus) {
            mplus += line;
            ++mplus_lines;
            if (name == "CHALLENGE_MODE_END") {
                out.push_back({quellmir::carve::Bytes(header + mplus), mplus_lines, false});
                in_mplus = false;
                mplus.clear();
            }
        }
    }
    return out;
}

} // namespace

// Long random logs, with the marker texts also inside names and quoted fields, on either side of
// 64-byte boundaries and across chunk ends: the bulk path must give what line-by-line carving gives.
TEST(Carver, BulkCopyMatchesLineByLine) {
    // The pieces put marker text inside quoted fields and names and add comma-less lines ending in
    // a marker. They also include texts that stop the scan but name no marker, such as '
    // CHALLENGE_MODE_', a truncated version name, and near misses like CHALLENGE_MODEL or
    // ENCOUNTERS.
    const std::vector<std::string> pieces = {
        H, CS, CE, ES8, EE8, ES16, EE16, DMG, DMG, DMG, DMG, DMG, DMG,
        "1/2 10:00:03.000  SPELL_CAST_SUCCESS,Player-1,\"ENCOUNTER_END\",0x511,0x0\n",
        "1/2 10:00:03.000  UNIT_DIED,\"CHALLENGE_MODE_START, not a start\",0x0\n",
        "1/2 10:00:03.000  SPELL_AURA_APPLIED,x COMBAT_LOG_VERSION,1\r\n",
        "x CHALLENGE_MODE_END\n", "ENCOUNTER_END\n", "  CHALLENGE_MODE_\n", "COMBAT_LOG_VERSIO\n",
        "ENCOUNTER_START,3130,\"Boss\",15,20,2810\n", "\r\n", "\n",
        "1/2 10:00:04.000  ENCHANT_APPLIED,Player-1,\"COMBATANT\",0x0,CHALLENGE_MODEL,ENCOUNTERS\n",
    };
    std::mt19937 rng(11);
    std::size_t runs = 0;
    for (int round = 0; round < 40; ++round) {
        std::string log;
        while (log.size() < 20000) {
            // padding shifts the next line against the 64-byte blocks of the scan
            if (rng() % 3 == 0) log += "pad" + std::string(rng() % 70, 'E') + "\n";
            log += pieces[rng() % pieces.size()];
        }
        const auto want = carve_line_by_line(log);
        runs += want.size();
        ASSERT_TRUE(same_runs(carve_whole(log), want)) << "round " << round << " whole";
        std::vector<std::string> chunks;
        for (std::size_t pos = 0; pos < log.size();) {
            // Chunks of 0 to 300 bytes put line ends and marker texts across calls.
            const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 300)(rng);
            chunks.push_back(log.substr(pos, n));
            pos += n;
        }
        ASSERT_TRUE(same_runs(carve_chunks(chunks), want)) << "round " << round << " chunked";
    }
    // Checks the generator: a mix yielding few runs would make the comparisons weak.
    EXPECT_GT(runs, 200u) << "the logs should hold runs of both kinds";
}

// A run larger than the stretch faulted in ahead and past the first mapping, with an encounter open
// inside it, gives the same runs whether helper threads fault its pages in, the writer does, or
// asking the kernel fails and only the writes fault them.
TEST(Carver, RunsAreTheSameHoweverPagesComeIn) {
    // Each filler stretch is just past 24 MiB. After each mode the test waits for helpers to go
    // idle and resets the hooks, so later tests run in the default mode.
    std::string filler;
    while (filler.size() < (std::size_t{24} << 20)) filler += DMG;
    const std::uint64_t filler_lines = filler.size() / DMG.size();
    const std::string log = H + CS + filler + ES16 + filler + EE16 + filler + CE + DMG;
    const std::string encounter = H + ES16 + filler + EE16;
    const std::string mplus = H + CS + filler + ES16 + filler + filler + CE;
    struct Mode {
        const char* name;
        bool helpers_fail, populate_fails;
    };
    for (const Mode& m : {Mode{"helpers", false, false}, Mode{"no helpers", true, false},
                          Mode{"populate fails", false, true}}) {
        SCOPED_TRACE(m.name);
        quellmir::carve::testing::fail_helpers(m.helpers_fail);
        quellmir::carve::testing::fail_populate(m.populate_fails);
        std::vector<std::string> chunks;
        for (std::size_t pos = 0; pos < log.size(); pos += (1 << 20) + 7) chunks.push_back(log.substr(pos, (1 << 20) + 7));
        const auto got = carve_chunks(chunks);
        quellmir::carve::testing::wait_helpers_idle();
        quellmir::carve::testing::fail_helpers(false);
        quellmir::carve::testing::fail_populate(false);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_TRUE(got[0].is_encounter);
        EXPECT_EQ(got[0].lines, filler_lines + 2);
        EXPECT_TRUE(got[0].text.view() == encounter) << "encounter text differs";
        EXPECT_FALSE(got[1].is_encounter);
        EXPECT_EQ(got[1].lines, 3 * filler_lines + 3);
        EXPECT_TRUE(got[1].text.view() == mplus) << "run text differs";
    }
}
