/*
 * Allows one running process per folder and name by holding an exclusive flock on a lock file, and
 * lets later starts reach the holder over a Unix socket beside it. claim either wins the lock or,
 * when the lock is busy, connects as a client in hand_over. On a win it listens and starts a
 * thread that answers each show line from the same user with an ok line after calling on_show. The
 * destructor stops that thread through a pipe before closing the descriptors it polls.
 */
#include "platform/unix/unix_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quellmir::platform::unix_host {
namespace {

// The request and the reply must match these exact lines. sizeof counts the NUL, so senders pass
// sizeof - 1.
constexpr char kShow[] = "show\n";
constexpr char kAnswer[] = "ok\n";
// A request is one short line; anything longer is not ours.
constexpr std::size_t kMaxRequest = 64;

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Resets the slot to -1, so a second call on the same slot does nothing.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The folder must be ours alone: another user able to write there could answer in our place.
Status private_dir(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text("cannot make " + dir));
    struct stat st{};
    // Uses lstat, not stat: a symlink in place of the folder fails the folder check instead of
    // being followed.
    if (::lstat(dir.c_str(), &st) != 0) return fail(errno_text("cannot read " + dir));
    if (!S_ISDIR(st.st_mode)) return fail(dir + " is not a folder");
    if (st.st_uid != ::geteuid()) return fail(dir + " belongs to another user");
    // No group or other permission bits may be set: 0700 passes, 0750 fails.
    if ((st.st_mode & 077) != 0) return fail(dir + " is open to other users");
    return ok_status();
}

Result<sockaddr_un> address_of(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // >= leaves room for the NUL copied below.
    if (path.size() >= sizeof(addr.sun_path)) return fail("socket path too long: " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

void set_timeout(int fd, std::chrono::milliseconds wait) {
    timeval tv{};
    // Splits milliseconds for timeval, so 1500 ms gives 1 s and 500000 µs. The same limit is set
    // for both receives and sends.
    tv.tv_sec = static_cast<time_t>(wait.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool send_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// One line of at most kMaxRequest bytes, or empty when the peer sends more, less or nothing in time.
std::string read_line(int fd) {
    std::string line;
    char buf[kMaxRequest];
    // Each recv asks only for the bytes still allowed, so the line never grows past kMaxRequest.
    while (line.size() < kMaxRequest) {
        ssize_t r = ::recv(fd, buf, kMaxRequest - line.size(), 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return {};
        line.append(buf, static_cast<std::size_t>(r));
        // The newline must be the last byte read. "show\nx" yields empty, and so does a peer that
        // stops before any newline.
        if (auto nl = line.find('\n'); nl != std::string::npos) return nl + 1 == line.size() ? line : std::string();
    }
    return {};
}

} // namespace

UnixSingleInstance::UnixSingleInstance(std::string dir, std::string name, std::chrono::milliseconds wait)
    : m_dir(std::move(dir)), m_name(std::move(name)), m_wait(wait) {}

UnixSingleInstance::~UnixSingleInstance() {
    // A joinable thread means claim reached the listening state. One byte on the pipe wakes its
    // poll, so join can return.
    if (m_thread.joinable()) {
        char b = 0;
        (void)!::write(m_stop[1], &b, 1);
        m_thread.join();
    }
    close_fd(m_stop[0]);
    close_fd(m_stop[1]);
    // Only the process that listened removes the socket, so a start that handed over leaves the
    // running one's socket alone.
    if (m_listen >= 0) {
        close_fd(m_listen);
        ::unlink(socket_path().c_str());
    }
    // The lock file stays: removing it would let a start that opened it meanwhile lock a file no one else sees.
    close_fd(m_lock);
}

Result<InstanceRole> UnixSingleInstance::claim(std::function<void()> on_show) {
    if (m_lock >= 0) return fail("already claimed");
    if (Status s = private_dir(m_dir); !s) return fail(s.error());
    auto addr = address_of(socket_path());
    if (!addr) return fail(addr.error());
    int lock = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return fail(errno_text("cannot open " + lock_path()));
    // Non-blocking: a held lock fails at once with EWOULDBLOCK, meaning another process holds it.
    // Any other error is reported instead.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(lock);
        if (err != EWOULDBLOCK) {
            errno = err;
            return fail(errno_text("cannot lock " + lock_path()));
        }
        return hand_over();
    }
    // The lock is held from here for the object's life; the close in the destructor releases it.
    m_lock = lock;

    // A socket file left by a process that died is stale: the lock says no one serves it.
    ::unlink(socket_path().c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errno_text("cannot make the instance socket"));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) != 0 || ::listen(fd, 8) != 0) {
        std::string e = errno_text("cannot listen on " + socket_path());
        ::close(fd);
        return fail(e);
    }
    if (::pipe2(m_stop, O_CLOEXEC) != 0) {
        std::string e = errno_text("cannot make a pipe");
        ::close(fd);
        return fail(e);
    }
    m_listen = fd;
    // The thread gets its own copy of on_show. It reads m_listen and m_stop, which are both set
    // before it starts.
    m_thread = std::thread([this, show = std::move(on_show)]() mutable { listen_loop(std::move(show)); });
    return InstanceRole::first;
}

Result<InstanceRole> UnixSingleInstance::hand_over() {
    auto addr = address_of(socket_path());
    if (!addr) return fail(addr.error());
    // The running process may hold the lock a moment before it listens.
    const auto deadline = std::chrono::steady_clock::now() + m_wait;
    // Retries every 100 ms until m_wait runs out (about 50 tries with the 5-second default), then
    // reports unanswered.
    while (true) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(errno_text("cannot make a socket"));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) == 0) {
            set_timeout(fd, m_wait);
            bool sent = send_all(fd, kShow, sizeof kShow - 1);
            std::string answer = sent ? read_line(fd) : std::string();
            ::close(fd);
            // Only an exact "ok\n" counts as handed over; a silent peer or a wrong reply leaves
            // this start unanswered.
            return answer == kAnswer ? InstanceRole::handed_over : InstanceRole::unanswered;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return InstanceRole::unanswered;
}

