/*
 * Tests path and page-text helpers. app_data_dir and app_cache_dir pick a directory from an XDG
 * variable, HOME and an app id. make_launch_token and build_page_script put a fresh hex token into
 * the page script. test_deployment_script turns a JSON object of strings into a frozen global, or
 * returns empty. with_loopback_connect widens only the connect-src of the content policy.
 */
#include <gtest/gtest.h>

#include "shell/data_dirs.hpp"
#include "shell/app_config.hpp"
#include "shell/page_script.hpp"

using namespace quellmir::shell;

TEST(DataDirs, FollowTheBaseDirectoryRules) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected; // nullptr: an error
    } cases[] = {
        {"/x/data", "/home/u", "/x/data/app.quellmir.desktop"},
        {nullptr, "/home/u", "/home/u/.local/share/app.quellmir.desktop"},
        {"", "/home/u", "/home/u/.local/share/app.quellmir.desktop"},
        {"relative/data", "/home/u", "/home/u/.local/share/app.quellmir.desktop"}, // relative XDG is ignored
        {nullptr, nullptr, nullptr},
        {nullptr, "relative-home", nullptr},
    };
    // An absolute XDG value wins. Unset, empty or relative values fall back to HOME/.local/share,
    // and an unset or relative HOME is an error.
    for (const Case& c : cases) {
        auto dir = app_data_dir(c.xdg, c.home, "app.quellmir.desktop");
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
        if (!c.expected) {
            EXPECT_FALSE(dir.ok());
        } else {
            ASSERT_TRUE(dir.ok());
            EXPECT_EQ(dir.value(), c.expected);
        }
    }
    // The cache directory falls back the same way, to HOME/.cache.
    EXPECT_EQ(app_cache_dir(nullptr, "/home/u", "app.quellmir.desktop").value(), "/home/u/.cache/app.quellmir.desktop");
}

TEST(PageScript, CarriesTheLaunchToken) {
    std::string a = make_launch_token(), b = make_launch_token();
    // The token is 32 lowercase hex characters, and two calls give different tokens.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    std::string script = build_page_script(a);
    EXPECT_EQ(script.find("@TOKEN@"), std::string::npos);
    // The @TOKEN@ placeholder is fully replaced, and the token appears as a single-quoted literal.
    EXPECT_NE(script.find("'" + a + "'"), std::string::npos);
    EXPECT_NE(script.find("__QUELLMIR_INTERNALS__"), std::string::npos);
}

TEST(PageScript, TestDeploymentIsPlainDataOrNothing) {
    std::string ok = test_deployment_script(R"({"API_BASE":"http://127.0.0.1:4100","X":"a\"b</script>\u2028"})");
    EXPECT_EQ(ok.rfind("window.__QUELLMIR_TEST_DEPLOYMENT__ = Object.freeze({", 0), 0u);
    EXPECT_NE(ok.find(R"("API_BASE":"http://127.0.0.1:4100")"), std::string::npos);
    EXPECT_NE(ok.find(R"(a\"b)"), std::string::npos);
    EXPECT_NE(ok.find(R"(\u2028)"), std::string::npos);
    // Empty text, non-objects, non-string values, text after the object and truncated JSON all
    // yield an empty script rather than a partial one.
    for (const char* bad : {"", "[]", "\"x\"", R"({"API_BASE":1})", R"({"a":"b"}; alert(1))", "{"})
        EXPECT_EQ(test_deployment_script(bad), "") << bad;
}

TEST(ContentPolicy, LoopbackConnectOnlyWhereAsked) {
    std::string base = build_content_security_policy({}, {});
    EXPECT_EQ(base.find("127.0.0.1"), std::string::npos);
    std::string test = with_loopback_connect(base);
    EXPECT_NE(test.find("connect-src 'self' https: wss: http://127.0.0.1:* ws://127.0.0.1:*;"), std::string::npos);
    // The size check shows that only the two loopback sources were added and nothing else changed.
    EXPECT_EQ(test.size(), base.size() + std::string(" http://127.0.0.1:* ws://127.0.0.1:*").size());
}
