#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_util.hpp"
#ifdef PARSER_HAVE_ZLIB
#include <zlib.h>
#endif

namespace fs = std::filesystem;

namespace {
std::string read_log(const fs::path& p) {
#ifdef PARSER_HAVE_ZLIB
    if (p.extension() == ".gz") {
        std::string out;
        gzFile f = gzopen(p.c_str(), "rb");
        if (!f) return out;
        char buf[1 << 16];
        int got;
        while ((got = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
        gzclose(f);
        return out;
    }
#endif
    return qp::test::read_file(p.string());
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
            errors += l.record_kind[i] == 0;
            headers += l.record_kind[i] == 2;
            advanced += l.format[i] == 2;
        }
        EXPECT_EQ(errors, 0u) << p;
        EXPECT_GT(advanced, 0u) << p;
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
