/*
 * Checks the tray module against a recording backend that stands in for the platform tray. A menu
 * entry id maps to an action only on an exact match. setup_tray fills a spec with two entries and
 * hands it to the backend along with a callback that turns clicked ids into actions. An empty icon
 * is refused before any tray is created.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tray/tray.hpp"

using namespace quellmir;
using tray::TrayAction;

namespace {

// Keeps the spec and entry callback from the last create_tray and counts the calls, so activate
// can replay a click on any id the way the host would.
class RecordingTray final : public platform::TrayBackend {
  public:
    Status create_tray(const platform::TraySpec& s, std::function<void(const std::string&)> on_entry) override {
        spec = s;
        m_on_entry = std::move(on_entry);
        ++created;
        return ok_status();
    }
    Status activate(const std::string& id) override {
        // Ids the spec never listed still reach the callback, so filtering them is left to the
        // handler that setup_tray installed.
        if (m_on_entry) m_on_entry(id);
        return ok_status();
    }
    platform::TraySpec spec;
    int created = 0;

  private:
    std::function<void(const std::string&)> m_on_entry;
};

TEST(Tray, MenuEntriesMapToActions) {
    struct Case {
        const char* id;
        TrayAction action;
    } cases[] = {{"show", TrayAction::show_window}, {"quit", TrayAction::quit}, {"Show", TrayAction::none},
                 {"", TrayAction::none},            {"quit ", TrayAction::none}};
    // Streaming the id makes a failing case name itself in the test output.
    for (const Case& c : cases) EXPECT_EQ(tray::action_for_menu_entry(c.id), c.action) << c.id;
}

TEST(Tray, SetupBuildsTheIconWithShowThenQuitAndTheTooltipAsTitle) {
    RecordingTray backend;
    std::vector<TrayAction> acted;
    ASSERT_TRUE(tray::setup_tray(backend, "PNG", [&](TrayAction a) { acted.push_back(a); }).ok());
    const platform::TraySpec& s = backend.spec;
    EXPECT_EQ(s.id, "main");
    EXPECT_EQ(s.title, "Quellmir \xE2\x80\x94 watching for runs"); // U+2014 between blanks
    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.entries[0].id, "show");
    EXPECT_EQ(s.entries[0].text, "Show Quellmir");
    EXPECT_EQ(s.entries[1].id, "quit");
    EXPECT_EQ(s.entries[1].text, "Quit");
    // Hosts without a left click route their secondary activation to Show.
    EXPECT_EQ(s.secondary_entry, "show");
    EXPECT_EQ(s.icon_png, "PNG");

    // The unknown id is passed through too; the two expected actions show it yields no action at
    // all.
    for (const char* id : {"show", "bogus", "quit"}) (void)backend.activate(id);
    EXPECT_EQ(acted, (std::vector<TrayAction>{TrayAction::show_window, TrayAction::quit}));
}

TEST(Tray, SetupWithoutAnIconFailsWithTheFixedText) {
    RecordingTray backend;
    Status s = tray::setup_tray(backend, "", [](TrayAction) {});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "a default window icon is bundled");
    // Zero shows the icon check comes before the backend is touched.
    EXPECT_EQ(backend.created, 0);
}

} // namespace
