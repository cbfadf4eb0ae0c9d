/*
 * Renders every schema table as text and compares it with the schema_tables.txt fixture. Each
 * table gives a "table" line, then one indented line per entry with its name and kind. Entries of
 * fixed tables put their column number first.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_util.hpp"
#include "wow/event/schema.hpp"

using namespace qp;

// Every table against a plain-text copy, so a misspelt name or kind fails here.
TEST(SchemaTables, MatchTheTextCopy) {
    std::string expected = qp::test::read_file(std::string(PARSER_FIXTURES) + "/schema_tables.txt");
    ASSERT_FALSE(expected.empty()) << "schema_tables.txt missing";
    std::string got;
    size_t count = 0;
    // all_tables writes the number of tables into count.
    const SchemaTable* const* tables = schema::all_tables(&count);
    for (size_t t = 0; t < count; ++t) {
        const SchemaTable& table = *tables[t];
        got += "table " + std::string(table.name) + "\n";
        for (size_t k = 0; k < table.count; ++k) {
            const FieldSchema& e = table.entries[k];
            got += "  ";
            if (table.fixed) got += std::to_string(e.column) + " ";
            got += std::string(field_text(e.name)) + " " + std::string(field_kind_text(e.kind)) + "\n";
        }
    }
    EXPECT_EQ(got, expected);
}
