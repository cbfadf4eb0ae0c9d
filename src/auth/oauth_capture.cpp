#include "auth/oauth_capture.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "auth/pages.hpp"
#include "auth/query.hpp"

namespace quellmir::auth {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxDrain = 64 * 1024;

std::string errno_text(int err) {
    return std::strerror(err);
}

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd = -1;
};

// One capture per process: the port is a single resource, and a second caller should hear so plainly.
std::atomic<bool> g_capture_busy{false};

class BusyGuard {
  public:
    BusyGuard() : m_owned(!g_capture_busy.exchange(true)) {}
    ~BusyGuard() {
        if (m_owned) g_capture_busy.store(false);
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    bool owned() const { return m_owned; }

  private:
    bool m_owned;
};

struct Connection {
    Fd fd;
    std::string bytes;
    Clock::time_point accepted;
    Clock::time_point read_deadline;
    bool done = false; // header block complete, buffer full, peer finished or failed
};

bool header_block_complete(const std::string& bytes) {
    return bytes.find("\r\n\r\n") != std::string::npos || bytes.find("\n\n") != std::string::npos;
}

void read_available(Connection& conn) {
    char chunk[REQUEST_BUFFER_SIZE];
    while (!conn.done) {
        const std::size_t room = REQUEST_BUFFER_SIZE - conn.bytes.size();
        const ssize_t n = ::recv(conn.fd.get(), chunk, room, 0);
        if (n > 0) {
            conn.bytes.append(chunk, static_cast<std::size_t>(n));
            conn.done = conn.bytes.size() >= REQUEST_BUFFER_SIZE || header_block_complete(conn.bytes);
        } else if (n == 0) {
            conn.done = true;
        } else if (errno == EINTR) {
            continue;
        } else {
            conn.done = errno != EAGAIN && errno != EWOULDBLOCK;
            return;
        }
    }
}

// A request is whole once its header block ended, or once the buffer filled after its request line
// ended; one cut off by its read time or by the peer could carry a cut-off value, and a request line
// longer than the buffer (a page's long image URL, say) is not a redirect that can be read.
bool request_complete(const Connection& conn) {
    if (header_block_complete(conn.bytes)) return true;
    return conn.bytes.size() >= REQUEST_BUFFER_SIZE && conn.bytes.find('\n') != std::string::npos;
}

// What the request carried when it is whole and carries the state the sign-in was started with.
std::optional<OAuthCapture> redirect_of(const Connection& conn, const std::optional<std::string>& expected_state) {
    if (!request_complete(conn)) return std::nullopt;
    const std::string text = utf8_lossy(conn.bytes);
    const std::string_view query = request_query(text);
    OAuthCapture got{query_param(query, "code"), query_param(query, "state"), query_param(query, "error")};
    if ((got.code || got.error) && got.state == expected_state) return got;
    return std::nullopt;
}

// Sends a page and closes the connection.
void answer(Connection& conn, std::string_view page) {
    const std::string reply = http_answer(page);
    std::size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t n = ::send(conn.fd.get(), reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // write errors are ignored; a full send buffer on a ~400-byte page means a dead peer
    }
    ::shutdown(conn.fd.get(), SHUT_WR);
    // Unread request bytes would turn the close into a reset that can cost the browser the page.
    char sink[4096];
    for (std::size_t drained = 0; drained < kMaxDrain;) {
        const ssize_t n = ::recv(conn.fd.get(), sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0) break;
        drained += static_cast<std::size_t>(n);
    }
    conn.fd.reset();
}

// The page for a request once the sign-in's outcome is known: every redirect of this sign-in shows that
// outcome (a second tab is told the truth), anything else the failure page.
std::string_view page_for(const std::optional<OAuthCapture>& own, const std::optional<OAuthCapture>& outcome) {
    return own && outcome && outcome->code ? SIGNED_IN_PAGE : SIGN_IN_FAILED_PAGE;
}

bool transient_accept_error(int err) {
    switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    // Pending network errors that Linux reports through accept on the new socket.
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

Result<Fd> open_listener(std::uint16_t port, std::uint16_t& bound_port) {
    const std::string prefix = "could not bind 127.0.0.1:" + std::to_string(port) + ": ";
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fail(prefix + errno_text(errno));
    // Lets a new capture bind while sockets of the previous one sit in TIME_WAIT; never shares a live
    // listener.
    const int one = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        return fail(prefix + errno_text(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return fail(prefix + errno_text(errno));
    if (::listen(fd.get(), kListenBacklog) != 0) return fail(prefix + errno_text(errno));
    socklen_t len = sizeof addr;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return fail(prefix + errno_text(errno));
    bound_port = ntohs(addr.sin_port);
    return fd;
}

int millis_until(Clock::time_point now, Clock::time_point then) {
    if (then <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
    return static_cast<int>(std::min<long long>(ms, ACCEPT_POLL_INTERVAL.count()));
}

bool has_pending(int listener) {
    pollfd probe{listener, POLLIN, 0};
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & POLLIN);
}

// The oldest connection still short of a whole request, once it has had its grace: it gives up its slot.
bool drop_stale(std::vector<Connection>& conns, Clock::time_point now) {
    const auto oldest = std::find_if(conns.begin(), conns.end(), [](const Connection& c) { return !c.done; });
    if (oldest == conns.end() || now - oldest->accepted < kSlotGrace) return false;
    answer(*oldest, SIGN_IN_FAILED_PAGE);
    conns.erase(oldest);
    return true;
}

// When a full set of slots may give one up: the oldest unfinished connection's grace end, or never.
std::optional<Clock::time_point> next_slot_free(const std::vector<Connection>& conns) {
    const auto oldest = std::find_if(conns.begin(), conns.end(), [](const Connection& c) { return !c.done; });
    if (oldest == conns.end()) return std::nullopt;
    return oldest->accepted + kSlotGrace;
}

// Takes what waits in the backlog while there is a slot, or, with `evict`, one a stale connection gives
// up. Answers an accept failure's text, or nothing.
std::optional<std::string> accept_pending(int listener, std::vector<Connection>& conns,
                                          std::chrono::milliseconds read_timeout, bool evict) {
    for (;;) {
        if (conns.size() >= kMaxOpenConnections &&
            !(evict && has_pending(listener) && drop_stale(conns, Clock::now())))
            return std::nullopt;
        Fd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (fd) {
            const auto now = Clock::now();
            conns.push_back({std::move(fd), {}, now, now + read_timeout});
            read_available(conns.back());
            continue;
        }
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) return std::nullopt;
        if (transient_accept_error(err)) continue;
        return "accept failed: " + errno_text(err);
    }
}

// Before the listener goes, requests already under way (a second tab's redirect, say) are taken and
// given a little time to arrive whole, then answered: a redirect of this sign-in with its outcome's page,
// anything else with the failure page.
void answer_the_rest(int listener, std::vector<Connection>& conns, const std::optional<std::string>& expected_state,
                     const OAuthCapture& outcome, std::chrono::milliseconds read_timeout) {
    const auto until = Clock::now() + kClosingGrace;
    std::vector<pollfd> fds;
    for (;;) {
        (void)accept_pending(listener, conns, read_timeout, false);
        const auto now = Clock::now();
        fds.clear();
        for (const auto& conn : conns)
            if (!conn.done) fds.push_back({conn.fd.get(), POLLIN, 0});
        if (fds.empty() || now >= until) break;
        if (conns.size() < kMaxOpenConnections) fds.push_back({listener, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), millis_until(now, until)) < 0 && errno != EINTR) break;
        for (auto& conn : conns)
            if (!conn.done) read_available(conn);
    }
    for (auto& conn : conns) answer(conn, page_for(redirect_of(conn, expected_state), outcome));
    conns.clear();
}

} // namespace

nlohmann::ordered_json OAuthCapture::to_json() const {
    const auto value = [](const std::optional<std::string>& v) -> nlohmann::ordered_json {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["code"] = value(code);
    out["state"] = value(state);
    out["error"] = value(error);
    return out;
}

Status check_browser_url(std::string_view url) {
    const auto refuse = [] { return fail("only http and https sign-in addresses can be opened"); };
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return refuse();
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (scheme != "http" && scheme != "https") return refuse();
    const std::string_view rest = url.substr(colon + 1);
    if (rest.size() < 3 || rest.substr(0, 2) != "//" || rest[2] == '/' || rest[2] == '?' || rest[2] == '#')
        return refuse();
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) return refuse();
    }
    return ok_status();
}

