#pragma once
// The notification-area icon and its menu, and what each entry does. The mapping is kept here,
// away from any host. The desktop's indicator area reports no clicks on the icon itself, so the
// host's secondary activation is routed to the Show entry instead of a left click.
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/tray_backend.hpp"

namespace quellmir::tray {

inline constexpr char kTrayId[] = "main";
inline constexpr char kTrayTooltip[] = "Quellmir \u2014 watching for runs";
inline constexpr char kShowEntry[] = "show";
inline constexpr char kQuitEntry[] = "quit";

enum class TrayAction { none, show_window, quit };

TrayAction action_for_menu_entry(std::string_view entry_id);

// Show, then Quit; the tooltip as the title; the secondary activation stands in for the left click.
platform::TraySpec tray_spec(std::string icon_png);

// Builds the icon. No icon bytes is an error: the program ships its icon.
Status setup_tray(platform::TrayBackend& backend, std::string icon_png, std::function<void(TrayAction)> act);

} // namespace quellmir::tray
