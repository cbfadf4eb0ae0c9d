#include <gtest/gtest.h>

#include <string>

#include "columns_json.hpp"
#include "test_util.hpp"

// The committed columns of each fixture are what the wasm build is checked against as well
// (packages/app/src/lib/parser/parserCore.test.ts), so both builds agree value for value.
// Regenerate with: parser_dump parser/tests/fixtures/X.txt > parser/tests/fixtures/X.columns.json
TEST(Fixtures, NativeColumnsMatchTheCommittedDump) {
    for (const char* name : {"mixed"}) {
        const std::string dir = PARSER_FIXTURES;
        const std::string text = qp::test::read_file(dir + "/" + name + ".txt");
        const std::string want = qp::test::read_file(dir + "/" + name + ".columns.json");
        ASSERT_FALSE(text.empty());
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(columns_json(qp::test::parse_text(text)), want) << name;
    }
}

TEST(Fixtures, RecordIndexIsNonEmptyLineIndex) {
    const std::string text = qp::test::read_file(std::string(PARSER_FIXTURES) + "/mixed.txt");
    const qp::ParsedLog& log = qp::test::parse_text(text);
    size_t lines = 0, start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        lines += !line.empty();
        start = lf == std::string::npos ? text.size() : lf + 1;
    }
    EXPECT_EQ(log.record_count(), lines);
}
