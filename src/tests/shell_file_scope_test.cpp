#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "shell/file_scope.hpp"

namespace fs = std::filesystem;
using namespace quellmir::shell;

namespace {

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "quellmir-scope-XXXXXX").string();
        m_path = fs::canonical(::mkdtemp(tmpl.data()));
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// root/history (allowed) with a file, a link that escapes and a link that stays inside;
// root/historyX shares the prefix; root/secret is outside.
struct Layout {
    TempDir tmp;
    fs::path allowed = tmp.path() / "history";
    FileScope scope;
    Layout() {
        fs::create_directories(allowed / "run1");
        fs::create_directories(tmp.path() / "historyX");
        fs::create_directories(tmp.path() / "secret");
        write(allowed / "run1" / "meta.json", "{}");
        write(tmp.path() / "secret" / "key", "secret");
        write(tmp.path() / "historyX" / "f", "x");
        fs::create_directory_symlink(tmp.path() / "secret", allowed / "escape");
        fs::create_symlink(tmp.path() / "secret" / "key", allowed / "key-link");
        fs::create_directory_symlink(allowed / "run1", allowed / "inner-link");
        EXPECT_TRUE(scope.allow_dir(allowed.string()).ok());
    }
    std::string p(const std::string& rel) const { return (allowed / rel).string(); }
};

} // namespace

TEST(FileScope, RefusesEverythingWhileEmpty) {
    TempDir tmp;
    FileScope scope;
    ScopedFiles files(scope);
    for (std::string path : {tmp.path().string(), std::string("/"), std::string("/tmp")})
        EXPECT_FALSE(scope.check(path).ok()) << path;
    auto e = files.exists(tmp.path().string());
    ASSERT_FALSE(e.ok());
    EXPECT_NE(e.error().find("not allowed"), std::string::npos);
}

TEST(FileScope, EscapingPathsAreRefused) {
    Layout l;
    std::string root = l.tmp.path().string();
    std::string cases[] = {
        "",
        "history/run1/meta.json",                 // relative
        "./history",
        root + "/history/../secret/key",          // dot-dot, even when it would land inside
        root + "/history/run1/../run1/meta.json",
        root + "/historyX/f",                     // shares the prefix, not the folder
        root + "/historyX",
        root + "/history/escape/key",             // through a directory link
        root + "/history/escape",
        root + "/history/key-link",               // a file link to the outside
        root + "/secret/key",
        root,
        "/",
        std::string(l.p("run1/meta.json")) + std::string("\0/x", 3), // embedded NUL
    };
    for (const std::string& c : cases) EXPECT_FALSE(l.scope.check(c).ok()) << c;
}

TEST(FileScope, PathsInsideAreAccepted) {
    Layout l;
    std::string cases[] = {
        l.allowed.string(),
        l.allowed.string() + "/",
        l.p("run1/meta.json"),
        l.p("run1//meta.json"),
        l.p("./run1/meta.json"),
        l.p("new-run/log.gz"),  // not yet created
        l.p("inner-link/meta.json"), // a link that stays inside
    };
    for (const std::string& c : cases) EXPECT_TRUE(l.scope.check(c).ok()) << c;
    EXPECT_FALSE(l.scope.allow_dir("relative/dir").ok());
    EXPECT_FALSE(l.scope.allow_dir(l.p("missing")).ok());
}

TEST(ScopedFiles, ReadWriteListRemove) {
    Layout l;
    ScopedFiles files(l.scope);
    ASSERT_TRUE(files.mkdir(l.p("a/b/c"), true).ok());
    EXPECT_FALSE(files.mkdir(l.p("x/y"), false).ok()); // parent missing without recursive
    std::string payload(3 << 20, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 131);
    ASSERT_TRUE(files.write_file(l.p("a/b/c/log.gz"), payload).ok());
    ASSERT_TRUE(files.write_file(l.p("a/b/c/log.gz"), payload).ok()); // replaces in place
    EXPECT_EQ(files.read_file(l.p("a/b/c/log.gz")).value(), payload);
    EXPECT_TRUE(files.exists(l.p("a/b/c/log.gz")).value());
    EXPECT_FALSE(files.exists(l.p("a/b/c/none")).value());

    auto listed = files.read_dir(l.p("a/b/c"));
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 1u); // no temp file left behind
    EXPECT_EQ(listed.value()[0].name, "log.gz");
    EXPECT_TRUE(listed.value()[0].is_file);

    auto top = files.read_dir(l.allowed.string()).value();
    auto escape = std::find_if(top.begin(), top.end(), [](const DirEntry& e) { return e.name == "escape"; });
    ASSERT_NE(escape, top.end());
    EXPECT_TRUE(escape->is_symlink);
    EXPECT_FALSE(escape->is_directory);

    // Removing a link removes the link, never the outside file it names.
    ASSERT_TRUE(files.remove(l.p("key-link"), false).ok());
    EXPECT_TRUE(fs::exists(l.tmp.path() / "secret" / "key"));
    ASSERT_TRUE(files.remove(l.p("escape"), true).ok());
    EXPECT_TRUE(fs::exists(l.tmp.path() / "secret" / "key"));

    EXPECT_FALSE(files.remove(l.allowed.string(), true).ok()); // the scope root itself stays
    ASSERT_TRUE(files.remove(l.p("a"), true).ok());
    EXPECT_FALSE(fs::exists(l.allowed / "a"));
    EXPECT_FALSE(files.remove(l.p("a"), true).ok());
    EXPECT_FALSE(files.read_file(l.p("run1")).ok()); // a folder is not a file
    EXPECT_FALSE(files.write_file(l.p("escape/key"), "pwned").ok());
}

// A FIFO (or device) where a file is expected: the read refuses it at once instead of waiting for a writer.
TEST(ScopedFiles, NonRegularFilesAreRefusedWithoutBlocking) {
    Layout l;
    ScopedFiles files(l.scope);
    const fs::path fifo = l.allowed / "run1" / "log.gz";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, error;
    };
    const Case cases[] = {
        {fifo.string(), "not a file: " + fifo.string()},
        {"/dev/null", "path not allowed by the file scope: /dev/null"},
        {l.p("run1"), "not a file: " + l.p("run1")},
    };
    for (const Case& c : cases) {
        auto read = std::async(std::launch::async, [&] { return files.read_file(c.path); });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Free the blocked reader so the test can end, then fail.
            int w = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) ::close(w);
            FAIL() << "reading " << c.path << " blocked";
        }
        auto r = read.get();
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error(), c.error);
    }
    // The history list reads each entry's meta.json; a FIFO there is skipped like any unreadable file.
    auto listed = files.read_dir(l.p("run1")).value();
    auto it = std::find_if(listed.begin(), listed.end(), [](const DirEntry& e) { return e.name == "log.gz"; });
    ASSERT_NE(it, listed.end());
    EXPECT_FALSE(it->is_file);
    EXPECT_FALSE(it->is_directory);
}
