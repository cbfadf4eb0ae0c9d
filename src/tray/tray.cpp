#include "tray/tray.hpp"

namespace quellmir::tray {

TrayAction action_for_menu_entry(std::string_view entry_id) {
    if (entry_id == k_show_entry) return TrayAction::show_window;
    if (entry_id == k_quit_entry) return TrayAction::quit;
    return TrayAction::none;
}

TrayAction action_for_icon_event(const TrayIconEvent& event) {
    bool left_release = event.kind == TrayIconEvent::Kind::click && event.button == TrayIconEvent::Button::left &&
                        event.state == TrayIconEvent::ButtonState::up;
    return left_release ? TrayAction::show_window : TrayAction::none;
}

platform::TraySpec tray_spec(std::string icon_png) {
    platform::TraySpec spec;
    spec.id = k_tray_id;
    spec.title = k_tray_tooltip;
    spec.entries = {{k_show_entry, "Show Quellmir"}, {k_quit_entry, "Quit"}};
    spec.secondary_entry = k_show_entry;
    spec.icon_png = std::move(icon_png);
    return spec;
}

Status setup_tray(platform::TrayBackend& backend, std::string icon_png, std::function<void(TrayAction)> act) {
    if (icon_png.empty()) return fail("a default window icon is bundled");
    return backend.create_tray(tray_spec(std::move(icon_png)), [act = std::move(act)](const std::string& entry) {
        if (TrayAction a = action_for_menu_entry(entry); a != TrayAction::none && act) act(a);
    });
}

} // namespace quellmir::tray
