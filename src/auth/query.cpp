#include "auth/query.hpp"

namespace quellmir::auth {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte exclude overlongs, surrogates and > U+10FFFF.
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b == 0xE0) {
            need = 2, lo = 0xA0;
        } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            need = 2;
        } else if (b == 0xED) {
            need = 2, hi = 0x9F;
        } else if (b == 0xF0) {
            need = 3, lo = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            need = 3;
        } else if (b == 0xF4) {
            need = 3, hi = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int got = 0;
        while (got < need && j < n) {
            const auto c = static_cast<unsigned char>(bytes[j]);
            if (c < lo || c > hi) break;
            lo = 0x80, hi = 0xBF;
            ++j, ++got;
        }
        if (got == need)
            out.append(bytes.substr(i, j - i));
        else
            out += kReplacement; // the valid prefix of a broken sequence is one substitution
        i = j;
    }
    return out;
}

std::string_view request_query(std::string_view request) {
    if (request.empty()) return {};
    std::string_view line = request;
    if (const auto lf = line.find('\n'); lf != std::string_view::npos) {
        line = line.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    // Second token when split at single blanks: "GET  /x" has an empty target.
    const auto first_blank = line.find(' ');
    if (first_blank == std::string_view::npos) return {};
    std::string_view target = line.substr(first_blank + 1);
    if (const auto blank = target.find(' '); blank != std::string_view::npos)
        target = target.substr(0, blank);
    const auto mark = target.find('?');
    if (mark == std::string_view::npos) return {};
    std::string_view query = target.substr(mark + 1);
    if (const auto second = query.find('?'); second != std::string_view::npos)
        query = query.substr(0, second);
    return query;
}

std::optional<std::string> query_param(std::string_view query, std::string_view key) {
    std::optional<std::string_view> raw;
    std::size_t start = 0;
    while (start <= query.size()) {
        auto amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        const std::string_view piece = query.substr(start, amp - start);
        const auto eq = piece.find('=');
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
            bytes.push_back(static_cast<char>(hex_value((*raw)[i + 1]) * 16 + hex_value((*raw)[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c); // includes a '%' without two hex digits after it
        }
    }
    return utf8_lossy(bytes);
}

} // namespace quellmir::auth