void UnixSingleInstance::listen_loop(std::function<void()> on_show) {
    while (true) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        // Waits with no timeout; only a connection or the stop pipe wakes it.
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // The loop ends on a byte on the stop pipe, on its write end closing, or on a poll error
        // other than EINTR.
        if (n < 0 || (fds[1].revents & (POLLIN | POLLHUP))) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        // Connections are handled one at a time on this thread, and serve's 1-second timeout
        // bounds each one.
        serve(conn, on_show);
        ::close(conn);
    }
}

void UnixSingleInstance::serve(int conn, const std::function<void()>& on_show) {
    ucred peer{};
    socklen_t len = sizeof peer;
    // SO_PEERCRED gives the connecting process's uid; only the same effective user may ask for the
    // window.
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) return;
    // A peer that sends nothing holds this loop for a second at most.
    set_timeout(conn, std::chrono::seconds(1));
    if (read_line(conn) != kShow) return;
    // on_show runs before the reply, so handed_over means the callback has already run.
    if (on_show) on_show();
    send_all(conn, kAnswer, sizeof kAnswer - 1);
}

std::string instance_dir(const char* xdg_runtime_dir, const std::string& identifier) {
    // A null or relative XDG_RUNTIME_DIR falls back to /tmp with the uid appended: uid 1000 gives
    // /tmp/<identifier>-1000.
    if (xdg_runtime_dir && xdg_runtime_dir[0] == '/') return std::string(xdg_runtime_dir) + "/" + identifier;
    return "/tmp/" + identifier + "-" + std::to_string(::geteuid());
}

std::string instance_name(const std::string& data_dir) {
    // FNV-1a: stable across runs and builds, unlike std::hash.
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Each byte is XORed in, then the hash is multiplied, wrapping modulo 2^64.
    for (unsigned char c : data_dir) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char out[17];
    // Sixteen zero-padded hex digits plus the NUL fill the 17-byte buffer.
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return std::string("instance-") + out;
}

} // namespace quellmir::platform::unix_host
