#pragma once
// The notification-area icon over AppIndicator (StatusNotifierItem). Such hosts have no left click
// and no tooltip: the title stands in for the tooltip, and the secondary activation (middle click)
// triggers TraySpec::secondary_entry.
#include <functional>
#include <string>

#include "platform/tray_backend.hpp"

typedef struct _AppIndicator AppIndicator;

namespace quellmir::platform::gtk {

class AppIndicatorTray final : public TrayBackend {
  public:
    // `icon_dir` receives the icon file the host loads by name.
    // A non-empty `icon_name` is a theme icon (the installed program's) used instead of the file.
    explicit AppIndicatorTray(std::string icon_dir, std::string icon_name = {})
        : m_icon_dir(std::move(icon_dir)), m_icon_name(std::move(icon_name)) {}
    ~AppIndicatorTray() override;
    AppIndicatorTray(const AppIndicatorTray&) = delete;
    AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

    Status create_tray(const TraySpec& spec, std::function<void(const std::string&)> on_entry) override;
    Status activate(const std::string& entry_id) override;

  private:
    std::string m_icon_dir;
    std::string m_icon_name;
    AppIndicator* m_indicator = nullptr;
    TraySpec m_spec;
    std::function<void(const std::string&)> m_on_entry;
};

} // namespace quellmir::platform::gtk
