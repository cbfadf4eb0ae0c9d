#pragma once
// The wire form of command calls and events between the page and the native side.
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace quellmir::shell {

inline constexpr char kIpcPathPrefix[] = "/__ipc/";
inline constexpr char kTokenHeader[] = "X-Quellmir-Token";
inline constexpr char kArgsHeader[] = "X-Quellmir-Args";
// Larger request bodies are refused rather than buffered.
inline constexpr std::size_t kMaxRequestBody = 512u << 20;

struct IpcRequest {
    std::string command;
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    std::string body;
    bool has_body = false;
};

// Bytes passed on to the page without a copy: `hold` keeps the memory behind `view` alive.
struct HeldBytes {
    std::shared_ptr<const void> hold;
    std::string_view view;

    static HeldBytes of(std::string text) {
        auto s = std::make_shared<const std::string>(std::move(text));
        return {s, *s};
    }
};

// One answer of a command: a JSON value, raw bytes, or a plain error text.
class Answer {
  public:
    enum class Kind { json, bytes, error };
    // Keys keep their insertion order, so answers read as the command built them.
    static Answer json(nlohmann::ordered_json value) { return Answer(Kind::json, std::move(value), {}, {}, 0); }
    static Answer bytes(std::string data) { return bytes(HeldBytes::of(std::move(data))); }
    static Answer bytes(HeldBytes data) { return Answer(Kind::bytes, nullptr, {}, std::move(data), 0); }
    static Answer error(std::string text, int status = 400) { return Answer(Kind::error, nullptr, std::move(text), {}, status); }
    static Answer null() { return json(nullptr); }

    Kind kind() const { return m_kind; }
    const nlohmann::ordered_json& value() const { return m_value; }
    std::string_view data() const { return m_kind == Kind::bytes ? m_bytes.view : std::string_view(m_text); } // bytes, or the error text
    const HeldBytes& held() const { return m_bytes; }
    int status() const { return m_status; }

  private:
    Answer(Kind k, nlohmann::ordered_json v, std::string t, HeldBytes b, int s)
        : m_kind(k), m_value(std::move(v)), m_text(std::move(t)), m_bytes(std::move(b)), m_status(s) {}
    Kind m_kind;
    nlohmann::ordered_json m_value;
    std::string m_text;
    HeldBytes m_bytes;
    int m_status;
};

// The HTTP form of an answer; a byte answer keeps its bytes where they are (`held`), anything else is `body`.
struct HttpReply {
    int status = 200;
    std::string content_type;
    std::string body;
    HeldBytes held;

    std::string_view payload() const { return held.hold ? held.view : std::string_view(body); }
};

bool is_ipc_path(std::string_view path);
std::string percent_decode(std::string_view text, bool* ok);

// `path` is the request path ("/__ipc/<command>"); JSON bodies carry the arguments, any other body
// is raw bytes with the arguments in the args header.
Result<IpcRequest> decode_ipc_request(std::string_view path, std::string_view content_type, std::string_view args_header,
                                      std::string body);
HttpReply encode_answer(const Answer& answer);

// JSON text that never throws: invalid UTF-8 in strings becomes U+FFFD.
std::string to_json_text(const nlohmann::json& value);
std::string to_json_text(const nlohmann::ordered_json& value);

// A script that hands one event to the page's listeners; both parts are JSON, safe in script.
std::string build_event_script(std::string_view name, std::string_view payload_json);

// Compares in time independent of where the texts differ.
bool tokens_equal(std::string_view a, std::string_view b);

} // namespace quellmir::shell
