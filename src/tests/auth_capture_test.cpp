// The loopback capture against real sockets on 127.0.0.1, each capture on a port of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "auth/oauth_capture.hpp"
#include "auth/pages.hpp"

namespace {

using namespace quellmir;
using namespace quellmir::auth;
using namespace std::chrono_literals;

// Each constant is the complete HTTP answer for a page, so the tests compare the exact bytes the
// capture writes back.
const std::string kSignedIn = http_answer(SIGNED_IN_PAGE);
const std::string kFailed = http_answer(SIGN_IN_FAILED_PAGE);
constexpr auto kWait = 10s; // upper bound for anything a test waits on

// Owns one descriptor and closes it on destruction. A move leaves the source at -1, so only one
// owner closes it, and Socket can live in a std::vector.
struct Socket {
    int fd = -1;
    explicit Socket(int f) : fd(f) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    Socket(Socket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

// Uses EXPECT rather than ASSERT because the function returns a value. On a failed connect the
// socket is still returned, and the later reads fail on their own.
Socket connect_to(std::uint16_t port) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // This 5 s receive timeout is what bounds read_to_end. Without it, a capture that never
    // answers would hang the test.
    timeval tv{5, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    return s;
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a peer that has already
// closed into an error instead of SIGPIPE. A failed ASSERT here returns only from send_all, not
// from the test.
void send_all(const Socket& s, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(s.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Everything the server sends until it closes (bounded by the 5 s receive timeout).
std::string read_to_end(const Socket& s) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
        // A return of 0 is the server closing the connection. -1 covers errors and the receive
        // timeout, so a reply cut short shows up as a mismatch, not a hang.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Opens one fresh connection per call and returns everything the capture sends back before it
// closes.
std::string request(std::uint16_t port, std::string_view bytes) {
    Socket s = connect_to(port);
    send_all(s, bytes);
    return read_to_end(s);
}

// A capture running on its own thread, with a recording opener.
class Capture {
  public:
    // The default port is swapped for 0 so the system picks a free one for each capture. The
    // constructor blocks until on_listening reports the port or kWait passes. On timeout port_
    // stays 0, which every test asserts against.
    explicit Capture(CaptureOptions options = {}, Status opener_answer = ok_status()) {
        options.port = options.port == SIGN_IN_PORT ? 0 : options.port;
        // A test that stops early must not leave a capture waiting out the real three minutes.
        if (options.timeout == SIGN_IN_TIMEOUT) options.timeout = 20s;
        options.on_listening = [this](std::uint16_t p) { m_port.set_value(p); };
        // The capture runs on a std::async thread that uses this object. m_result is declared
        // last, so it is destroyed first, and its destructor waits for that thread while m_mutex
        // and m_opened still exist.
        m_result = std::async(std::launch::async, [this, options, opener_answer] {
            return loopback_capture(
                "https://id.example/authorize?state=xyz",
                [this, opener_answer](const std::string& url) {
                    // The opener runs on the capture thread, and opened() reads the list from the
                    // test thread, so both take the mutex.
                    std::lock_guard lock(m_mutex);
                    m_opened.push_back(url);
                    return opener_answer;
                },
                options);
        });
        auto port = m_port.get_future();
        if (port.wait_for(kWait) == std::future_status::ready) port_ = port.get();
    }

    // If the capture is still waiting, sends it an error redirect carrying the matching state xyz
    // to end it. Without that, m_result's destructor would wait out the whole 20 s timeout. After
    // result() has taken the value, valid() is false and nothing is sent.
    ~Capture() {
        if (port_ != 0 && m_result.valid() && !finished()) {
            Socket s = connect_to(port_);
            send_all(s, "GET /?error=test_ended&state=xyz HTTP/1.1\r\n\r\n");
            (void)read_to_end(s);
        }
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::uint16_t port() const { return port_; }
    // With the default zero wait this only polls whether the capture thread has returned.
    bool finished(std::chrono::milliseconds within = 0ms) {
        return m_result.wait_for(within) == std::future_status::ready;
    }
    // Waits up to kWait for the capture to end. It is meant to be called once per capture, since
    // get() consumes the future.
    Result<OAuthCapture> result() {
        if (!finished(kWait)) return fail("capture still running");
        return m_result.get();
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

  private:
    // Fulfilled once from on_listening; the constructor waits on its future.
    std::promise<std::uint16_t> m_port;
    std::uint16_t port_ = 0;
    std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::future<Result<OAuthCapture>> m_result;
};

// Ends a capture that a test left waiting.
void finish(Capture& capture) {
    // Ends a waiting capture the same way the destructor does, so the test can then check that
    // result() succeeds.
    if (!capture.finished()) (void)request(capture.port(), "GET /?error=test_done&state=xyz HTTP/1.1\r\n\r\n");
}

TEST(LoopbackCapture, RedirectEndsTheCaptureWithItsParameters) {
    struct Case {
        const char* name;
        std::string request;
        const std::string& page;
        std::optional<std::string> code, state, error;
    };
    // Shows how parameters are read. %2F, %3D and + decode to '/', '=' and a space. A bare LF and
    // HTTP/1.0 are accepted. A "code" with no '=' still yields an empty code rather than none.
    const Case cases[] = {
        {"code and state", "GET /?code=abc&state=xyz HTTP/1.1\r\nHost: localhost:8765\r\n\r\n", kSignedIn,
         "abc", "xyz", std::nullopt},
        {"error", "GET /?error=access_denied&state=xyz HTTP/1.1\r\n\r\n", kFailed, std::nullopt, "xyz",
         "access_denied"},
        {"error with description",
         "GET /?error=login_required&error_description=a+b&state=xyz HTTP/1.1\r\n\r\n", kFailed, std::nullopt,
         "xyz", "login_required"},
        {"encoded code and state, bare LF", "GET /callback?code=a%2Fb%3D+&state=x%79z HTTP/1.0\n\n", kSignedIn,
         "a/b= ", "xyz", std::nullopt},
        {"empty code counts", "GET /?code&state=xyz HTTP/1.1\r\n\r\n", kSignedIn, "", "xyz", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        ASSERT_NE(capture.port(), 0);
        EXPECT_EQ(request(capture.port(), c.request), c.page);
        auto result = capture.result();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result.value().code, c.code);
        EXPECT_EQ(result.value().state, c.state);
        EXPECT_EQ(result.value().error, c.error);
        // The opener is called exactly once with the sign-in URL, whichever redirect arrives.
        EXPECT_EQ(capture.opened(), std::vector<std::string>{"https://id.example/authorize?state=xyz"});
    }
    // The page body makes up the tail of the answer, right after the headers. The Content-Length
    // values pin the page sizes, so any edit to either page must update these numbers.
    EXPECT_EQ(kSignedIn.size() - SIGNED_IN_PAGE.size(), kSignedIn.find("<!doctype"));
    EXPECT_NE(kSignedIn.find("Content-Length: 234\r\n"), std::string::npos);
    EXPECT_NE(kFailed.find("Content-Length: 227\r\n"), std::string::npos);
}

TEST(LoopbackCapture, StrayRequestsGetTheFailurePageAndAreIgnored) {
    Capture capture;
    ASSERT_NE(capture.port(), 0);
    // Each request has a flaw: no code or error, a code only in a header, bytes that are not HTTP,
    // a double blank in the request line, or a state that is missing, different, differs only in
    // case, or whose first copy is wrong. Each must get the failure page and leave the capture
    // running.
    const std::string strays[] = {
        "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "GET /?state=only HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nReferer: http://localhost/?code=header\r\n\r\n",
        std::string("\x00\xFF\xFE garbage\r\n\r\n", 15),
        "GET  /?code=double-blank&state=xyz HTTP/1.1\r\n\r\n",
        // Redirects that are not this sign-in's: another state, none, or one named twice with the first wrong.
        "GET /?code=forged&state=abc HTTP/1.1\r\n\r\n",
        "GET /?code=forged HTTP/1.1\r\n\r\n",
        "GET /?error=access_denied&state=XYZ HTTP/1.1\r\n\r\n",
        "GET /?state=abc&code=forged&state=xyz HTTP/1.1\r\n\r\n",
    };
    for (const auto& stray : strays) {
        EXPECT_EQ(request(capture.port(), stray), kFailed) << stray.substr(0, 40);
        EXPECT_FALSE(capture.finished());
    }
    { // a client that connects and leaves without a byte
        Socket s = connect_to(capture.port());
        ::shutdown(s.fd, SHUT_WR);
        EXPECT_EQ(read_to_end(s), kFailed);
    }
    { // a whole redirect line whose header block the peer never ends
        Socket s = connect_to(capture.port());
        // A whole redirect line followed by EOF before the blank line must not count, because the
        // request never ended.
        send_all(s, "GET /?code=cut&state=xyz HTTP/1.1\r\nHost: localhost");
        ::shutdown(s.fd, SHUT_WR);
        EXPECT_EQ(read_to_end(s), kFailed);
    }
    EXPECT_FALSE(capture.finished());

    // An oversized header block after a good request line still delivers its code.
    const std::string big =
        "GET /?code=big&state=xyz HTTP/1.1\r\nX-Pad: " + std::string(3 * REQUEST_BUFFER_SIZE, 'p') + "\r\n\r\n";
    EXPECT_EQ(request(capture.port(), big), kSignedIn);
    auto result = capture.result();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result.value().code, "big");
}

TEST(LoopbackCapture, RequestsTooLongToReadGetTheFailurePageAndTheCaptureWaitsOn) {
    Capture capture;
    ASSERT_NE(capture.port(), 0);
    const std::string pad(REQUEST_BUFFER_SIZE, 'x');
    // Each request line overflows REQUEST_BUFFER_SIZE. In the third case the matching code and
    // state fit inside the buffer, yet the cut-off line must still be refused. Only the clean
    // redirect afterwards ends the capture.
    const std::pair<const char*, std::string> cases[] = {
        // A page in the browser can send these, with an image URL say; a cut-off value must not count.
        {"request line just over the buffer", "GET /?code=" + pad + " HTTP/1.1\r\n\r\n"},
        {"a 20 KB image URL", "GET /pixel.png?" + std::string(20'000, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n"},
        {"this sign-in's code and state, then too long",
         "GET /?code=abc&state=xyz&pad=" + pad + " HTTP/1.1\r\n\r\n"},
        {"no line end at all", std::string(4 * REQUEST_BUFFER_SIZE, 'G')},
        {"binary", std::string(REQUEST_BUFFER_SIZE + 1, '\0')},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_EQ(request(capture.port(), bytes), kFailed) << name;
        EXPECT_FALSE(capture.finished()) << name;
    }
    EXPECT_EQ(request(capture.port(), "GET /?code=real&state=xyz HTTP/1.1\r\n\r\n"), kSignedIn);
    auto result = capture.result();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result.value().code, "real");
}

TEST(LoopbackCapture, SilentConnectionDoesNotHoldUpTheRedirect) {
    CaptureOptions options;
    // If the capture served connections one at a time, the redirect would wait behind silent and
    // half for 60 s. The 5 s receive limit in request would then return an empty reply and fail
    // the test.
    options.read_timeout = 60s; // far longer than the test waits: the redirect must not queue behind it
    Capture capture(options);
    ASSERT_NE(capture.port(), 0);
    // Both sockets stay open until the end of the test, so they occupy the capture for the whole
    // time the redirect is served.
    Socket silent = connect_to(capture.port());
    Socket half = connect_to(capture.port());
    send_all(half, "GET /?code=ha");
    EXPECT_EQ(request(capture.port(), "GET /?code=real&state=xyz HTTP/1.1\r\n\r\n"), kSignedIn);
    auto result = capture.result();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result.value().code, "real");
}

TEST(LoopbackCapture, CrowdOfIdleAndTricklingClientsCannotStarveTheRedirect) {
    Capture capture; // the real read time: a crowd that sat out its read times would take minutes
    ASSERT_NE(capture.port(), 0);
    // More than the slots hold, all ahead of the redirect in the backlog; every other one sends a byte
    // now and then but never a whole request.
    constexpr std::size_t kCrowd = 120;
    // The vector is fully built before the trickle thread starts and is never resized afterwards,
    // so that thread can index it without a lock.
    std::vector<Socket> crowd;
    for (std::size_t i = 0; i < kCrowd; ++i) crowd.push_back(connect_to(capture.port()));
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop.load()) {
            // Even-numbered connections get one byte every 50 ms, and odd ones stay idle.
            // MSG_DONTWAIT keeps the loop from blocking if a socket's buffer fills or the capture
            // has dropped it.
            for (std::size_t i = 0; i < crowd.size(); i += 2) ::send(crowd[i].fd, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(50ms);
        }
    });
    // The receive time of `request` (5 s) is the bound: the redirect is served long before that.
    const std::string page = request(capture.port(), "GET /?code=real&state=xyz HTTP/1.1\r\n\r\n");
    stop.store(true);
    trickle.join();
    EXPECT_EQ(page, kSignedIn);
    auto result = capture.result();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result.value().code, "real");
    // Those that gave up their slots were told so.
    EXPECT_EQ(read_to_end(crowd[0]), kFailed);
    EXPECT_EQ(read_to_end(crowd[1]), kFailed);
}

TEST(LoopbackCapture, EveryRedirectUnderWayWhenTheCaptureEndsGetsAPage) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        const std::string& second_page; // the first shows its own outcome
        std::optional<std::string> code, error;
    };
    // Two redirects arrive before the capture ends. Only the first one read decides the result.
    // The second gets kSignedIn only when both it and the outcome were success for this sign-in,
    // and kFailed otherwise.
    const Case cases[] = {
        {"the same redirect in two tabs", "GET /?code=c1&state=xyz HTTP/1.1\r\n\r\n",
         "GET /?code=c1&state=xyz HTTP/1.1\r\n\r\n", kSignedIn, "c1", std::nullopt},
        {"a second code of this sign-in", "GET /?code=c1&state=xyz HTTP/1.1\r\n\r\n",
         "GET /?code=c2&state=xyz HTTP/1.1\r\n\r\n", kSignedIn, "c1", std::nullopt},
        // The sign-in failed: a later code must not claim otherwise.
        {"cancelled, then a code", "GET /?error=access_denied&state=xyz HTTP/1.1\r\n\r\n",
         "GET /?code=c2&state=xyz HTTP/1.1\r\n\r\n", kFailed, std::nullopt, "access_denied"},
        {"a forged one beside", "GET /?code=c1&state=xyz HTTP/1.1\r\n\r\n",
         "GET /?code=forged&state=abc HTTP/1.1\r\n\r\n", kFailed, "c1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        ASSERT_NE(capture.port(), 0);
        Socket first = connect_to(capture.port());
        Socket second = connect_to(capture.port());
        // Never sent a byte, yet it must still get the failure page when the capture ends, not be
        // left open.
        Socket preconnect = connect_to(capture.port()); // a browser's spare connection, never used
        send_all(first, c.first);
        send_all(second, c.second);
        EXPECT_EQ(read_to_end(first), c.code ? kSignedIn : kFailed);
        EXPECT_EQ(read_to_end(second), c.second_page);
        EXPECT_EQ(read_to_end(preconnect), kFailed);
        auto result = capture.result();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result.value().code, c.code);
        EXPECT_EQ(result.value().error, c.error);
    }
}

TEST(LoopbackCapture, SlowConnectionsAreAnsweredWithinTheReadTime) {
    CaptureOptions options;
    // The short read time lets the silent and partial cases time out quickly. The trickled request
    // below takes about 100 ms in all, which stays within it.
    options.read_timeout = 300ms;
    Capture capture(options);
    ASSERT_NE(capture.port(), 0);

    { // nothing at all within the read time: failure page, capture goes on
        Socket silent = connect_to(capture.port());
        EXPECT_EQ(read_to_end(silent), kFailed);
        EXPECT_FALSE(capture.finished());
    }
    { // a request still incomplete at the read time ends nothing, even with a whole redirect line
        // The second partial has a complete redirect line but no blank line to end the headers.
        // Running out of read time must void it rather than deliver its code.
        for (const char* partial : {"GET /favic", "GET /?code=early&state=xyz HTTP/1.1\r\n"}) {
            Socket slow = connect_to(capture.port());
            send_all(slow, partial);
            EXPECT_EQ(read_to_end(slow), kFailed) << partial;
            EXPECT_FALSE(capture.finished());
        }
    }
    { // a request that trickles in within the read time is read whole
        Socket slow = connect_to(capture.port());
        for (const char* piece : {"GET /?co", "de=slow&st", "ate=xyz HTTP/1.1\r\n", "Host: x\r\n", "\r\n"}) {
            send_all(slow, piece);
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(read_to_end(slow), kSignedIn);
    }
    auto result = capture.result();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result.value().code, "slow");
    EXPECT_EQ(result.value().state, "xyz");
}

TEST(LoopbackCapture, TimesOutAndFreesThePort) {
    CaptureOptions options;
    // After 300 ms with no redirect, the capture ends with a timeout error instead of a result.
    options.timeout = 300ms;
    Capture capture(options);
    ASSERT_NE(capture.port(), 0);
    auto result = capture.result();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "sign-in timed out");

