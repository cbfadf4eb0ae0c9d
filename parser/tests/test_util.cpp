/*
 * Turns log text into plain records for tests. parse_text runs the core parser and returns the log
 * the core then holds as current. records copies each record and its side values out of that
 * columnar store, resolving intern ids to strings, and one narrows this to a single line. read_log
 * and read_file load fixture text, and `.gz` files are unpacked only when zlib is built in.
 */
#include "test_util.hpp"

#ifdef PARSER_HAVE_ZLIB
#include <zlib.h>
#endif

#include <cstdio>

namespace qp::test {

// Linear search, so with duplicate names the first one wins; nullptr means the record has no side
// of that name.
const Side* Rec::side(std::string_view name) const {
    for (const Side& s : sides)
        if (s.name == name) return &s;
    return nullptr;
}

std::vector<std::string> Rec::side_names() const {
    std::vector<std::string> out;
    for (const Side& s : sides) out.push_back(s.name);
    return out;
}

const ParsedLog& parse_text(std::string_view text) {
    core::parse(text.data(), text.size());
    return *core::current().value;
}

std::vector<Rec> records(std::string_view text) {
    const ParsedLog& l = parse_text(text);
    auto str = [&](uint32_t id) { return std::string(l.intern_text(id)); };
    std::vector<Rec> out;
    for (size_t i = 0; i < l.record_count(); ++i) {
        Rec r{static_cast<RecordKind>(l.record_kind[i]), l.format[i], str(l.event_type[i]), l.ts[i],
              str(l.source_guid[i]), str(l.source_name[i]), str(l.target_guid[i]), str(l.target_name[i]),
              l.record_value(i, WideColumn::SourceFlags), l.record_value(i, WideColumn::SourceRaid),
              l.record_value(i, WideColumn::TargetFlags), l.record_value(i, WideColumn::TargetRaid), l.spell_id[i],
              str(l.spell_name[i]), l.record_value(i, WideColumn::SpellSchool), l.amount[i], {}};
        // A record's sides run from side_offsets[i] up to side_offsets[i+1]: offsets {0,3,3} give
        // record 0 sides 0 to 2 and record 1 none.
        for (uint32_t k = l.side_offsets[i]; k < l.side_offsets[i + 1]; ++k) {
            auto kind = static_cast<SideKind>(l.side_kind[k]);
            std::string text;
            // Only these two kinds keep an intern id in the value slot; for every other kind the
            // text stays empty.
            if (kind == SideKind::String || kind == SideKind::IntArray) text = str(static_cast<uint32_t>(l.side_value[k]));
            r.sides.push_back(Side{str(l.side_name_id(k)), kind, l.side_int(k), l.side_double(k), text});
        }
        out.push_back(std::move(r));
    }
    return out;
}

Rec one(std::string_view line) {
    auto rs = records(line);
    // A wrong count does not fail here; it comes back as an empty Rec whose event reads, for
    // example, "<2 records>", so the next assertion on it shows the count.
    if (rs.size() != 1) {
        Rec empty{};
        empty.event = "<" + std::to_string(rs.size()) + " records>";
        return empty;
    }
    return rs[0];
}

std::string event_line(std::string_view name, size_t fields, std::string_view filler) {
    std::string s(name);
    // The loop starts at 1 because the name is field 0: ("X", 3) gives "X,1,1", and 0 or 1 fields
    // give the name alone.
    for (size_t i = 1; i < fields; ++i) {
        s += ',';
        s += filler;
    }
    return s;
}

std::string read_file(const std::string& path) {
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as empty, just like an empty file.
    if (!f) return out;
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    std::fclose(f);
    return out;
}

std::string read_log(const std::string& path) {
#ifdef PARSER_HAVE_ZLIB
    // The size check sends a path of just ".gz" on to read_file.
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
        std::string out;
        gzFile f = gzopen(path.c_str(), "rb");
        if (!f) return out;
        char buf[1 << 16];
        int got;
        while ((got = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
        gzclose(f);
        return out;
    }
#endif
    return read_file(path);
}

}  // namespace qp::test
