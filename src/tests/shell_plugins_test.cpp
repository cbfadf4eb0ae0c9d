/*
 * Tests register_plugins through a Harness that wires a CommandRegistry to a FileScope, the
 * default permissions and fakes for the notifier, file picker and URL opener, with its own
 * temporary folder. Harness::call dispatches a Call for window "main", then runs the
 * ManualScheduler so background answers arrive before it returns. The fs commands are refused
 * until the folder is allowed, then round-trip files and listings. Dialog open returns a path, a
 * list or null; notify needs a title; open_url obeys the opener check. Every file command answers
 * only after the scheduler runs.
 */
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "shell/plugins.hpp"

namespace fs = std::filesystem;
using namespace quellmir::shell;
using namespace quellmir::platform::fake;
using nlohmann::json;

namespace {

struct Harness {
    // Member order matters: registry takes permissions and scheduler, and the constructor passes
    // scope, permissions and the fakes to register_plugins.
    PermissionSet permissions = default_permission_set();
    ManualScheduler scheduler;
    CommandRegistry registry{permissions, scheduler};
    FileScope scope;
    RecordingNotifier notifier;
    ScriptedPicker picker;
    RecordingOpener opener;
    fs::path dir;

    Harness() {
        std::string tmpl = (fs::temp_directory_path() / "quellmir-plugins-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, and canonical resolves links so the folder path
        // has no symlink the scope could refuse.
        dir = fs::canonical(::mkdtemp(tmpl.data()));
        EXPECT_TRUE(register_plugins(registry, {scope, permissions, notifier, picker, opener}).ok());
    }
    // Removes the whole temporary folder, including whatever a test wrote.
    ~Harness() { fs::remove_all(dir); }

    Answer call(const std::string& name, json args = json::object(), std::optional<std::string> body = std::nullopt) {
        Call c;
        c.command = name;
        c.args = std::move(args);
        c.window_label = "main";
        if (body) c.body = *body, c.has_body = true;
        std::optional<Answer> got;
        // got is filled either inside dispatch or during run_pending. If no answer arrives, the
        // test fails and an error answer is returned instead.
        registry.dispatch(std::move(c), [&](Answer a) { got = std::move(a); });
        scheduler.run_pending();
        EXPECT_TRUE(got.has_value()) << name;
        return got ? *got : Answer::error("no answer");
    }
};

} // namespace

TEST(FsPlugin, RefusedUntilAFolderIsAllowed) {
    Harness h;
    std::string file = (h.dir / "meta.json").string();
    // Without allow_dir every fs command fails with "not allowed", and no write reaches the disk.
    for (const char* cmd : {"plugin:fs|exists", "plugin:fs|read_file", "plugin:fs|read_dir", "plugin:fs|remove"}) {
        Answer a = h.call(cmd, {{"path", file}});
        EXPECT_EQ(a.kind(), Answer::Kind::error) << cmd;
        EXPECT_NE(a.data().find("not allowed"), std::string::npos) << cmd;
    }
    EXPECT_EQ(h.call("plugin:fs|write_text_file", {{"path", file}, {"contents", "{}"}}).kind(), Answer::Kind::error);
    EXPECT_FALSE(fs::exists(file));
}

TEST(FsPlugin, RoundTripsInsideTheScope) {
    Harness h;
    ASSERT_TRUE(h.scope.allow_dir(h.dir.string()).ok());
    std::string run = (h.dir / "abcd1234").string();
    // mkdir with recursive true answers json; write_file below takes its bytes from the body.
    EXPECT_EQ(h.call("plugin:fs|mkdir", {{"path", run}, {"options", {{"recursive", true}}}}).kind(), Answer::Kind::json);
    std::string bytes("\x1f\x8b\0\xff", 4);
    EXPECT_EQ(h.call("plugin:fs|write_file", {{"path", run + "/log.gz"}}, bytes).kind(), Answer::Kind::json);
    EXPECT_EQ(h.call("plugin:fs|write_text_file", {{"path", run + "/meta.json"}, {"contents", "{\"v\":1}"}}).kind(),
              Answer::Kind::json);

    Answer read = h.call("plugin:fs|read_file", {{"path", run + "/log.gz"}});
    ASSERT_EQ(read.kind(), Answer::Kind::bytes);
    EXPECT_EQ(read.data(), bytes);
    // read_file answers bytes, while read_text_file answers the text as a JSON string.
    EXPECT_EQ(h.call("plugin:fs|read_text_file", {{"path", run + "/meta.json"}}).value(), "{\"v\":1}");
    EXPECT_EQ(h.call("plugin:fs|exists", {{"path", run}}).value(), true);

    Answer listed = h.call("plugin:fs|read_dir", {{"path", run}});
    ASSERT_EQ(listed.kind(), Answer::Kind::json);
    // The listing is compared as an ordered array, so the entries must come in this order, each
    // with its directory, file and symlink flags.
    EXPECT_EQ(listed.value(), nlohmann::ordered_json::parse(R"([{"name":"log.gz","isDirectory":false,"isFile":true,"isSymlink":false},
                                              {"name":"meta.json","isDirectory":false,"isFile":true,"isSymlink":false}])"));

    // write_file needs its bytes as the body; write_text_file refuses one.
    EXPECT_EQ(h.call("plugin:fs|write_file", {{"path", run + "/x"}}).kind(), Answer::Kind::error);
    EXPECT_EQ(h.call("plugin:fs|write_text_file", {{"path", run + "/x"}, {"contents", ""}}, "b").kind(), Answer::Kind::error);
    // A path that is not a string is an argument error.
    EXPECT_EQ(h.call("plugin:fs|exists", {{"path", 42}}).kind(), Answer::Kind::error);

    EXPECT_EQ(h.call("plugin:fs|remove", {{"path", run}, {"options", {{"recursive", true}}}}).kind(), Answer::Kind::json);
    EXPECT_EQ(h.call("plugin:fs|exists", {{"path", run}}).value(), false);
}

TEST(DialogPlugin, OpenAnswersPathPathsOrNull) {
    Harness h;
    // The picker fake hands out these answers in order: one path, nothing chosen, two paths, then
    // a failure.
    h.picker.answers.push_back(std::vector<std::string>{"/home/u/Logs"});
    h.picker.answers.push_back(std::vector<std::string>{});
    h.picker.answers.push_back(std::vector<std::string>{"/a", "/b"});
    h.picker.answers.push_back(quellmir::fail("no display"));

    json options = {{"options", {{"directory", true}, {"multiple", false}, {"defaultPath", "/home/u"}}}};
    // With multiple false one path comes back as a string. An empty choice gives null, multiple
    // true gives an array, and a picker failure becomes an error carrying its text.
    EXPECT_EQ(h.call("plugin:dialog|open", options).value(), "/home/u/Logs");
    EXPECT_TRUE(h.call("plugin:dialog|open", options).value().is_null());
    EXPECT_EQ(h.call("plugin:dialog|open", {{"options", {{"multiple", true}}}}).value(), json::array({"/a", "/b"}));
    EXPECT_EQ(h.call("plugin:dialog|open").data(), "no display");
    // The first request passed directory and defaultPath on to the picker.
    ASSERT_GE(h.picker.asked.size(), 1u);
    EXPECT_TRUE(h.picker.asked[0].directory);
    EXPECT_EQ(h.picker.asked[0].default_path, "/home/u");

    // These dialog commands are registered but denied by the permission set, so each answers 403.
    for (const char* refused : {"plugin:dialog|message", "plugin:dialog|confirm", "plugin:dialog|ask"})
        EXPECT_EQ(h.call(refused, {{"message", "?"}}).status(), 403) << refused;
}

TEST(NotificationAndOpenerPlugins, CheckTheirArguments) {
    Harness h;
    // Notification permission is always reported as granted.
    EXPECT_EQ(h.call("plugin:notification|is_permission_granted").value(), true);
    EXPECT_EQ(h.call("plugin:notification|request_permission").value(), "granted");
    EXPECT_EQ(h.call("plugin:notification|notify", {{"options", {{"title", "Run done"}, {"body", "<b>+12</b>"}}}}).kind(),
              Answer::Kind::json);
    // A notify without a title is an error, so only the first notify reached the notifier, with
    // its body passed through unchanged.
    EXPECT_EQ(h.call("plugin:notification|notify", {{"options", {{"body", "x"}}}}).kind(), Answer::Kind::error);
    ASSERT_EQ(h.notifier.shown.size(), 1u);
    EXPECT_EQ(h.notifier.shown[0].second, "<b>+12</b>"); // escaping is the backend's job

    EXPECT_EQ(h.call("plugin:opener|open_url", {{"url", "https://example.com/a"}}).kind(), Answer::Kind::json);
    // URLs that opener_allows refuses answer 403 and never reach the opener, which saw only the
    // first URL.
    EXPECT_EQ(h.call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).status(), 403);
    EXPECT_EQ(h.call("plugin:opener|open_url", {{"url", "javascript:alert(1)"}}).status(), 403);
    EXPECT_EQ(h.opener.opened, std::vector<std::string>{"https://example.com/a"});
}