    // The same port binds again at once: the listener is gone.
    CaptureOptions again;
    // Binding the same port again right away succeeds only if the first capture closed its
    // listener. The short 50 ms timeout then ends this second one.
    again.port = capture.port();
    again.timeout = 50ms;
    const auto second = loopback_capture(
        "http://a.example/", [](const std::string&) { return ok_status(); }, again);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "sign-in timed out");
}

TEST(LoopbackCapture, SecondConcurrentCaptureIsRefusedAtOnce) {
    Capture first;
    ASSERT_NE(first.port(), 0);
    bool opened = false;
    CaptureOptions options;
    options.port = 0;
    // The second capture is refused before its opener is called and before any port is bound, and
    // the first one keeps waiting.
    const auto second = loopback_capture(
        "https://id.example/",
        [&](const std::string&) {
            opened = true;
            return ok_status();
        },
        options);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "a sign-in is already in progress");
    EXPECT_FALSE(opened);
    EXPECT_FALSE(first.finished());
    finish(first);
    ASSERT_TRUE(first.result());
}

TEST(LoopbackCapture, StartFailuresAreReportedAndReleaseEverything) {
    { // a URL that is not http(s) is never opened and no port is bound
        bool opened = false, listening = false;
        CaptureOptions options;
        options.port = 0;
        options.on_listening = [&](std::uint16_t) { listening = true; };
        const auto r = loopback_capture(
            "file:///etc/passwd",
            [&](const std::string&) {
                opened = true;
                return ok_status();
            },
            options);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "only http and https sign-in addresses can be opened");
        EXPECT_FALSE(opened);
        EXPECT_FALSE(listening);
    }
    { // the port is taken by someone else
        // Binds port 0 on loopback and reads back the port the system assigned. This port is then
        // occupied for the capture that tries to bind it.
        Socket other(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(other.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(other.fd, 1), 0);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::getsockname(other.fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        CaptureOptions options;
        options.port = ntohs(addr.sin_port);
        const auto r = loopback_capture(
            "https://id.example/", [](const std::string&) { return ok_status(); }, options);
        ASSERT_FALSE(r);
        // Only the prefix is fixed. The rest must be a non-empty reason, whose exact text the test
        // does not pin.
        const std::string prefix = "could not bind 127.0.0.1:" + std::to_string(options.port) + ": ";
        EXPECT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
        EXPECT_GT(r.error().size(), prefix.size());
    }
    { // the browser cannot be started: fail now instead of after the whole wait
        // The opener fails, so the capture ends at once with the opener's error added to its
        // message, instead of waiting for the timeout.
        Capture capture({}, fail("no handler for https"));
        auto r = capture.result();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "could not open the browser: no handler for https");
        // ... and the guard is released for the next capture
        Capture next;
        ASSERT_NE(next.port(), 0);
        finish(next);
        EXPECT_TRUE(next.result());
    }
}

