#pragma once
// Browser sign-in: open the authorization URL and wait on 127.0.0.1 for the provider's redirect.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace quellmir::auth {

inline constexpr std::uint16_t SIGN_IN_PORT = 8765;
inline constexpr std::chrono::milliseconds SIGN_IN_TIMEOUT{180'000};
inline constexpr std::chrono::milliseconds ACCEPT_POLL_INTERVAL{120};
inline constexpr std::chrono::milliseconds REQUEST_READ_TIMEOUT{5'000};
inline constexpr std::size_t REQUEST_BUFFER_SIZE = 8192;
inline constexpr int kListenBacklog = 128;
// Connections read at once; more wait in the backlog.
inline constexpr std::size_t kMaxOpenConnections = 64;
// A browser sends its redirect the moment it connects. While every slot is taken and more connections
// wait, one that has not sent a whole request this long after it was accepted gives up its slot, so a
// crowd of idle or trickling clients cannot keep the redirect waiting.
inline constexpr std::chrono::milliseconds kSlotGrace{250};
// Once the redirect is in, other requests already under way (a second tab) get this long to arrive and
// are answered with a page before the listener closes.
inline constexpr std::chrono::milliseconds kClosingGrace{250};

struct OAuthCapture {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;

    // {"code", "state", "error"} in this order, each a string or null.
    nlohmann::ordered_json to_json() const;
};

// Opens a URL in the user's browser. The desktop program passes a launcher that never goes through a shell.
using UrlOpener = std::function<Status(const std::string& url)>;

struct CaptureOptions {
    std::uint16_t port = SIGN_IN_PORT; // 0 picks a free port (tests)
    std::chrono::milliseconds timeout = SIGN_IN_TIMEOUT;
    std::chrono::milliseconds read_timeout = REQUEST_READ_TIMEOUT;
    // Called once the listener is up, with the port it really has.
    std::function<void(std::uint16_t port)> on_listening;
    // Set from another thread to stop waiting; checked at least every ACCEPT_POLL_INTERVAL.
    const std::atomic<bool>* cancel = nullptr;
};

// Accepts only absolute http and https URLs without blanks or control characters.
Status check_browser_url(std::string_view url);

// The blocking capture. Only one runs per process at a time; another call fails at once.
Result<OAuthCapture> loopback_capture(const std::string& authorize_url, const UrlOpener& open_url,
                                      const CaptureOptions& options = {});

// Runs captures off the caller's thread, one at a time; `done` gets every answer, on the capture's
// thread, or at once on the caller's thread when the call is refused.
class OAuthCaptureRunner {
  public:
    using Done = std::function<void(Result<OAuthCapture>)>;

    explicit OAuthCaptureRunner(UrlOpener open_url, CaptureOptions options = {});
    ~OAuthCaptureRunner(); // cancels a running capture and waits for its `done`
    OAuthCaptureRunner(const OAuthCaptureRunner&) = delete;
    OAuthCaptureRunner& operator=(const OAuthCaptureRunner&) = delete;

    void start(std::string authorize_url, Done done);

  private:
    void release_worker(); // needs m_mutex

    UrlOpener m_open_url;
    CaptureOptions m_options;
    std::mutex m_mutex; // guards m_worker
    std::thread m_worker;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
};

} // namespace quellmir::auth
