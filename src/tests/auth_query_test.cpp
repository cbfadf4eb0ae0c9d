// Query decoding, request-line parsing, the answer shape and the URL check of the sign-in capture.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "auth/oauth_capture.hpp"
#include "auth/query.hpp"

namespace {

using namespace quellmir::auth;

// The three bytes that every invalid or cut-off stretch of decoded input is expected to become,
// both in query_param and in utf8_lossy.
const std::string kFFFD = "\xEF\xBF\xBD";

// Each row gives a query, a name and the expected value, where nullopt means the name was not
// found. A plus becomes a space. A percent sign not followed by two hex digits stays literal, so
// in "%%41" the first percent is kept and only the second pair is decoded. Decoded bytes that do
// not form valid UTF-8 are replaced. A name without an equals sign yields an empty value. The
// first of two equal names wins.
TEST(QueryParam, DecodesAndPicksTheFirstExactName) {
    struct Case {
        const char* query;
        const char* key;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"code=abc&state=xyz", "state", "xyz"},
        {"code=a%2Bb+c", "code", "a+b c"},
        {"code=100%", "code", "100%"},
        {"code=%4", "code", "%4"},
        {"code=%4g1", "code", "%4g1"},
        {"code=%%41", "code", "%A"},
        {"code=%e2%82%ac", "code", "\xE2\x82\xAC"},
        {"code=%E2%82%AC", "code", "\xE2\x82\xAC"},
        {"code=%ff", "code", kFFFD},
        {"code=%e2%82", "code", kFFFD},
        {"code=%00x", "code", std::string("\0x", 2)},
        {"code=a=b", "code", "a=b"},
        {"code", "code", ""},
        {"code=", "code", ""},
        {"xcode=1&code=2", "code", "2"},
        {"code=1&code=2", "code", "1"},
        {"&&code=x&", "code", "x"},
        {"Code=1", "code", std::nullopt},
        {"state=x", "code", std::nullopt},
        {"", "code", std::nullopt},
        {"code%3D1=2", "code", std::nullopt}, // names are compared before decoding
    };
    // The streamed query and name identify the failing row, which a bare comparison of two
    // optionals would not show.
    for (const auto& c : cases)
        EXPECT_EQ(query_param(c.query, c.key), c.want) << c.query << " / " << c.key;
}

// Only the target of the first line is used. The query is what follows its first '?' up to a
// second '?' or the end of the target. An empty result stands both for a target without a query
// and for a malformed first line, and header lines such as a Referer carrying a code are never
// searched.
TEST(RequestQuery, TakesTheQueryOfTheFirstLinesTarget) {
    struct Case {
        std::string request;
        std::string want;
    };
    const Case cases[] = {
        {"GET /?code=abc&state=xyz HTTP/1.1\r\nHost: localhost:8765\r\n\r\n", "code=abc&state=xyz"},
        {"GET /?code=a?x=1 HTTP/1.1\r\n\r\n", "code=a"},
        {"GET /cb?error=access_denied HTTP/1.1\n\n", "error=access_denied"},
        {"GET /?code=a", "code=a"}, // no line feed: the whole text is the line
        {"GET /? HTTP/1.1\r\n", ""},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", ""},
        {"GET  /?code=a HTTP/1.1\r\n", ""}, // double blank: the second token is empty
        {"GET\r\n/?code=a HTTP/1.1\r\n", ""},
        {"GET /x HTTP/1.1\r\nReferer: http://h/?code=evil\r\n\r\n", ""},
        {"", ""},
        {std::string("\0\0\0", 3), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request_query(c.request), c.want) << c.request;
}

// Valid multi-byte sequences pass through unchanged. A cut-off lead byte together with its
// continuation bytes becomes one replacement, while bytes that cannot begin or continue a valid
// sequence are each replaced on their own.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + kFFFD + "b"},
        {"\xE2\x82", kFFFD}, // cut-off sequence at the end
        {"\xE2\x82"
         "A",
         kFFFD + "A"},                                       // cut-off sequence before ASCII
        {"\xC0\xAF", kFFFD + kFFFD},                         // overlong
        {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},             // surrogate
        {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD}, // above U+10FFFF
        {"\x80\x80", kFFFD + kFFFD},                         // stray continuation bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_lossy(c.in), c.want);
}

// to_json must write code, state and error in this fixed order, writing null rather than dropping
// the key when a value is missing. Comparing the dump() text checks both rules.
TEST(OAuthCaptureJson, KeepsKeyOrderAndNulls) {
    EXPECT_EQ((OAuthCapture{"a b", std::nullopt, std::nullopt}.to_json().dump()),
              R"({"code":"a b","state":null,"error":null})");
    EXPECT_EQ((OAuthCapture{std::nullopt, "s", "access_denied"}.to_json().dump()),
              R"({"code":null,"state":"s","error":"access_denied"})");
}

// Accepted addresses have an http or https scheme in any letter case, then "//" and a non-empty
// host. Other schemes, scheme-relative or host-less addresses, and addresses holding a space, a
// line feed or the byte 0x7F are refused with one fixed message.
TEST(BrowserUrl, OnlyAbsoluteHttpAndHttps) {
    for (const char* ok :
         {"https://id.example/oauth/authorize?client_id=x&redirect_uri=http%3A%2F%2Flocalhost%3A8765%2F",
          "http://127.0.0.1:9/", "HTTPS://Example.ORG"}) {
        EXPECT_TRUE(check_browser_url(ok)) << ok;
    }
    for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://host/", "mailto:a@b.c",
                            "https:/host", "https:///path", "https://", "httpsx://host", "-https://host",
                            "https://host/a b", "https://host/\n", "https://host/\x7F", "//host/path"}) {
        const auto status = check_browser_url(bad);
        // ASSERT rather than EXPECT, because error() is read on the next line and only a failed
        // status carries one.
        ASSERT_FALSE(status) << bad;
        EXPECT_EQ(status.error(), "only http and https sign-in addresses can be opened");
    }
}

} // namespace
