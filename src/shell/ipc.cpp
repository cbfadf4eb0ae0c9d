/*
 * Turns page command requests into IpcRequest values and command answers into HTTP replies, and
 * builds the scripts that push events into the page. The path names the command, percent-encoded
 * after the prefix. Arguments come from a JSON body or, for a raw-byte body, from the
 * percent-encoded args header. JSON text is dumped with invalid UTF-8 replaced rather than thrown
 * on.
 */
#include "shell/ipc.hpp"

namespace quellmir::shell {
namespace {

// Maps one hex digit of either case to 0..15; -1 marks a non-digit so percent_decode rejects the
// escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Line and paragraph separators are legal in JSON but were not in older script grammars.
std::string script_safe(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

bool is_ipc_path(std::string_view path) { return path.starts_with(kIpcPathPrefix); }

std::string percent_decode(std::string_view text, bool* ok) {
    std::string out;
    out.reserve(text.size());
    *ok = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after '%', so a trailing "%4" or a non-hex pair fails the
        // whole text with an empty result and *ok false.
        if (i + 2 >= text.size()) {
            *ok = false;
            return {};
        }
        int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) {
            *ok = false;
            return {};
        }
        // Example: "%7C" gives 7*16+12 = 124, the byte '|'.
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out;
}

Result<IpcRequest> decode_ipc_request(std::string_view path, std::string_view content_type, std::string_view args_header,
                                      std::string body) {
    if (!is_ipc_path(path)) return fail("not a command path");
    bool ok = false;
    // Skips the seven-character prefix, so "/__ipc/plugin%3Afs%7Cexists" names "plugin:fs|exists".
    std::string name = percent_decode(path.substr(sizeof(kIpcPathPrefix) - 1), &ok);
    if (!ok || name.empty() || name.size() > 256) return fail("malformed command name");
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return fail("malformed command name");
    IpcRequest req;
    req.command = std::move(name);
    std::string_view args_text;
    std::string decoded_header;
    // A JSON body is the arguments and is not kept as the body; any other body stays raw in
    // req.body with has_body set.
    if (content_type.starts_with("application/json")) {
        args_text = body;
    } else {
        decoded_header = percent_decode(args_header, &ok);
        if (!ok) return fail("malformed arguments of " + req.command);
        args_text = decoded_header;
        req.body = std::move(body);
        req.has_body = true;
    }
    // Empty argument text leaves args as the empty object, and a literal null becomes one too, so
    // handlers always see an object.
    if (!args_text.empty()) {
        auto parsed = nlohmann::ordered_json::parse(args_text, nullptr, false);
        if (parsed.is_discarded()) return fail("arguments of " + req.command + " are not valid JSON");
        if (parsed.is_null()) parsed = nlohmann::ordered_json::object();
        if (!parsed.is_object()) return fail("arguments of " + req.command + " must be an object");
        req.args = std::move(parsed);
    }
    return req;
}

HttpReply encode_answer(const Answer& answer) {
    switch (answer.kind()) {
    case Answer::Kind::json: return {200, "application/json", to_json_text(answer.value()), {}};
    case Answer::Kind::bytes: return {200, "application/octet-stream", {}, answer.held()};
    case Answer::Kind::error: break;
    }
    // Error statuses outside 400..599 fall back to 400, e.g. an error built with status 200
    // replies 400.
    int status = answer.status() >= 400 && answer.status() < 600 ? answer.status() : 400;
    return {status, "text/plain; charset=utf-8", std::string(answer.data()), {}};
}

std::string to_json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string build_event_script(std::string_view name, std::string_view payload_json) {
    std::string name_json = to_json_text(nlohmann::json(std::string(name)));
    // The name is re-encoded as a JSON string; the call is skipped when the page lacks the
    // internals object or its __event.
    return "(function(){var q=window.__QUELLMIR_INTERNALS__;if(q&&q.__event)q.__event(" + script_safe(name_json) + "," +
           script_safe(std::string(payload_json)) + ");})();";
}

bool tokens_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // OR-ing every byte pair's XOR avoids an early exit at the first difference.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace quellmir::shell
