/*
 * Shows a tray icon through AppIndicator and turns menu clicks into callbacks. create_tray writes
 * the PNG into the icon folder, builds the indicator with a GTK menu holding one item per entry,
 * and stores the spec and the callback. Both each item's activate signal and any outside caller go
 * through activate, which checks the id against the stored spec before calling the callback. A
 * second create_tray after a successful one fails.
 */
#include "platform/gtk/gtk_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quellmir::platform::gtk {
namespace {

// Signal data for one menu item: the tray to call back and the entry id. One is allocated on the
// heap per item and deleted by the closure's destroy notify.
struct EntryTag {
    AppIndicatorTray* tray;
    std::string id;
};

} // namespace

AppIndicatorTray::~AppIndicatorTray() { g_clear_object(&m_indicator); }

Status AppIndicatorTray::create_tray(const TraySpec& spec, std::function<void(const std::string&)> on_entry) {
    if (m_indicator) return fail("the tray icon " + m_spec.id + " already exists");
    if (spec.id.empty()) return fail("a tray icon needs an id");
    // The icon goes by its absolute file path: a theme path makes the library read out of bounds
    // when no status-notifier host is running.
    std::string icon_path = m_icon_dir + "/quellmir-tray-" + spec.id + ".png";
    if (!spec.icon_png.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(m_icon_dir, ec);
        std::ofstream out(icon_path, std::ios::binary | std::ios::trunc);
        out.write(spec.icon_png.data(), std::streamsize(spec.icon_png.size()));
        // A failed write returns before m_spec or the callback change, so the object stays without
        // an indicator.
        if (!out) return fail("cannot write the tray icon to " + m_icon_dir);
    }
    m_spec = spec;
    m_on_entry = std::move(on_entry);
    // Order of choice: a configured theme icon name wins over the written file. With neither a
    // name nor PNG bytes, the generic executable theme icon is used.
    if (!m_icon_name.empty()) icon_path = m_icon_name;
    else if (spec.icon_png.empty()) icon_path = "application-x-executable";
    m_indicator = app_indicator_new(spec.id.c_str(), icon_path.c_str(),
                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(m_indicator, spec.title.c_str());

    GtkWidget* menu = gtk_menu_new();
    for (const TrayEntry& entry : spec.entries) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
        auto* tag = new EntryTag{this, entry.id};
        g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                  auto* t = static_cast<EntryTag*>(data);
                                  (void)t->tray->activate(t->id);
                              }),
                              tag, [](gpointer data, GClosure*) { delete static_cast<EntryTag*>(data); }, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        // Each item whose id equals secondary_entry becomes the middle-click target; if several
        // match, the last one set wins.
        if (entry.id == spec.secondary_entry) app_indicator_set_secondary_activate_target(m_indicator, item);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(m_indicator, GTK_MENU(menu));
    app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
    return ok_status();
}

Status AppIndicatorTray::activate(const std::string& entry_id) {
    // The id must be in the stored spec, so an id the spec never had is rejected rather than
    // passed to the callback.
    bool known = std::any_of(m_spec.entries.begin(), m_spec.entries.end(), [&](const TrayEntry& e) { return e.id == entry_id; });
    if (!m_indicator || !known) return fail("no tray entry " + entry_id);
    if (m_on_entry) m_on_entry(entry_id);
    return ok_status();
}

} // namespace quellmir::platform::gtk