TEST(OAuthCaptureRunner, AnswersOnItsThreadRefusesOverlapAndCancelsOnDestruction) {
    std::promise<std::uint16_t> port;
    CaptureOptions options;
    options.port = 0;
    // Captures the promise by reference, so assigning a fresh promise below is seen by this
    // callback for the next capture. A second set_value on the same promise would throw.
    options.on_listening = [&](std::uint16_t p) { port.set_value(p); };
    std::promise<Result<OAuthCapture>> first_done;
    std::promise<Result<OAuthCapture>> cancelled_done;
    {
        OAuthCaptureRunner runner([](const std::string&) { return ok_status(); }, options);
        runner.start("https://id.example/?state=s1",
                     [&](Result<OAuthCapture> r) { first_done.set_value(std::move(r)); });
        auto port_future = port.get_future();
        ASSERT_EQ(port_future.wait_for(kWait), std::future_status::ready);
        const auto p = port_future.get();

        std::optional<std::string> refused;
        runner.start("https://id.example/",
                     [&](Result<OAuthCapture> r) { refused = r.ok() ? "" : r.error(); });
        // The overlapping start is answered inside the call itself, before start returns, not
        // later on the runner's thread.
        EXPECT_EQ(refused, "a sign-in is already in progress"); // answered at once, on this thread

        EXPECT_EQ(request(p, "GET /?code=c1&state=s1 HTTP/1.1\r\n\r\n"), kSignedIn);
        auto done = first_done.get_future();
        ASSERT_EQ(done.wait_for(kWait), std::future_status::ready);
        const auto r = done.get();
        ASSERT_TRUE(r) << r.error();
        // A capture without an error serialises it as JSON null, next to the code and state.
        EXPECT_EQ(r.value().to_json().dump(), R"({"code":"c1","state":"s1","error":null})");

        // The next capture may start once the first has answered; destroying the runner ends it.
        port = {};
        runner.start("https://id.example/",
                     [&](Result<OAuthCapture> r2) { cancelled_done.set_value(std::move(r2)); });
        auto port2 = port.get_future();
        ASSERT_EQ(port2.wait_for(kWait), std::future_status::ready);
    }
    auto cancelled = cancelled_done.get_future();
    // The answer was already delivered when the runner's destructor returned, so a zero wait
    // suffices. It carries a cancellation error with the runner's prefix.
    ASSERT_EQ(cancelled.wait_for(0s), std::future_status::ready);
    const auto r = cancelled.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("oauth task failed: ", 0), 0u) << r.error();
}

TEST(OAuthCaptureRunner, CanStartAgainFromInsideItsAnswer) {
    CaptureOptions options;
    options.port = 0;
    OAuthCaptureRunner runner([](const std::string&) { return Status(fail("no browser")); }, options);
    std::promise<std::string> second;
    // Calling start from inside the first answer must work, not deadlock or be refused as
    // overlapping. The first capture counts as finished once its answer runs.
    runner.start("https://id.example/", [&](Result<OAuthCapture> first) {
        EXPECT_EQ(first.error(), "could not open the browser: no browser");
        runner.start("https://id.example/",
                     [&](Result<OAuthCapture> r) { second.set_value(r.ok() ? "" : r.error()); });
    });
    auto answer = second.get_future();
    ASSERT_EQ(answer.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(answer.get(), "could not open the browser: no browser");
}

} // namespace
