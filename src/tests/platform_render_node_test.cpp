// Without a GPU render node the web view is told to paint in software; with one, or when the environment
// already chose the compositing mode, the engine's default stays.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/unix/render_node.hpp"

namespace fs = std::filesystem;
using quellmir::platform::unix_host::has_render_node;
using quellmir::platform::unix_host::paint_in_software;

namespace {

// Gives the folder back its owner permissions before removing the tree.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/qm-dri-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
};

} // namespace

// Only a name that starts with renderD counts; "xrenderD128" shows a name merely containing it is
// not enough.
TEST(RenderNode, FindsOnlyRenderNodes) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        bool expected;
    };
    const Case cases[] = {
        {"empty folder", {}, false},
        {"display card only", {"card0", "by-path"}, false},
        {"render node", {"card0", "renderD128"}, true},
        {"second render node only", {"renderD129"}, true},
        {"name that only contains it", {"xrenderD128"}, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Each entry becomes an empty regular file in the temporary folder.
        for (const auto& entry : c.entries) std::ofstream(dir.path / entry) << "";
        EXPECT_EQ(has_render_node(dir.path.string()), c.expected) << c.name;
    }
}

TEST(RenderNode, MissingOrUnreadableFolderMeansNone) {
    TempDir dir;
    EXPECT_FALSE(has_render_node((dir.path / "absent").string()));
    std::ofstream(dir.path / "file") << "";
    EXPECT_FALSE(has_render_node((dir.path / "file").string())); // not a folder
}

TEST(RenderNode, NodeTheUserCannotOpenDoesNotCount) {
    // Permission bits do not stop root from opening a node, so the case cannot be tested as root.
    if (::geteuid() == 0) GTEST_SKIP() << "root opens any node";
    TempDir dir;
    std::ofstream(dir.path / "renderD128") << "";
    // The node exists but cannot be opened, so it must not count.
    fs::permissions(dir.path / "renderD128", fs::perms::none);
    EXPECT_FALSE(has_render_node(dir.path.string()));
}

// Setting either compositing variable, to any value, leaves the engine's default alone; other
// WEBKIT variables do not count.
TEST(PaintInSoftware, EnvironmentChoiceWinsElseRenderNodeDecides) {
    struct Case {
        const char* name;
        bool render_node;
        std::map<std::string, std::string> env;
        bool expected;
    };
    const Case cases[] = {
        {"no GPU", false, {}, true},
        {"GPU", true, {}, false},
        {"no GPU, compositing already disabled", false, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, false},
        {"no GPU, disabling turned off explicitly", false, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, false},
        {"no GPU, compositing forced", false, {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}}, false},
        {"no GPU, unrelated variable", false, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, true},
    };
    for (const auto& c : cases) {
        // Looks a name up in the case's map and returns null when it is not set, as getenv does.
        auto env = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(paint_in_software(c.render_node, env), c.expected) << c.name;
    }
}
