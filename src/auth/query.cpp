/*
 * Pulls the query out of an HTTP request line or a URL, and decodes one named parameter from it.
 * request_query and url_query return views into their input, so that text must outlive the result.
 * query_param finds the first matching name, decodes '+' and %XX escapes, then passes the bytes
 * through utf8_lossy so the value it returns is valid UTF-8.
 */
#include "auth/query.hpp"

namespace quellmir::auth {

namespace {

// Gives the digit value of a hex character in either case, or -1; callers test for >= 0 before
// combining two digits.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string_view request_query(std::string_view request) {
    if (request.empty()) return {};
    std::string_view line = request;
    // Without a line feed, the whole input counts as the request line.
    if (const auto lf = line.find('\n'); lf != std::string_view::npos) {
        line = line.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    // Second token when split at single blanks: "GET  /x" has an empty target.
    const auto first_blank = line.find(' ');
    if (first_blank == std::string_view::npos) return {};
    std::string_view target = line.substr(first_blank + 1);
    // The target ends at the next blank: "GET /cb?code=a HTTP/1.1" gives the target "/cb?code=a"
    // and the query "code=a".
    if (const auto blank = target.find(' '); blank != std::string_view::npos)
        target = target.substr(0, blank);
    const auto mark = target.find('?');
    if (mark == std::string_view::npos) return {};
    std::string_view query = target.substr(mark + 1);
    // A second '?' ends the query: "/cb?a=1?b=2" yields "a=1".
    if (const auto second = query.find('?'); second != std::string_view::npos)
        query = query.substr(0, second);
    return query;
}

std::string_view url_query(std::string_view url) {
    const auto mark = url.find('?');
    if (mark == std::string_view::npos) return {};
    std::string_view query = url.substr(mark + 1);
    return query.substr(0, query.find('#'));
}

std::optional<std::string> query_param(std::string_view query, std::string_view key) {
    std::optional<std::string_view> raw;
    std::size_t start = 0;
    // The `<=` lets an empty query, or one ending in '&', still yield a final empty piece; the
    // loop ends once start passes the end.
    while (start <= query.size()) {
        auto amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        const std::string_view piece = query.substr(start, amp - start);
        const auto eq = piece.find('=');
        // Without '=', substr(0, npos) makes the whole piece the name.
        const std::string_view name = piece.substr(0, eq);
        if (name == key) {
            raw = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
            break;
        }
        start = amp + 1;
    }
    if (!raw) return std::nullopt;

    std::string bytes;
    bytes.reserve(raw->size());
    for (std::size_t i = 0; i < raw->size(); ++i) {
        const char c = (*raw)[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < raw->size() && hex_value((*raw)[i + 1]) >= 0 &&
                   hex_value((*raw)[i + 2]) >= 0) {
            // For example, "%2F" gives 2*16+15 = 47, which is '/'.
            bytes.push_back(static_cast<char>(hex_value((*raw)[i + 1]) * 16 + hex_value((*raw)[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c); // includes a '%' without two hex digits after it
        }
    }
    // Escapes can produce invalid UTF-8, such as "%FF"; utf8_lossy replaces such bytes with
    // U+FFFD.
    return utf8_lossy(bytes);
}

} // namespace quellmir::auth
