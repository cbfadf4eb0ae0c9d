// A log read in pieces gives the very columns of the same log read whole, wherever the pieces are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core.hpp"
#include "test_util.hpp"
#include "wow/line/line.hpp"

namespace fs = std::filesystem;

namespace {
struct Column {
    const char* name;
    std::string bytes;
};

template <class T>
Column column(const char* name, const qp::Vec<T>& v) {
    return {name, std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T))};
}

// Every array the module hands out, as bytes.
std::vector<Column> columns_of(const qp::ParsedLog& l) {
    return {column("ts", l.ts),
            column("event_type", l.event_type),
            column("record_kind", l.record_kind),
            column("format", l.format),
            column("source_guid", l.source_guid),
            column("source_name", l.source_name),
            column("source_flags", l.source_flags),
            column("source_raid", l.source_raid),
            column("target_guid", l.target_guid),
            column("target_name", l.target_name),
            column("target_flags", l.target_flags),
            column("target_raid", l.target_raid),
            column("spell_id", l.spell_id),
            column("spell_name", l.spell_name),
            column("spell_school", l.spell_school),
            column("amount", l.amount),
            column("side_offsets", l.side_offsets),
            column("side_field", l.side_field),
            column("side_kind", l.side_kind),
            column("side_value", l.side_value),
            column("side_float", l.side_float),
            column("side_wide", l.side_wide),
            column("side_wide_at", l.side_wide_at),
            column("record_wide", l.record_wide),
            column("record_wide_at", l.record_wide_at),
            column("side_other_name", l.side_other_name),
            column("side_other_at", l.side_other_at),
            column("field_names", l.field_names),
            column("intern_bytes", l.intern_bytes),
            column("intern_offsets", l.intern_offsets),
            column("actor_guid", l.actor_guid),
            column("actor_name", l.actor_name),
            column("spell_ids", l.spell_ids),
            column("spell_names", l.spell_names)};
}

std::vector<Column> whole(std::string_view text) {
    qp::core::parse(text.data(), text.size());
    return columns_of(*qp::core::current().value);
}

// Each piece is copied into one reused block first, as the module's caller does, so a piece read after its
// call would read the next one's bytes.
std::vector<Column> in_pieces(std::string_view text, size_t piece, size_t announced) {
    std::vector<char> window(piece);
    qp::core::begin(announced);
    for (size_t at = 0; at < text.size(); at += piece) {
        const size_t n = std::min(piece, text.size() - at);
        std::copy_n(text.data() + at, n, window.data());
        std::fill(window.begin() + static_cast<ptrdiff_t>(n), window.end(), '\n');
        qp::core::feed(window.data(), n);
    }
    qp::core::end();
    return columns_of(*qp::core::current().value);
}

// The first column that differs, and where, or "" when all are equal.
std::string first_difference(const std::vector<Column>& a, const std::vector<Column>& b) {
    for (size_t c = 0; c < a.size(); ++c) {
        if (a[c].bytes == b[c].bytes) continue;
        const auto at = std::mismatch(a[c].bytes.begin(), a[c].bytes.end(), b[c].bytes.begin(), b[c].bytes.end());
        return std::string(a[c].name) + " differs at byte " + std::to_string(at.first - a[c].bytes.begin()) + " (sizes " +
               std::to_string(a[c].bytes.size()) + ", " + std::to_string(b[c].bytes.size()) + ")";
    }
    return "";
}

bool is_log(const fs::path& p) {
    const std::string name = p.filename().string();
    if (name.starts_with("LICENSE") || name == "README.md") return false;
#ifndef PARSER_HAVE_ZLIB
    if (p.extension() == ".gz") return false;
#endif
    return name.starts_with("WoWCombatLog") || name.starts_with("enc-") || p.extension() == ".txt";
}
}  // namespace

// Line ends of every kind, a line longer than several pieces, multi-byte names, a version change part way,
// a broken quote and a last line without its LF: every piece size up to past the longest line.
TEST(Pieces, EveryCutOfASmallLogGivesTheWholeLogsColumns) {
    const std::string long_name(300, 'x');
    const std::string text =
        "5/9/2023 17:26:19.123  COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,10.1.0,PROJECT_ID,1\r\n"
        "5/9/2023 17:26:19.200  SPELL_AURA_APPLIED,Player-1,\"Zoë-Kel'Thuzad\",0x511,0x0,Player-1,\"Zoë-Kel'Thuzad\",0x511,0x0,"
        "774,\"Rejuvenation\",0x8,BUFF\n"
        "\n\r\n\r"
        "5/9/2023 17:26:19.250  SPELL_CAST_SUCCESS,Player-2,\"Ærîn-" + long_name + "\",0x512,0x0,0000000000000000,nil,"
        "0x80000000,0x80000000,8921,\"月火术\",0x40\r\r\n"
        "12/6/2025 21:30:36.406-5  COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1\n"
        "not a line of a log\n"
        "SPELL_DRAIN,Player-1,\"Ann\",0x100000511,junk,Player-1,\"Ann\",-1,0x80000000,1,\"Bolt\",0x80000000,5,0,1,100\n"
        "5/9/2023 17:26:20.000  SPELL_CAST_START,Player-1,\"broken,0x511\n"
        "UNIT_DIED,0000000000000000,nil,0x80000000,0x80000000,Creature-0-1-2-3-4-5,\"Ännä\",0x10a48,0x0\r";
    const std::vector<Column> expected = whole(text);
    ASSERT_GT(qp::core::current().value->record_count(), 6u);
    for (size_t piece = 1; piece <= 420; ++piece) {
        // announced too small, exactly, and far too large: the size only sizes the store
        for (const size_t announced : {size_t{0}, text.size(), text.size() * 1000}) {
            const std::string diff = first_difference(expected, in_pieces(text, piece, announced));
            ASSERT_EQ(diff, "") << "pieces of " << piece << " bytes, " << announced << " announced";
        }
    }
}

