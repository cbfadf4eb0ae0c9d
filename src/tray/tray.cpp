/*
 * Maps tray menu entry ids to actions and builds the tray spec handed to the platform backend.
 */
#include "tray/tray.hpp"

namespace quellmir::tray {

// Any unknown id maps to none.
TrayAction action_for_menu_entry(std::string_view entry_id) {
    if (entry_id == kShowEntry) return TrayAction::show_window;
    if (entry_id == kQuitEntry) return TrayAction::quit;
    return TrayAction::none;
}

platform::TraySpec tray_spec(std::string icon_png) {
    platform::TraySpec spec;
    spec.id = kTrayId;
    spec.title = kTrayTooltip;
    spec.entries = {{kShowEntry, "Show Quellmir"}, {kQuitEntry, "Quit"}};
    spec.secondary_entry = kShowEntry;
    spec.icon_png = std::move(icon_png);
    return spec;
}

Status setup_tray(platform::TrayBackend& backend, std::string icon_png, std::function<void(TrayAction)> act) {
    // A missing icon fails before the backend is touched.
    if (icon_png.empty()) return fail("a default window icon is bundled");
    // Entries that map to none, and an empty act, are dropped, so the caller only ever sees
    // show_window or quit.
    return backend.create_tray(tray_spec(std::move(icon_png)), [act = std::move(act)](const std::string& entry) {
        if (TrayAction a = action_for_menu_entry(entry); a != TrayAction::none && act) act(a);
    });
}

} // namespace quellmir::tray
