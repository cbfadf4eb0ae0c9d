/*
 * Tests the commands that register_app_commands adds to a CommandRegistry, dispatching calls as
 * from the main window and reading their answers. Rig wires a temporary folder, a manual
 * scheduler, recording fakes for events, URL opening and process exit, and a real
 * OAuthCaptureRunner. call() dispatches and then pumps the scheduler until an answer arrives,
 * because commands that work off the caller's thread answer through the main loop. The tests cover
 * argument errors, the low-resource flag, carved runs, log folder discovery under HOME, the
 * history folder and its scope, and a sign-in capture over a loopback socket.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main/app_commands.hpp"
#include "platform/fake/fakes.hpp"

using namespace quellmir;
using namespace std::chrono_literals;
using nlohmann::json;
using shell::Answer;
namespace fs = std::filesystem;

namespace {

// Records exit codes instead of ending the process, so quit_app can be checked.
class RecordingControl final : public platform::AppControl {
  public:
    void exit(int code) override { codes.push_back(code); }
    std::vector<int> codes;
};

// mkdtemp fills in the XXXXXX of the template in place, which is why it gets the string's writable
// buffer. Removal passes an error_code, so a failure is reported there rather than thrown from the
// destructor.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "quellmir-cmd-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct Rig {
    TempDir tmp;
    // Nothing creates this folder up front, so tests can tell whether a command created it.
    std::string data_dir = (tmp.path / "data" / "app.quellmir.desktop").string();
    shell::PermissionSet permissions = shell::default_permission_set();
    platform::fake::ManualScheduler loop;
    platform::fake::RecordingEventSink sink;
    shell::CommandRegistry registry{permissions, loop};
    shell::FileScope scope;
    watch::WatchState watch{sink};
    lowres::LowResState lowres;
    RecordingControl control;
    app::RunLoop run_loop{control};
    platform::fake::RecordingOpener opener;
    // Atomic because the capture sets it through on_listening while the test thread polls it.
    std::atomic<int> listening_port{0};
    // The sign-in opens its address through the recording opener, so no browser starts and the
    // opened addresses can be read back.
    auth::OAuthCaptureRunner sign_in{[this](const std::string& url) { return opener.open_url(url); }, capture_options()};
    std::vector<Answer> answers;

    // Port 0 lets the system choose a free port. on_listening reports the chosen one so the test
    // can connect to it.
    auth::CaptureOptions capture_options() {
        auth::CaptureOptions o;
        o.port = 0;
        o.timeout = 20s;
        o.on_listening = [this](std::uint16_t p) { listening_port = p; };
        return o;
    }

    // A data_override turns the data folder lookup into a failure with that text, which the
    // history commands must then answer with. The debug flag is what is_debug_build answers.
    explicit Rig(std::optional<std::string> data_override = std::nullopt, bool debug = false) {
        Result<std::string> data = data_override ? Result<std::string>(fail(*data_override)) : Result<std::string>(data_dir);
        Status s = app::register_app_commands(registry, {watch, lowres, run_loop, scope, data, debug, sign_in, loop});
        EXPECT_TRUE(s.ok()) << (s ? "" : s.error());
    }

    // A body, when given, is sent as a raw body alongside the arguments. The returned reference
    // points into answers and stays valid only until another answer is pushed.
    const Answer& call(const std::string& name, json args = json::object(), std::optional<std::string> body = std::nullopt) {
        shell::Call c;
        c.command = name;
        c.args = std::move(args);
        c.window_label = "main";
        if (body) {
            c.body = *body;
            c.has_body = true;
        }
        // Counting from the current size lets call() wait for exactly one new answer, however many
        // earlier calls answered.
        const std::size_t before = answers.size();
        registry.dispatch(std::move(c), [this](Answer a) { answers.push_back(std::move(a)); });
        // Commands that work off the main thread answer through its loop.
        EXPECT_TRUE(wait_answers(before + 1)) << name << " gave no answer";
        return answers.back();
    }

    // Runs main-thread tasks until an answer beyond `count` arrives.
    bool wait_answers(std::size_t count) {
        for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;) {
            loop.run_pending();
            if (answers.size() >= count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

// One-line text for comparisons, where bytes and errors are shown as their raw text.
std::string describe(const Answer& a) {
    switch (a.kind()) {
    case Answer::Kind::json: return "json " + a.value().dump();
    case Answer::Kind::bytes: return "bytes " + std::string(a.data());
    case Answer::Kind::error: return "error " + std::string(a.data());
    }
    return "?";
}

// Each row: command, arguments, and the answer it must give ("json …", "bytes …" or "error …"
// where an error row matches when the answer starts with the given text).
struct Row {
    const char* command;
    json args;
    std::string answer;
};

// Error rows match as prefixes, so messages with trailing detail still pass. "Quit_App" and
// "quit_app " show that command names must match exactly, case and spaces included. For ids,
// 18446744073709551615 (the largest unsigned 64-bit value) is accepted as an id, while -1, 1.5 and
// "7" are refused as arguments.
TEST(AppCommands, TableOfAnswersAndArgumentErrors) {
    const std::string missing_dir = "/nonexistent-quellmir-folder";
    const std::vector<Row> rows = {
        {"is_debug_build", json::object(), "json false"},
        {"is_debug_build", {{"extra", 1}}, "json false"},
        {"stop_watching", json::object(), "json null"},
        {"start_watching", json::object(), "error invalid args `dir` for command `start_watching`: missing required key"},
        {"start_watching", {{"dir", 5}}, "error invalid args `dir` for command `start_watching`: expected a string"},
        {"start_watching", {{"dir", missing_dir}}, "error not a directory: " + missing_dir},
        {"take_carved_run", json::object(), "error invalid args `id` for command `take_carved_run`: missing required key"},
        {"take_carved_run", {{"id", -1}}, "error invalid args `id` for command `take_carved_run`"},
        {"take_carved_run", {{"id", 1.5}}, "error invalid args `id` for command `take_carved_run`"},
        {"take_carved_run", {{"id", "7"}}, "error invalid args `id` for command `take_carved_run`"},
        {"take_carved_run", {{"id", 7}}, "error no carved run 7"},
        {"take_carved_run", {{"id", 18446744073709551615ull}}, "error no carved run 18446744073709551615"},
        {"set_low_resource_mode", json::object(), "error invalid args `enabled` for command `set_low_resource_mode`"},
        {"set_low_resource_mode", {{"enabled", "true"}}, "error invalid args `enabled` for command `set_low_resource_mode`"},
        {"set_low_resource_mode", {{"enabled", 1}}, "error invalid args `enabled` for command `set_low_resource_mode`"},
        {"allow_history_dir", json::object(), "error invalid args `dir` for command `allow_history_dir`"},
        {"allow_history_dir", {{"dir", json::array()}}, "error invalid args `dir` for command `allow_history_dir`"},
        {"oauth_capture", json::object(), "error invalid args `authorizeUrl` for command `oauth_capture`"},
        {"oauth_capture", {{"authorizeUrl", 3}}, "error invalid args `authorizeUrl` for command `oauth_capture`"},
        {"oauth_capture", {{"authorizeUrl", "file:///etc/passwd"}}, "error only http and https"},
        {"oauth_capture", {{"authorizeUrl", "javascript:alert(1)"}}, "error only http and https"},
        {"Quit_App", json::object(), "error command Quit_App not found"},
        {"quit_app ", json::object(), "error command quit_app  not found"},
    };
    Rig rig;
    for (const Row& row : rows) {
        std::string got = describe(rig.call(row.command, row.args));
        // rfind(text, 0) == 0 is the prefix test: it finds the text only at position 0.
        if (row.answer.rfind("error ", 0) == 0) EXPECT_EQ(got.rfind(row.answer, 0), 0u) << row.command << " " << row.args << " -> " << got;
        else EXPECT_EQ(got, row.answer) << row.command << " " << row.args;
    }
    // None of the refused calls changed anything.
    EXPECT_TRUE(rig.control.codes.empty());
    EXPECT_FALSE(rig.lowres.lowres_enabled.load());
    EXPECT_TRUE(rig.opener.opened.empty());
    EXPECT_TRUE(rig.scope.empty());
    // No history command ran here, so the data folder must not exist.
    EXPECT_FALSE(fs::exists(rig.data_dir));
}

TEST(AppCommands, IsDebugBuildAnswersTheBuildsValue) {
    Rig dev(std::nullopt, true);
    EXPECT_EQ(describe(dev.call("is_debug_build")), "json true");
}

TEST(AppCommands, QuitAppExitsWithZero) {
    Rig rig;
    EXPECT_EQ(describe(rig.call("quit_app")), "json null");
    EXPECT_EQ(rig.control.codes, std::vector<int>{0});
}

// A raw body is refused even when valid JSON arguments come with it, and the flag stays off.
TEST(AppCommands, ByteBodiesAreRefusedWhereKeysAreExpected) {
    Rig rig;
    EXPECT_EQ(rig.call("set_low_resource_mode", {{"enabled", true}}, std::string("raw")).kind(), Answer::Kind::error);
    EXPECT_FALSE(rig.lowres.lowres_enabled.load());
}

TEST(AppCommands, SetLowResourceModeStoresTheFlagAndLeavesTheGeneration) {
    Rig rig;
    // Presetting the generation to 41 shows that switching the flag either way leaves the counter
    // alone.
    rig.lowres.generation = 41;
    EXPECT_EQ(describe(rig.call("set_low_resource_mode", {{"enabled", true}})), "json null");
    EXPECT_TRUE(rig.lowres.lowres_enabled.load());
    EXPECT_EQ(describe(rig.call("set_low_resource_mode", {{"enabled", false}})), "json null");
    EXPECT_FALSE(rig.lowres.lowres_enabled.load());
    EXPECT_EQ(rig.lowres.generation.load(), 41u);
}

TEST(AppCommands, TakeCarvedRunAnswersRawBytesOnce) {
    Rig rig;
    // The run holds a NUL byte, so both the view and the expected string are built with the
    // explicit length 26. Taking a run removes it, so the second take of id 3 fails.
    rig.watch.carved()->carved_runs.emplace(3, carve::Bytes(std::string_view("COMBAT_LOG_VERSION,22\n\0x\n", 26)));
    const Answer& a = rig.call("take_carved_run", {{"id", 3}});
    ASSERT_EQ(a.kind(), Answer::Kind::bytes);
    EXPECT_EQ(a.data(), std::string("COMBAT_LOG_VERSION,22\n\0x\n", 26));
    EXPECT_EQ(describe(rig.call("take_carved_run", {{"id", 3}})), "error no carved run 3");
}

TEST(AppCommands, StartWatchingAFolderAnswersNullThroughTheMainLoop) {
    Rig rig;
    shell::Call c;
    c.command = "start_watching";
    c.args = {{"dir", rig.tmp.path.string()}};
    c.window_label = "main";
    // Dispatched directly rather than through call(), to check that no answer arrives before the
    // loop is pumped.
    rig.registry.dispatch(c, [&](Answer a) { rig.answers.push_back(std::move(a)); });
    EXPECT_TRUE(rig.answers.empty()) << "the folder is tested off the caller's thread";
    ASSERT_TRUE(rig.wait_answers(1));
    EXPECT_EQ(describe(rig.answers[0]), "json null");
    EXPECT_EQ(describe(rig.call("stop_watching")), "json null");
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    // A null value unsets the variable. The old value, if any, is saved so the destructor can
    // restore it, or unset the variable when there was none.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old) ::setenv(m_name, m_old->c_str(), 1);
        else ::unsetenv(m_name);
    }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(AppCommands, DefaultLogDirAnswersTheFirstLogFolderFoundOrNull) {
    Rig rig;
    // HOME points at the empty temporary folder and WINEPREFIX is unset, so no candidate exists
    // and the answer is null.
    ScopedEnv home("HOME", rig.tmp.path.c_str());
    ScopedEnv prefix("WINEPREFIX", nullptr);
    EXPECT_EQ(describe(rig.call("default_log_dir")), "json null");

    const fs::path drive = rig.tmp.path / ".wine" / "drive_c";
    fs::create_directories(drive / "Games/World of Warcraft/_retail_/Logs");
    EXPECT_EQ(describe(rig.call("default_log_dir")),
              "json " + json((drive / "Games/World of Warcraft/_retail_/Logs").string()).dump());
    // The Games folder was answered while it was the only one. Once the Program Files folder
    // exists it is answered instead, so Program Files comes first in the search order.
    fs::create_directories(drive / "Program Files/World of Warcraft/_retail_/Logs");
    EXPECT_EQ(describe(rig.call("default_log_dir")),
              "json " + json((drive / "Program Files/World of Warcraft/_retail_/Logs").string()).dump())
        << "the earlier candidate wins";
}

// Expected order: the ~/.wine prefix, the Lutris prefix, then Steam prefixes sorted by compatdata
// folder name, 1001 before 2002, whatever the creation order. The ~/.steam/steam link to the same
// library adds no duplicates, and the default answer stays the first candidate.
TEST(AppCommands, LogDirCandidatesListsEveryLogFolderFoundUnderWineLutrisAndProton) {
    Rig rig;
    ScopedEnv home("HOME", rig.tmp.path.c_str());
    ScopedEnv prefix("WINEPREFIX", nullptr);
    EXPECT_EQ(describe(rig.call("log_dir_candidates")), "json []");

    const fs::path h = rig.tmp.path;
    const fs::path wine = h / ".wine/drive_c/Program Files (x86)/World of Warcraft/_retail_/Logs";
    const fs::path lutris = h / "Games/battlenet/drive_c/World of Warcraft/_retail_/Logs";
    const fs::path proton_b = h / ".local/share/Steam/steamapps/compatdata/2002/pfx/drive_c/Program Files (x86)/World of Warcraft/_retail_/Logs";
    const fs::path proton_a = h / ".local/share/Steam/steamapps/compatdata/1001/pfx/drive_c/Games/World of Warcraft/_retail_/Logs";
    for (const auto& p : {wine, lutris, proton_b, proton_a}) fs::create_directories(p);
    // A game folder without its Logs folder is not offered, nor is a file where a prefix should be.
    fs::create_directories(h / ".wine/drive_c/Program Files/World of Warcraft/_retail_");
    std::ofstream(h / ".local/share/Steam/steamapps/compatdata/3003") << "not a prefix";
    // The usual link from ~/.steam/steam to the same library: each folder once.
    fs::create_directories(h / ".steam");
    fs::create_directory_symlink(h / ".local/share/Steam", h / ".steam/steam");

    const Answer& a = rig.call("log_dir_candidates");
    EXPECT_EQ(describe(a), "json " + json({wine.string(), lutris.string(), proton_a.string(), proton_b.string()}).dump());
    EXPECT_EQ(describe(rig.call("default_log_dir")), "json " + json(wine.string()).dump()) << "the default is unchanged";
}

// Two calls give the same path. The folder is created and added to the scope, and the scope then
// covers files below history but not the webview folder beside it.
TEST(HistoryFolders, DefaultHistoryDirIsCreatedScopedAndStable) {
    Rig rig;
    std::string expected = rig.data_dir + "/history";
    EXPECT_EQ(describe(rig.call("default_history_dir")), "json " + json(expected).dump());
    EXPECT_EQ(describe(rig.call("default_history_dir")), "json " + json(expected).dump());
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_TRUE(rig.scope.check(expected + "/abc/meta.json").ok());
    EXPECT_FALSE(rig.scope.check(rig.data_dir + "/webview/x").ok());
}

// A save killed half way leaves its temp file; the first lookup of the history folder clears such files
// and nothing else.
TEST(HistoryFolders, DefaultHistoryDirClearsTempFilesOfKilledSaves) {
    // Temp files named ".<name>-<pid>-<n>-<n>.tmp" whose pid is not running are removed. Files of
    // this process, files with a non-numeric pid, and other .tmp names are kept.
    Rig rig;
    const fs::path history = fs::path(rig.data_dir) / "history";
    fs::create_directories(history / "0000abcd");
    auto put = [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "half"; };
    // A pid far above any the system hands out stands for a process that is gone.
    const std::string gone = std::to_string(std::numeric_limits<std::int32_t>::max());
    // This process is alive, so a temp file carrying its pid may belong to a save in progress and
    // must stay.
    const std::string self = std::to_string(::getpid());
    const fs::path stale[] = {history / "0000abcd" / (".log.gz-" + gone + "-3-12345.tmp"),
                              history / "0000abcd" / (".meta.json-" + gone + "-0-1.tmp"),
                              history / (".x-" + gone + "-1-2.tmp")};
    const fs::path kept[] = {history / "0000abcd" / "log.gz",
                             history / "0000abcd" / "meta.json",
                             history / "0000abcd" / "notes.tmp",
                             history / "0000abcd" / (".log.gz-" + self + "-1-2.tmp"), // this process's own write
                             history / "0000abcd" / ".log.gz-x-1-2.tmp"};
    for (const auto& p : stale) put(p);
    for (const auto& p : kept) put(p);
    ASSERT_EQ(rig.call("default_history_dir").kind(), Answer::Kind::json);
    for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST(HistoryFolders, LookupFailureIsTheAnswer) {
    // The lookup's error text is passed through unchanged as the answer of both history commands.
    Rig rig(std::string("cannot find the user's data folder: HOME is not set"));
    EXPECT_EQ(describe(rig.call("default_history_dir")), "error cannot find the user's data folder: HOME is not set");
    EXPECT_EQ(describe(rig.call("allow_history_dir", {{"dir", "/tmp/x"}})), "error cannot find the user's data folder: HOME is not set");
}

// Allowed: the history folder itself, with or without a trailing slash, and any folder below it,
// which is created. Refused: siblings and the data folder itself, lookalike prefixes such as
// "history-evil" or "-evil/history", ".." escapes, symlinks leading out of history or out of the
// data folder, relative and empty paths, and a path with an embedded NUL. Every refusal uses one
// message holding the path as given.
TEST(HistoryFolders, AllowHistoryDirAcceptsOnlyTheHistoryFolderAndBelow) {
    Rig rig;
    fs::path outside = rig.tmp.path / "outside";
    fs::create_directories(rig.data_dir + "/history");
    fs::create_directories(rig.data_dir + "/webview/localstorage");
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, fs::path(rig.data_dir) / "link");
    fs::create_directory_symlink(fs::path(rig.data_dir) / "webview", fs::path(rig.data_dir) / "history" / "storage");
    fs::create_directories(rig.tmp.path / "other");

    struct Case {
        std::string dir;
        bool allowed;
    } cases[] = {
        {rig.data_dir + "/history", true},
        {rig.data_dir + "/history/", true},
        {rig.data_dir + "/history/2024/05", true},
        {rig.data_dir + "/backups/2024", false},
        {rig.data_dir + "/webview", false}, // the web view's own storage
        {rig.data_dir + "/webview/localstorage", false},
        {rig.data_dir + "/history/../webview", false},
        {rig.data_dir + "/history/storage", false}, // a symlink from the history to the storage
        {rig.data_dir + "/history-evil", false},
        {rig.data_dir, false},
        {rig.data_dir + "/", false},
        {rig.data_dir + "/history/../..", false},
        {rig.data_dir + "/../app.quellmir.desktop.evil", false},
        {rig.data_dir + "-evil/history", false},
        {rig.data_dir + "/link/sub", false}, // a symlink out of the data folder
        {(rig.tmp.path / "other").string(), false},
        {"/", false},
        {"/etc", false},
        {"history", false},
        {"", false},
        {std::string("/tmp/a\0b", 8), false},
    };
    for (const Case& c : cases) {
        std::string got = describe(rig.call("allow_history_dir", {{"dir", c.dir}}));
        if (c.allowed) EXPECT_EQ(got, "json null") << c.dir;
        else EXPECT_EQ(got, "error not an allowed history folder: " + c.dir) << c.dir;
    }
    // Refused paths must not be created even in part, and only the allowed folder ends up in the
    // scope.
    EXPECT_FALSE(fs::exists(outside / "sub")) << "a refused folder must not be created";
    EXPECT_FALSE(fs::exists(rig.data_dir + "-evil"));
    EXPECT_FALSE(fs::exists(rig.data_dir + "/backups"));
    EXPECT_TRUE(fs::is_directory(rig.data_dir + "/history/2024/05"));
    EXPECT_TRUE(rig.scope.check(rig.data_dir + "/history/2024/05/f").ok());
    EXPECT_FALSE(rig.scope.check(rig.data_dir + "/webview/localstorage/f").ok());
    EXPECT_FALSE(rig.scope.check((outside / "f").string()).ok());
}

// A regular file stands where the history folder should be, so creating it fails. The answer is an
// error with non-empty text, and nothing is added to the scope.
TEST(HistoryFolders, AFileInTheWayGivesTheSystemsText) {
    Rig rig;
    fs::create_directories(rig.data_dir);
    { std::FILE* f = std::fopen((rig.data_dir + "/history").c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
    const Answer& a = rig.call("default_history_dir");
    ASSERT_EQ(a.kind(), Answer::Kind::error);
    EXPECT_FALSE(a.data().empty());
    EXPECT_TRUE(rig.scope.empty());
}

// Connects over TCP to the given loopback port, returning -1 if the connect fails.
int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(OAuthCaptureCommand, AnswersTheRedirectOnTheMainLoopAndRefusesASecondCall) {
    Rig rig;
    const Answer* first = nullptr;
    shell::Call c;
    c.command = "oauth_capture";
    c.args = {{"authorizeUrl", "https://id.example/authorize?x=1&state=xyz"}};
    c.window_label = "main";
    rig.registry.dispatch(c, [&](Answer a) { rig.answers.push_back(std::move(a)); });
    // The capture answers only after the redirect arrives, so nothing may be answered yet.
    EXPECT_TRUE(rig.answers.empty()) << "the capture must not block the caller";

    // Waits up to 10 s for on_listening to report the chosen port before connecting.
    for (auto end = std::chrono::steady_clock::now() + 10s; rig.listening_port == 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    ASSERT_NE(rig.listening_port.load(), 0);

    // A second sign-in while one runs is refused at once.
    rig.registry.dispatch(c, [&](Answer a) { rig.answers.push_back(std::move(a)); });
    ASSERT_TRUE(rig.wait_answers(1));
    // The refusal arrives while the first call is still pending, so it is answers[0].
    EXPECT_EQ(describe(rig.answers[0]), "error a sign-in is already in progress");

    int fd = connect_to(std::uint16_t(rig.listening_port.load()));
    ASSERT_GE(fd, 0);
    std::string request = "GET /?code=a%2Bb+c&state=xyz HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE in the test process.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    char buf[512];
    // Reading until recv returns 0 or fails waits for the capture to send its reply and close the
    // connection.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
    ASSERT_TRUE(rig.wait_answers(2));
    first = &rig.answers[1];
    // The first call's answer arrives second, decoded: "a%2Bb+c" becomes "a+b c". The opener saw
    // the authorize address exactly once, so the refused second call opened nothing.
    EXPECT_EQ(describe(*first), R"(json {"code":"a+b c","state":"xyz","error":null})");
    EXPECT_EQ(rig.opener.opened, std::vector<std::string>{"https://id.example/authorize?x=1&state=xyz"});
}

} // namespace
