#pragma once
// Splits the event text of a line into fields: quotes, doubled quotes, and bracketed or
// parenthesised lists that keep their commas.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../../lib/vec.hpp"

namespace qp {

struct FieldText {
    const char* p;
    uint32_t len;
    bool nil;  // the bare word nil
    std::string_view view() const { return {p, len}; }
};

// Reused from line to line; owned texts (collapsed quotes) live in `scratch`.
struct FieldList {
    Vec<FieldText> fields;
    Vec<char> scratch;
    // End of the memory the fields may be read up to, past their own ends (the whole input);
    // null when only the fields themselves may be read.
    const char* readable_end = nullptr;
    size_t size() const { return fields.size(); }
    const FieldText& operator[](size_t i) const { return fields[i]; }
};

// False when the text ends inside quotes.
bool split_csv_fields(std::string_view text, FieldList* out);

}  // namespace qp
