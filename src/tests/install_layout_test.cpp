/*
 * Checks that installed_share_dir reports a share folder only when a regular file named after the
 * id plus ".desktop" sits in share/applications beside the executable's folder. The cases show
 * that a bin folder is accepted while a src folder with the same neighbours is not. Each case
 * builds a fresh temporary tree, places its files, and compares the answer with root/usr/share.
 */
#include "main/install_layout.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quellmir::app::installed_share_dir;

namespace {

constexpr const char* kId = "app.quellmir.desktop";

// The folder name holds the process id and a case counter, so concurrent test processes and
// successive cases never share files. It is cleared before use in case an earlier run left it
// behind, and removed again on destruction.
struct Tree {
    fs::path root;
    explicit Tree(int n) {
        root = fs::temp_directory_path() / ("qm-layout-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Tree() { fs::remove_all(root); }
    // Missing parent folders are created, so touching entry + "/x" turns the entry itself into a
    // folder.
    void touch(const std::string& rel) const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "x";
    }
};

} // namespace

TEST(InstallLayout, FindsTheShareFolderOnlyBesideAnInstalledEntry) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string exe;
        bool installed;
    };
    const std::string entry = std::string("usr/share/applications/") + kId + ".desktop";
    const std::vector<Case> cases = {
        {"installed under a prefix", {"usr/bin/quellmir", entry}, "usr/bin/quellmir", true},
        {"bin without the entry", {"usr/bin/quellmir"}, "usr/bin/quellmir", false},
        {"build folder beside an installed prefix", {"usr/src/quellmir", entry}, "usr/src/quellmir", false},
        {"entry of another program", {"usr/bin/quellmir", "usr/share/applications/other.desktop"}, "usr/bin/quellmir", false},
        {"entry is a folder", {"usr/bin/quellmir", entry + "/x"}, "usr/bin/quellmir", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        Tree t(n++);
        for (const std::string& f : c.files) t.touch(f);
        auto share = installed_share_dir(t.root / c.exe, kId);
        EXPECT_EQ(share.has_value(), c.installed) << c.name;
        // The path is compared only when a share folder was expected, so a wrong presence is
        // reported once, by the check above.
        if (share && c.installed) EXPECT_EQ(*share, t.root / "usr/share") << c.name;
    }
    // An empty executable path or an empty id yields no share folder.
    EXPECT_FALSE(installed_share_dir("", kId));
    EXPECT_FALSE(installed_share_dir("/usr/bin/quellmir", ""));
}
