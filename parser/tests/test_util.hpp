#pragma once
// Parses text with the core and reads records back by name, for readable assertions.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core.hpp"

namespace qp::test {

struct Side {
    std::string name;
    SideKind kind;
    int64_t ival;
    double fval;
    std::string text;  // String and IntArray
};

struct Rec {
    RecordKind kind;
    uint8_t format;
    std::string event;
    double ts;
    std::string source_guid, source_name, target_guid, target_name;
    int64_t source_flags, source_raid, target_flags, target_raid;
    int32_t spell_id;
    std::string spell_name;
    int64_t spell_school;
    double amount;
    std::vector<Side> sides;

    const Side* side(std::string_view name) const;
    std::vector<std::string> side_names() const;
};

const ParsedLog& parse_text(std::string_view text);
std::vector<Rec> records(std::string_view text);
// A log file's text; `.gz` files are unpacked when the tests are built with zlib.
std::string read_log(const std::string& path);
Rec one(std::string_view line);

// Builds "NAME,f1,f2,...": a line with the given number of fields (the name counts as field 0).
std::string event_line(std::string_view name, size_t fields, std::string_view filler = "1");
std::string read_file(const std::string& path);

}  // namespace qp::test
