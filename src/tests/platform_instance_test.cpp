// The single-instance guard: a later start reaches the running one and ends; strangers and leftovers
// neither show the window nor keep a start from running.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/unix/unix_instance.hpp"

namespace fs = std::filesystem;
using quellmir::platform::InstanceRole;
using quellmir::platform::unix_host::UnixSingleInstance;
using quellmir::platform::unix_host::instance_dir;
using quellmir::platform::unix_host::instance_name;
using namespace std::chrono_literals;

namespace {

// Makes a fresh folder through mkdtemp, which fills in the XXXXXX, and removes the whole tree
// afterwards; the error_code overload keeps the destructor from throwing.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/qm-inst-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Returns a connected descriptor, or -1 after closing the socket; addr is zeroed, so strncpy
// leaves the last byte of sun_path as a terminator even when the path is cut short.
int connect_to(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Polls up to 100 times at 20 ms, about two seconds, then checks once more, for effects that
// arrive on the guard's own thread.
bool eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 100 && !pred(); ++i) std::this_thread::sleep_for(20ms);
    return pred();
}

} // namespace

TEST(SingleInstance, ALaterStartIsHandedOverAndTheRunningOneShowsOncePerStart) {
    TempDir tmp;
    // The "rt" folder does not exist yet, so the first claim has to create it.
    const std::string dir = (tmp.path / "rt").string();
    std::atomic<int> shown{0};
    UnixSingleInstance first(dir, "a");
    auto role = first.claim([&] { ++shown; });
    ASSERT_TRUE(role) << role.error();
    EXPECT_EQ(role.value(), InstanceRole::first);
    struct stat st{};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits; 0700 is read, write and enter for the owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder is the user's alone";

    // Each later start with the same name hands over and adds exactly one show to the running
    // guard, so after the second one shown is 2.
    for (int n = 1; n <= 2; ++n) {
        UnixSingleInstance later(dir, "a");
        auto r = later.claim([] { ADD_FAILURE() << "a start that hands over never shows"; });
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r.value(), InstanceRole::handed_over);
        EXPECT_EQ(shown.load(), n);
    }

    // Another data folder is another program.
    UnixSingleInstance other(dir, "b");
    // An empty callback is accepted; the different name "b" gets its own lock and socket in the
    // same folder.
    auto r = other.claim({});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value(), InstanceRole::first);
}

// The first guard's destructor removes its socket file, and after that the same name can be
// claimed as first again.
TEST(SingleInstance, OnceTheRunningOneHasEndedTheNextStartRuns) {
    TempDir tmp;
    const std::string dir = (tmp.path / "rt").string();
    std::string sock;
    {
        UnixSingleInstance first(dir, "a");
        ASSERT_EQ(first.claim({}).value(), InstanceRole::first);
        sock = first.socket_path();
        EXPECT_TRUE(fs::exists(sock));
    }
    EXPECT_FALSE(fs::exists(sock));
    UnixSingleInstance next(dir, "a");
    EXPECT_EQ(next.claim({}).value(), InstanceRole::first);
}