Result<OAuthCapture> loopback_capture(const std::string& authorize_url, const UrlOpener& open_url,
                                      const CaptureOptions& options) {
    if (auto checked = check_browser_url(authorize_url); !checked) return fail(checked.error());
    BusyGuard busy;
    if (!busy.owned()) return fail("a sign-in is already in progress");
    // Only the redirect of this sign-in carries the state its authorization URL sent out.
    const std::optional<std::string> expected_state = query_param(url_query(authorize_url), "state");

    std::uint16_t bound_port = 0;
    auto opened = open_listener(options.port, bound_port);
    if (!opened) return fail(opened.error());
    Fd listener = std::move(opened.value());
    if (options.on_listening) options.on_listening(bound_port);

    if (!open_url) return fail("could not open the browser: no URL opener");
    // A missing browser or handler is reported at once here, rather than after the full wait.
    if (auto launched = open_url(authorize_url); !launched)
        return fail("could not open the browser: " + launched.error());

    const auto deadline = Clock::now() + options.timeout;
    std::vector<Connection> conns;
    std::vector<pollfd> fds;

    for (;;) {
        if (options.cancel && options.cancel->load())
            return fail("oauth task failed: the sign-in was cancelled");
        auto now = Clock::now();
        // A connection accepted before the deadline still gets its read time.
        const bool accepting = now < deadline;
        if (!accepting && conns.empty()) return fail("sign-in timed out");

        int wait_ms = static_cast<int>(ACCEPT_POLL_INTERVAL.count());
        if (accepting) wait_ms = std::min(wait_ms, millis_until(now, deadline));
        bool poll_listener = accepting;
        // All slots taken: the listener is watched again once one of them may be given up, so a crowd
        // waiting in the backlog neither spins this loop nor waits out whole read times.
        if (accepting && conns.size() >= kMaxOpenConnections) {
            const auto free_at = next_slot_free(conns);
            if (!free_at || now < *free_at) {
                poll_listener = false;
                if (free_at) wait_ms = std::min(wait_ms, millis_until(now, *free_at));
            }
        }
        fds.clear();
        if (poll_listener) fds.push_back({listener.get(), POLLIN, 0});
        for (const auto& conn : conns) {
            fds.push_back({conn.fd.get(), POLLIN, 0});
            wait_ms = std::min(wait_ms, millis_until(now, conn.read_deadline));
        }
        if (::poll(fds.data(), fds.size(), wait_ms) < 0) {
            if (errno == EINTR) continue;
            return fail("accept failed: " + errno_text(errno));
        }

        const std::size_t first_conn = poll_listener ? 1 : 0;
        for (std::size_t i = 0; i < conns.size(); ++i)
            if (fds[first_conn + i].revents != 0) read_available(conns[i]);

        if (poll_listener && (fds[0].revents & POLLIN)) {
            if (auto failed = accept_pending(listener.get(), conns, options.read_timeout, true))
                return fail(std::move(*failed));
        }

        // Requests that are whole, ended or out of time are answered. Anything that is not a redirect of
        // this sign-in (an icon fetch, a silent pre-connection, a page's long image URL, a forged, cut-off
        // or garbled request) gets the failure page and the capture waits on.
        now = Clock::now();
        std::optional<OAuthCapture> captured;
        for (auto it = conns.begin(); it != conns.end();) {
            if (!it->done && now < it->read_deadline) {
                ++it;
                continue;
            }
            std::optional<OAuthCapture> own = redirect_of(*it, expected_state);
            if (own && !captured) captured = own;
            answer(*it, page_for(own, captured));
            it = conns.erase(it);
        }
        if (captured) {
            answer_the_rest(listener.get(), conns, expected_state, *captured, options.read_timeout);
            return std::move(*captured);
        }
    }
}

