#pragma once
// The notification-area icon and its menu, and what each of its events does. The mapping is kept
// here, away from any host: a host without left clicks (AppIndicator) routes its secondary
// activation to the Show entry instead.
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/tray.hpp"

namespace quellmir::tray {

inline constexpr char k_tray_id[] = "main";
inline constexpr char k_tray_tooltip[] = "Quellmir \u2014 watching for runs";
inline constexpr char k_show_entry[] = "show";
inline constexpr char k_quit_entry[] = "quit";

enum class TrayAction { none, show_window, quit };

struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };
    enum class Button { left, right, middle };
    enum class ButtonState { up, down };
    Kind kind = Kind::click;
    Button button = Button::left;
    ButtonState state = ButtonState::up;
};

TrayAction action_for_menu_entry(std::string_view entry_id);
// Only a released left click shows the window; the menu opens on a right click through the host.
TrayAction action_for_icon_event(const TrayIconEvent& event);

// Show, then Quit; the tooltip as the title; the secondary activation stands in for the left click.
platform::TraySpec tray_spec(std::string icon_png);

// Builds the icon. No icon bytes is an error: the program ships its icon.
Status setup_tray(platform::TrayBackend& backend, std::string icon_png, std::function<void(TrayAction)> act);

} // namespace quellmir::tray