TEST(SingleInstance, ASocketLeftByACrashedProcessDoesNotStopAStart) {
    TempDir tmp;
    const std::string dir = (tmp.path / "rt").string();
    // The folder is made by hand with owner-only rights, because the guard refuses a folder that
    // others can enter.
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    UnixSingleInstance probe(dir, "a");
    {
        // A bound socket nobody listens on any more, as a killed process leaves it.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, probe.socket_path().c_str(), sizeof addr.sun_path - 1);
        // Binding creates the socket file, and closing without listen leaves a file that refuses
        // connections.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    std::atomic<int> shown{0};
    // The guard has to treat the refused socket as left over and take the name, and later starts
    // must still reach it.
    auto role = probe.claim([&] { ++shown; });
    ASSERT_TRUE(role) << role.error();
    EXPECT_EQ(role.value(), InstanceRole::first);
    UnixSingleInstance later(dir, "a");
    EXPECT_EQ(later.claim({}).value(), InstanceRole::handed_over);
    EXPECT_EQ(shown.load(), 1);
}

TEST(SingleInstance, StrangeRequestsShowNothingAndDoNotBlockTheNextStart) {
    TempDir tmp;
    const std::string dir = (tmp.path / "rt").string();
    std::atomic<int> shown{0};
    UnixSingleInstance first(dir, "a");
    ASSERT_EQ(first.claim([&] { ++shown; }).value(), InstanceRole::first);

    // Empty, wrong case, no newline, a doubled line, 100000 bytes and an embedded NUL: none of
    // these may show the window.
    const std::string cases[] = {"", "SHOW\n", "show", "show\nshow\n", std::string(100000, 'x'), std::string("sh\0ow\n", 6)};
    for (const std::string& body : cases) {
        int fd = connect_to(first.socket_path());
        ASSERT_GE(fd, 0);
        // MSG_NOSIGNAL stops a peer that has already closed from raising SIGPIPE and killing the
        // test; (void)! discards the result without a warning.
        if (!body.empty()) (void)!::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // Shutting down the write side ends the body, and recv then waits until the guard closes,
        // so each case is finished before the next one starts.
        char b[8];
        (void)!::recv(fd, b, sizeof b, 0); // the guard closes without answering
        ::close(fd);
    }
    // One that connects and says nothing, still open while the next start comes.
    int silent = connect_to(first.socket_path());
    ASSERT_GE(silent, 0);
    EXPECT_EQ(shown.load(), 0);

    // The silent connection is still open while this claim runs, so the timing checks that the
    // guard stops waiting for a peer that says nothing and then serves the later start.
    const auto t0 = std::chrono::steady_clock::now();
    UnixSingleInstance later(dir, "a");
    auto r = later.claim({});
    ::close(silent);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value(), InstanceRole::handed_over);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s) << "a silent peer holds the guard a second at most";
    // The show runs on the guard's side after the hand-over, so it is polled for rather than
    // checked at once.
    EXPECT_TRUE(eventually([&] { return shown.load() == 1; }));
}

TEST(SingleInstance, AFolderOthersCouldEnterIsRefused) {
    TempDir tmp;
    const fs::path open_dir = tmp.path / "open";
    fs::create_directory(open_dir);
    // perms::all replaces the mode with 0777.
    fs::permissions(open_dir, fs::perms::all, fs::perm_options::replace);
    const fs::path target = tmp.path / "target";
    fs::create_directory(target);
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path link = tmp.path / "link";
    // The link points at a valid 0700 folder and is still refused as not a folder, so the guard
    // does not follow it.
    fs::create_directory_symlink(target, link);
    const fs::path file = tmp.path / "file";
    { std::FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }

    const struct {
        const char* what;
        fs::path dir;
        const char* error;
    } cases[] = {
        {"open to everyone", open_dir, "open to other users"},
        {"a symbolic link", link, "not a folder"},
        {"a file", file, "not a folder"},
        {"under a missing parent", tmp.path / "missing" / "rt", "cannot make"},
    };
    for (const auto& c : cases) {
        UnixSingleInstance guard(c.dir.string(), "a");
        auto r = guard.claim({});
        ASSERT_FALSE(r) << c.what;
        // Each refusal is matched by a substring of its error text.
        EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
    }
}

TEST(SingleInstance, ALockHeldByAProcessThatNeverListensStillKeepsASecondStartOut) {
    TempDir tmp;
    const std::string dir = (tmp.path / "rt").string();
    UnixSingleInstance first(dir, "a");
    ASSERT_EQ(first.claim({}).value(), InstanceRole::first);
    ::unlink(first.socket_path().c_str()); // as if its socket had been removed by hand
    // With the socket unlinked the lock is still held but nothing answers; the third argument
    // bounds the wait, here 300 ms, after which the result is unanswered rather than an error.
    UnixSingleInstance later(dir, "a", 300ms);
    const auto t0 = std::chrono::steady_clock::now();
    auto r = later.claim({});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value(), InstanceRole::unanswered);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s) << "the wait ends";
}

// A non-null, non-empty, absolute runtime folder is joined with the name; a null, empty or
// relative one falls back to /tmp/<name>-<effective uid>.
TEST(SingleInstance, FolderAndNameFromTheEnvironment) {
    EXPECT_EQ(instance_dir("/run/user/7", "app.x"), "/run/user/7/app.x");
    const std::string fallback = "/tmp/app.x-" + std::to_string(::geteuid());
    for (const char* env : {static_cast<const char*>(nullptr), "", "relative/dir"}) EXPECT_EQ(instance_dir(env, "app.x"), fallback);
    EXPECT_EQ(instance_name("/home/u/.local/share/app"), instance_name("/home/u/.local/share/app"));
    EXPECT_NE(instance_name("/home/u/.local/share/app"), instance_name("/home/v/.local/share/app"));
    // The name depends only on the data path and is "instance-" (9 characters) plus 16 more, 25 in
    // all.
    EXPECT_EQ(instance_name("x").size(), std::string("instance-").size() + 16);
}