// File I/O can take seconds (fsync on a busy disk, a huge folder, a network mount): no file command may
// answer inside the dispatch, which runs on the main thread.
TEST(FsPlugin, FileCommandsRunOffTheMainThread) {
    Harness h;
    ASSERT_TRUE(h.scope.allow_dir(h.dir.string()).ok());
    const std::string file = (h.dir / "report.gz").string();
    const std::string sub = (h.dir / "sub").string();
    struct Case {
        const char* command;
        json args;
        std::optional<std::string> body;
    };
    // The cases run in order on one file and folder: write, rewrite as text, read both ways, check
    // it exists, then make and remove sub. Each step relies on the one before.
    const Case cases[] = {
        {"plugin:fs|write_file", {{"path", file}}, "abc"},
        {"plugin:fs|write_text_file", {{"path", file}, {"contents", "abc"}}, std::nullopt},
        {"plugin:fs|read_file", {{"path", file}}, std::nullopt},
        {"plugin:fs|read_text_file", {{"path", file}}, std::nullopt},
        {"plugin:fs|exists", {{"path", file}}, std::nullopt},
        {"plugin:fs|mkdir", {{"path", sub}}, std::nullopt},
        {"plugin:fs|read_dir", {{"path", h.dir.string()}}, std::nullopt},
        {"plugin:fs|remove", {{"path", sub}}, std::nullopt},
    };
    for (const Case& k : cases) {
        Call c;
        c.command = k.command;
        c.args = k.args;
        c.window_label = "main";
        if (k.body) c.body = *k.body, c.has_body = true;
        std::optional<Answer> got;
        h.registry.dispatch(std::move(c), [&](Answer a) { got = std::move(a); });
        // An answer set here would mean the command ran inside dispatch, on the calling thread.
        EXPECT_FALSE(got.has_value()) << k.command << " answered inside the dispatch: it ran on the main thread";
        h.scheduler.run_pending();
        ASSERT_TRUE(got.has_value()) << k.command;
        // Only read_file answers bytes; every other file command answers json.
        EXPECT_EQ(got->kind(), k.command == std::string("plugin:fs|read_file") ? Answer::Kind::bytes : Answer::Kind::json)
            << k.command << ": " << got->data();
    }
    // Both writes stored three bytes, and the sub folder made by mkdir was removed again.
    EXPECT_EQ(fs::file_size(file), 3u);
    EXPECT_FALSE(fs::exists(sub));
}
