/*
 * Checks the combat-log helpers in run_summary, each test driven by a table of cases.
 * split_log_fields splits a line into fields and find_marker_line picks the first line that holds
 * a marker. summarize_run reads a RunSummary from Mythic+ start and end lines, or from raid
 * encounter lines. run_carved_payload turns a carved run and its summary into JSON. Together the
 * cases pin down trimming, quoting, empty fields, short lines and numbers that fail to parse.
 */
#include <gtest/gtest.h>

#include "watch/run_summary.hpp"
#include "watch/watch_state.hpp"

using namespace quellmir::watch;
using V = std::vector<std::string>;

// The timestamp before a double space or tab is dropped and a trailing "\r" goes. Quotes are
// removed, and commas inside them are kept. Brackets get no special handling, so "[9,134]" becomes
// "[9" and "134]". Empty fields are kept, and a line without any comma yields no fields at all.
TEST(Summary, SplitLogFields) {
    const std::vector<std::pair<std::string, V>> cases = {
        {"5/9 22:07:05.000  CHALLENGE_MODE_START,\"Uldaman\",2451,403,10,[9,134]\r",
         V{"CHALLENGE_MODE_START", "Uldaman", "2451", "403", "10", "[9", "134]"}},
        {"5/9 22:07:05.000\tX,\"a, b\",c", V{"X", "a, b", "c"}},
        {"ENCOUNTER_END,1,,3", V{"ENCOUNTER_END", "1", "", "3"}},
        {"5/9 22:07:05.000  ,a", V{"", "a"}},
        {"no comma at all", V{}},
        {"", V{}},
    };
    // The line is printed in brackets so that a trailing "\r" or an empty input shows in the
    // failure message.
    for (const auto& [line, fields] : cases) EXPECT_EQ(split_log_fields(line), fields) << "[" << line << "]";
}

TEST(Summary, FindMarkerLine) {
    const std::string text = "head\nfirst CHALLENGE_MODE_END,1\r\nsecond CHALLENGE_MODE_END,2\n";
    // The first of two matching lines wins, and it keeps its "\r" but loses its "\n".
    EXPECT_EQ(find_marker_line(text, "CHALLENGE_MODE_END"), "first CHALLENGE_MODE_END,1\r");
    EXPECT_EQ(find_marker_line(text, "head"), "head");
    // With no line feed anywhere, the whole text is the line.
    EXPECT_EQ(find_marker_line("no line feed MARK here", "MARK"), "no line feed MARK here");
    EXPECT_EQ(find_marker_line(text, "ENCOUNTER_END"), std::nullopt);
    // Empty text has no line to match, so nothing comes back.
    EXPECT_EQ(find_marker_line("", "X"), std::nullopt);
    // Invalid bytes come back replaced, so the text is always valid UTF-8.
    EXPECT_EQ(find_marker_line("a\xff MARK\n", "MARK"), "a\xEF\xBF\xBD MARK");
}

// The marker at every offset of a long text, after decoys that share its first and last byte:
// the first occurrence is found wherever it lies, including the last bytes of the text.
TEST(Summary, FindMarkerLineAtEveryOffset) {
    const std::string marker = "CHALLENGE_MODE_END";
    // Each decoy agrees with the marker in its first byte and nearly everywhere else. The last
    // decoy runs straight into the real marker, so a search that skips past a failed partial match
    // would miss it.
    const std::string decoy = "CHALLENGE_MODE_ENd CHALLENGE_MODE_xxD CHALLENGE_MODE_EN";
    // pad moves the marker through offsets 0 to 79 of its line, and tail varies what follows that
    // line: nothing, one byte or forty.
    for (std::size_t pad = 0; pad < 80; ++pad) {
        for (const std::size_t tail : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
            const std::string line = std::string(pad, 'x') + decoy + marker + ",2451,1";
            // With tail 0 the text ends on the line's own "\n".
            const std::string text = "head\n" + line + "\n" + std::string(tail, 'y') + (tail ? "\n" : "");
            ASSERT_EQ(find_marker_line(text, marker), line) << "pad " << pad << " tail " << tail;
            // Cut right after the marker: the match ends on the text's last byte.
            const std::string cut = text.substr(0, text.find(marker) + marker.size());
            // substr(5) drops "head\n", which is five bytes, leaving the line up to and including
            // the marker.
            ASSERT_EQ(find_marker_line(cut, marker), cut.substr(5)) << "pad " << pad;
            // One byte short, only a partial marker is left, so no line matches.
            ASSERT_EQ(find_marker_line(cut.substr(0, cut.size() - 1), marker), std::nullopt) << "pad " << pad;
        }
    }
}