TEST(Pieces, EmptyAndBlankLogs) {
    for (const std::string text : {"", "\n", "\r\n\r\n", "\r"}) {
        const std::vector<Column> expected = whole(text);
        EXPECT_EQ(first_difference(expected, in_pieces(text, 1, text.size())), "") << testing::PrintToString(text);
        qp::core::begin(100);
        EXPECT_EQ(qp::core::end(), 0u);
    }
}

// A parse in pieces left unfinished is dropped by the next one, whichever road that takes.
TEST(Pieces, AnUnfinishedParseIsDroppedByTheNext) {
    const std::string text = "5/9/2023 17:26:19.200  UNIT_DIED,0000000000000000,nil,0x80000000,0x80000000,Creature-0-1,\"A\",0x10a48,0x0\n";
    qp::core::begin(1000);
    qp::core::feed("5/9/2023 17:26:19.200  SPELL_CAST_START,Play", 44);
    const std::vector<Column> expected = whole(text);
    qp::core::begin(1000);
    qp::core::feed("5/9/2023 17:26:19.200  SPELL_CAST_START,Play", 44);
    EXPECT_EQ(first_difference(expected, in_pieces(text, 7, text.size())), "");
}

// Every real log, cut into pieces of odd sizes: some cut inside lines, some inside UTF-8 sequences.
TEST(Pieces, RealLogsInPiecesGiveTheWholeLogsColumns) {
    const fs::path root = QUELLMIR_TESTDATA_REAL;
    if (!fs::exists(root)) GTEST_SKIP() << "real logs not found at " << root;
    std::vector<fs::path> logs;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && is_log(entry.path())) logs.push_back(entry.path());
    std::sort(logs.begin(), logs.end());
    const size_t small_pieces[] = {1, 13};
    const size_t large_pieces[] = {4099, 65537, 999983, 8388617};
    size_t files = 0, cuts_in_utf8 = 0, cuts_in_lines = 0;
    for (const fs::path& p : logs) {
        const std::string text = qp::test::read_log(p.string());
        ASSERT_FALSE(text.empty()) << p;
        const std::vector<Column> expected = whole(text);
        std::vector<size_t> pieces;
        if (text.size() < 1000000) pieces.assign(std::begin(small_pieces), std::end(small_pieces));
        else pieces.push_back(large_pieces[files % std::size(large_pieces)]);
        for (const size_t piece : pieces) {
            for (size_t at = piece; at < text.size(); at += piece) {
                cuts_in_utf8 += (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
                cuts_in_lines += text[at - 1] != '\n';
            }
            EXPECT_EQ(first_difference(expected, in_pieces(text, piece, text.size())), "") << p << " in pieces of " << piece;
        }
        ++files;
    }
    EXPECT_GT(files, 10u);
    EXPECT_GT(cuts_in_utf8, 0u);
    EXPECT_GT(cuts_in_lines, 100u);
}

// A line past the limit is one error record with its start, read whole or in pieces cut anywhere, and a read in
// pieces never holds more of it than the limit; the lines around it read as usual.
TEST(Pieces, AnOverlongLineIsOneErrorRecordWhereverThePiecesAreCut) {
    const size_t limit = qp::kMaxLineBytes;
    const std::string header = "5/9/2023 17:26:19.123  COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1\n";
    const std::string event = "5/9/2023 17:26:19.200  UNIT_DIED,0000000000000000,nil,0x80000000,0x80000000,Creature-0-1,\"A\",0x10a48,0x0\n";
    const std::string text = header + std::string(limit + 1, 'x') + "\r\n" + event +
                             std::string(limit, 'y') + "\n" +              // at the limit: read as a line
                             std::string(limit - 1, 'z') + "\r\r\n" +      // over it only with its CRs
                             std::string(limit + 9, '\r') + "\n" +        // CRs alone: an empty line, however long
                             event + std::string(3 * limit, '\0');         // the end, without a line end
    const std::vector<qp::test::Rec> recs = qp::test::records(text);
    ASSERT_EQ(recs.size(), 7u);
    std::vector<std::string> errors;
    for (const auto& r : recs)
        if (r.kind == qp::RecordKind::Error) errors.push_back(r.side("error")->text);
    EXPECT_EQ(errors, (std::vector<std::string>{"Line too long", std::string(qp::kNoMatch), "Line too long", "Line too long"}));
    EXPECT_EQ(recs[1].side("rawLine")->text, std::string(qp::kOverlongExcerpt, 'x'));
    EXPECT_EQ(recs[6].side("rawLine")->text, std::string(qp::kOverlongExcerpt, '\0'));
    EXPECT_EQ(recs[2].event, "UNIT_DIED");
    EXPECT_EQ(recs[5].event, "UNIT_DIED");

    const std::vector<Column> expected = whole(text);
    for (const size_t piece : {size_t{4093}, size_t{1} << 20, limit - 1, limit + 7})
        EXPECT_EQ(first_difference(expected, in_pieces(text, piece, text.size())), "") << "pieces of " << piece << " bytes";
}
