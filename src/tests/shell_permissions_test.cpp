/*
 * Tests the permission checks. default_permission_set lists 120 distinct capability commands under
 * one identifier, and allows checks a command name and window label against that list.
 * opener_allows limits URLs to web, mail and phone schemes. glob_match matches text against
 * patterns with * wildcards.
 */
#include <set>

#include <gtest/gtest.h>

#include "shell/permissions.hpp"

using namespace quellmir::shell;

TEST(PermissionSet, GrantsExactlyTheCapabilityCommands) {
    PermissionSet p = default_permission_set();
    const auto& commands = p.capability().commands;
    EXPECT_EQ(commands.size(), 120u);
    // Copying the commands into a set keeps the size at 120, which shows there are no duplicates.
    EXPECT_EQ(std::set<std::string>(commands.begin(), commands.end()).size(), 120u);
    EXPECT_EQ(p.capability().identifier, "quellmir-desktop");

    struct Case {
        const char* command;
        const char* window;
        bool allowed;
    } cases[] = {
        {"start_watching", "main", true}, // program commands need no grant
        {"take_carved_run", "other", true},
        {"plugin:dialog|open", "main", true},
        {"plugin:dialog|message", "main", false}, // what window.alert calls
        {"plugin:dialog|confirm", "main", false}, // what window.confirm calls
        {"plugin:dialog|ask", "main", false},
        {"plugin:fs|read_file", "main", true},
        {"plugin:fs|copy_file", "main", false},
        {"plugin:opener|open_url", "main", true},
        {"plugin:opener|open_path", "main", false},
        {"plugin:notification|notify", "main", true},
        {"plugin:window|show", "main", false}, // queries only
        {"plugin:window|internal_toggle_maximize", "main", true},
        {"plugin:shell|execute", "main", false},
        {"plugin:fs|read_file", "other", false}, // window label must match
        {"plugin:fs|read_file ", "main", false},
        {"plugin:FS|read_file", "main", false},
        {"plugin:", "main", false},
    };
    // Matching is exact and case-sensitive on both the command and the window label. A trailing
    // space, an upper-case plugin name or a bare plugin: prefix is refused. Commands without the
    // plugin: prefix pass for any window.
    for (const Case& c : cases)
        EXPECT_EQ(p.allows(c.command, c.window), c.allowed) << c.command << " in " << c.window;
}

TEST(OpenerScope, OnlyWebMailAndPhoneUrls) {
    PermissionSet p = default_permission_set();
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://www.example.com/spell=12345", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/x", true},
        {"mailto:someone@example.com", true},
        {"tel:+15550100", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"quellmir://localhost/index.html", false},
        {"ftp://example.com", false},
        {"https:", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"https:example.com", false},
        {"mailto:", false},
        {"", false},
        {" https://example.com", false},
        {"https://exa mple.com", false},
        {"https://example.com/\n--flag", false},
        {"-https://example.com", false},
        {"smb://server/share", false},
    };
    // Schemes match regardless of case. A web URL must have a host after //, mailto needs a
    // target, and any space, newline or text before the scheme is refused.
    for (const Case& c : cases) EXPECT_EQ(p.opener_allows(c.url), c.allowed) << '"' << c.url << '"';
}

TEST(GlobMatch, Wildcards) {
    // A pattern without stars must match the whole text.
    EXPECT_TRUE(glob_match("main", "main"));
    EXPECT_FALSE(glob_match("main", "main2"));
    EXPECT_TRUE(glob_match("https://*", "https://x"));
    EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
    EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
    // A star also matches the empty string.
    EXPECT_TRUE(glob_match("*", ""));
    // Many stars against a long miss must stay fast (no exponential backtracking).
    EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*b", std::string(5000, 'a')));
}