OAuthCaptureRunner::OAuthCaptureRunner(UrlOpener open_url, CaptureOptions options)
    : m_open_url(std::move(open_url)), m_options(std::move(options)) {
    m_options.cancel = &m_cancel;
}

OAuthCaptureRunner::~OAuthCaptureRunner() {
    m_cancel.store(true);
    std::lock_guard lock(m_mutex);
    release_worker();
}

void OAuthCaptureRunner::release_worker() {
    if (!m_worker.joinable()) return;
    // Called from inside `done`, the worker has nothing left to do but return.
    if (m_worker.get_id() == std::this_thread::get_id())
        m_worker.detach();
    else
        m_worker.join();
}

void OAuthCaptureRunner::start(std::string authorize_url, Done done) {
    if (m_running.exchange(true)) {
        done(fail("a sign-in is already in progress"));
        return;
    }
    std::lock_guard lock(m_mutex);
    release_worker();
    try {
        m_worker = std::thread([this, url = std::move(authorize_url), done]() mutable {
            Result<OAuthCapture> result = fail("oauth task failed: unknown error");
            try {
                result = loopback_capture(url, m_open_url, m_options);
            } catch (const std::exception& e) {
                result = fail(std::string("oauth task failed: ") + e.what());
            } catch (...) {
            }
            // Free before answering, so a caller told of the failure can start again right away.
            m_running.store(false);
            done(std::move(result));
        });
    } catch (const std::exception& e) {
        m_running.store(false);
        done(fail(std::string("oauth task failed: ") + e.what()));
    }
}

} // namespace quellmir::auth
