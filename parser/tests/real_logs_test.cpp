/*
 * Runs the parser over real combat logs from the test data directory and skips when that directory
 * is absent. The first test walks every log file and counts error, header and advanced-format
 * records in each. The second test splits version-20 gzip logs into lines itself and pairs the
 * n-th non-empty line with the n-th record. It then checks parsed damage, heal and spec ids
 * against fields cut straight from the text. The two helpers in the anonymous namespace serve only
 * the second test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "test_util.hpp"

namespace fs = std::filesystem;

namespace {
std::string read_log(const std::filesystem::path& p) { return qp::test::read_log(p.string()); }

// The k-th comma-separated field counted from the end of a line (k = 1 is the last).
std::string_view field_from_end(std::string_view line, size_t k) {
    size_t end = line.size();
    // Each pass moves end back to the previous comma, so after k - 1 passes end sits on the comma
    // that closes the wanted field; for "a,b,c" with k = 2, end becomes 3, comma becomes 1 and the
    // field is "b".
    for (size_t n = 1; n < k; ++n) {
        end = line.rfind(',', end - 1);
        // Too few commas give an empty view, which strtoll later reads as 0.
        if (end == std::string_view::npos || end == 0) return {};
    }
    const size_t comma = line.rfind(',', end - 1);
    if (comma == std::string_view::npos) return {};
    return line.substr(comma + 1, end - comma - 1);
}

int64_t side_int(const qp::ParsedLog& l, size_t record, std::string_view name) {
    // Only this record's slice of the side columns is searched; a missing name, or a value whose
    // kind is not 1, gives -1.
    for (uint32_t k = l.side_offsets[record]; k < l.side_offsets[record + 1]; ++k)
        if (l.intern_text(l.side_name_id(k)) == name) return l.side_kind[k] == 1 ? l.side_int(k) : -1;
    return -1;
}
}  // namespace

// Real game output: every non-empty line gives a record, none of them an error, and the
// headers are where the logs have them.
TEST(RealLogs, ParseWithoutErrorRecords) {
    const fs::path root = QUELLMIR_TESTDATA_REAL;
    if (!fs::exists(root)) GTEST_SKIP() << "real logs not found at " << root;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path p = entry.path();
        const std::string name = p.filename().string();
        // Keeps combat logs, encounter files and .txt files, but drops license and readme files
        // lying among them.
        if (!(name.starts_with("WoWCombatLog") || name.starts_with("enc-") || p.extension() == ".txt") ||
            name.starts_with("LICENSE") || name == "README.md")
            continue;
#ifndef PARSER_HAVE_ZLIB
        if (p.extension() == ".gz") continue;
#endif
        const std::string text = read_log(p);
        ASSERT_FALSE(text.empty()) << p;
        const qp::ParsedLog& l = qp::test::parse_text(text);
        size_t errors = 0, headers = 0, advanced = 0;
        for (size_t i = 0; i < l.record_count(); ++i) {
            // Kind 0 is counted as an error record and kind 2 as a header; format 2 marks a line
            // read with its advanced block.
            errors += l.record_kind[i] == 0;
            headers += l.record_kind[i] == 2;
            advanced += l.format[i] == 2;
        }
        EXPECT_EQ(errors, 0u) << p;
        EXPECT_GT(advanced, 0u) << p;
        // The halls-of-infusion log carries two headers, while enc- files carry none.
        if (name.find("halls-of-infusion") != std::string::npos) {
            EXPECT_EQ(headers, 2u) << p;
        }
        if (name.starts_with("enc-")) {
            EXPECT_EQ(headers, 0u) << p;
        }
        ++files;
    }
    EXPECT_GT(files, 10u);
}

// Version-20 logs: every spell hit and heal is read with its advanced block, so the amounts add up
// to what the text holds (damage: the tenth field from the end, heal: the fourth), and every
// combatant line gives the spec id that stands right before its talent list.
TEST(RealLogs, OlderVersionAmountsAndSpecsMatchTheText) {
    const fs::path dir = fs::path(QUELLMIR_TESTDATA_REAL) / "mplus-df-10.1";
    if (!fs::exists(dir)) GTEST_SKIP() << "real logs not found at " << dir;
#ifndef PARSER_HAVE_ZLIB
    // GTEST_SKIP returns from the test, so nothing below runs without zlib.
    GTEST_SKIP() << "built without zlib: the version-20 logs are gzip files";
#endif
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path p = entry.path();
        if (p.extension() != ".gz") continue;
        const std::string text = read_log(p);
        ASSERT_FALSE(text.empty()) << p;
        const qp::ParsedLog& l = qp::test::parse_text(text);
        int64_t text_damage = 0, parsed_damage = 0, text_heal = 0, parsed_heal = 0;
        size_t damage_lines = 0, unread = 0, combatants = 0, record = 0;
        // LF ends a line, trailing CRs are dropped and empty lines produce no record, so r stays
        // the index of this line's record.
        for (size_t start = 0; start < text.size();) {
            size_t lf = text.find('\n', start);
            if (lf == std::string::npos) lf = text.size();
            std::string_view line(text.data() + start, lf - start);
            start = lf + 1;
            while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty()) continue;
            ASSERT_LT(record, l.record_count()) << p;
            const size_t r = record++;
            // The event name follows the two spaces after the timestamp and runs to the first
            // comma.
            const size_t at = line.find("  ");
            if (at == std::string_view::npos) continue;
            const std::string_view event = line.substr(at + 2, line.find(',', at) - at - 2);
            if (event == "SPELL_DAMAGE") {
                ++damage_lines;
                unread += l.format[r] != 2;
                text_damage += std::strtoll(std::string(field_from_end(line, 10)).c_str(), nullptr, 10);
                // The amount column holds doubles, so it is cast before being summed against the
                // integer text values.
                parsed_damage += static_cast<int64_t>(l.amount[r]);
            } else if (event == "SPELL_HEAL") {
                unread += l.format[r] != 2;
                text_heal += std::strtoll(std::string(field_from_end(line, 4)).c_str(), nullptr, 10);
                parsed_heal += static_cast<int64_t>(l.amount[r]);
            } else if (event == "COMBATANT_INFO") {
                ++combatants;
                // The spec id is the last field before ",[", where the talent list opens.
                const std::string_view before = line.substr(0, line.find(",["));
                const int64_t spec = std::strtoll(std::string(before.substr(before.rfind(',') + 1)).c_str(), nullptr, 10);
                EXPECT_EQ(side_int(l, r, "specId"), spec) << p << " line " << r + 1;
            }
        }
        // Equality shows that every record was matched by a line, with none left over.
        EXPECT_EQ(record, l.record_count()) << p;
        EXPECT_GT(damage_lines, 0u) << p;
        EXPECT_EQ(unread, 0u) << p << ": damage or heal lines read without their block";
        EXPECT_NE(parsed_damage, 0) << p;
        EXPECT_EQ(parsed_damage, text_damage) << p;
        EXPECT_EQ(parsed_heal, text_heal) << p;
        EXPECT_GT(combatants, 0u) << p;
        ++files;
    }
    // The directory is expected to hold exactly six gzip logs.
    EXPECT_EQ(files, 6u);
}