// Expected fields, in order: dungeon, level, boss_name, success, duration_ms. In "complete", the
// level 10 is the fifth start field, success is the end line's second field "1", and the duration
// 1800000 is its fourth field. Numbers are trimmed, and "+12" reads as 12. "1x" and "ten" give
// nothing, any success other than "1" is false, and the dungeon name is never trimmed.
TEST(Summary, MythicPlus) {
    struct Case {
        const char* name;
        std::string start, end;
        RunSummary want;
    };
    const std::string s = "5/9 22:07:05.000  CHALLENGE_MODE_START,";
    const std::string e = "5/9 22:37:05.000  CHALLENGE_MODE_END,";
    const std::vector<Case> cases = {
        {"complete", s + "\"Uldaman\",2451,403,10,[9]", e + "2451,1,10,1800000,212.5",
         {"Uldaman", 10, std::nullopt, true, 1800000}},
        {"quoted name with comma", s + "\"Dawn of the Infinite: Galakrond's Fall, Lower\",2579,463,+12,[]",
         e + "2579,0,12,2000", {"Dawn of the Infinite: Galakrond's Fall, Lower", 12, std::nullopt, false, 2000}},
        {"end with three fields: success only", s + "\"X\",1,2,3", e + "1,1", {"X", 3, std::nullopt, true, std::nullopt}},
        {"end with four fields", s + "\"X\",1,2,3", e + "1, 1 ,3", {"X", 3, std::nullopt, true, std::nullopt}},
        {"success other than 1 is false", s + "\"X\",1,2,3", e + "1,true,3, 42 ", {"X", 3, std::nullopt, false, 42}},
        {"empty name, bad level", s + "\"\",1,2,ten", e + "1,1,1,1x", {std::nullopt, std::nullopt, std::nullopt, true, std::nullopt}},
        {"name kept untrimmed", s + " A ,1,2,3", e + "1,1,1,5", {" A ", 3, std::nullopt, true, 5}},
        {"too few start fields", s + "\"X\",1", e + "1", {"X", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A filler line and CRLF endings sit between start and end. false selects the Mythic+
        // reading.
        const auto got = summarize_run(c.start + "\r\nfiller\r\n" + c.end + "\r\n", false);
        EXPECT_EQ(got.dungeon, c.want.dungeon);
        EXPECT_EQ(got.level, c.want.level);
        // A Mythic+ run never carries a boss name.
        EXPECT_EQ(got.boss_name, std::nullopt);
        EXPECT_EQ(got.success, c.want.success);
        EXPECT_EQ(got.duration_ms, c.want.duration_ms);
    }
}

// The boss comes from ENCOUNTER_START's third field even when ENCOUNTER_END names another ("D").
// Success is END's sixth field: in "kill", the fields ENCOUNTER_END,3135,"D",14,23,1 give 1, so
// true. An END with five fields, or no END at all, leaves success empty.
TEST(Summary, RaidEncounter) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> boss;
        std::optional<bool> success;
    };
    const std::vector<Case> cases = {
        {"kill", "x  ENCOUNTER_START,3135,\"Dimensius, the All-Devouring\",14,23,2810\nx  ENCOUNTER_END,3135,\"D\",14,23,1,21012\n",
         "Dimensius, the All-Devouring", true},
        {"wipe", "x  ENCOUNTER_START,1,\"B\",14,5\nx  ENCOUNTER_END,1,\"B\",14,5,0,9\n", "B", false},
        {"empty boss, short end line", "x  ENCOUNTER_START,1,\"\",14\nx  ENCOUNTER_END,1,\"B\",14,5\n", std::nullopt,
         std::nullopt},
        {"no end line", "x  ENCOUNTER_START,1,\"B\",14\n", "B", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // true selects the encounter reading, so the Mythic+ fields must stay empty.
        const auto got = summarize_run(c.text, true);
        EXPECT_EQ(got.boss_name, c.boss);
        EXPECT_EQ(got.success, c.success);
        EXPECT_EQ(got.dungeon, std::nullopt);
        EXPECT_EQ(got.level, std::nullopt);
        EXPECT_EQ(got.duration_ms, std::nullopt);
    }
}

// The dump must list its keys in this fixed order, with null for every empty optional. CarvedRun's
// second value, 7, appears as "lines".
TEST(Summary, PayloadKeysInOrder) {
    quellmir::carve::CarvedRun run{quellmir::carve::Bytes("text"), 7, false};
    const auto p = run_carved_payload(3, "WoWCombatLog.txt", run, true, RunSummary{"D", 10, std::nullopt, true, 5});
    EXPECT_EQ(p.dump(), R"({"id":3,"fileName":"WoWCombatLog.txt","lines":7,"kind":"mplus","backfill":true,)"
                        R"("dungeon":"D","level":10,"bossName":null,"success":true,"durationMs":5})");
    // Only is_encounter changes the kind string, here to "raid-encounter". An empty RunSummary
    // gives null for all five summary keys.
    run.is_encounter = true;
    const auto r = run_carved_payload(4, "f.txt", run, false, RunSummary{});
    EXPECT_EQ(r.dump(), R"({"id":4,"fileName":"f.txt","lines":7,"kind":"raid-encounter","backfill":false,)"
                        R"("dungeon":null,"level":null,"bossName":null,"success":null,"durationMs":null})");
}
