#pragma once
// Everything the shell knows about the application, compiled in and built once at start-up.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.hpp"
#include "shell/assets.hpp"
#include "shell/permissions.hpp"

namespace quellmir::shell {

inline constexpr char kAppScheme[] = "quellmir";
inline constexpr char kAppOrigin[] = "quellmir://localhost";
// The game-database site's tooltip script is the one outside script the page loads.
inline constexpr char kTooltipScriptOrigin[] = "https://wow.zamimg.com";

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string dev_server_url;
    std::vector<platform::WindowSpec> windows;
    std::vector<std::string> bundle_icons; // icon file names, as built into the icon table
};

struct AppContext {
    AppConfig config;
    PermissionSet permissions;
    AssetTable assets;
    AssetTable icons; // keyed "/32x32.png", "/128x128.png", ...
    std::vector<std::string> script_hashes;
    std::vector<std::string> inline_script_hashes;
    std::string content_security_policy;
    std::string package_name;
    std::string package_version;

    // The window icon the tray also uses: the largest bundled PNG, if any.
    const Asset* default_window_icon() const;
};

AppConfig default_app_config();
platform::WindowSpec main_window_spec();

// Scripts only from the app origin and the tooltip site, WebAssembly compilation allowed,
// inline scripts only by hash.
std::string build_content_security_policy(const std::vector<std::string>& script_hashes,
                                          const std::vector<std::string>& inline_hashes);

// The policy with loopback HTTP and WebSocket added to connect-src (test-hook programs only, whose
// online services run on 127.0.0.1).
std::string with_loopback_connect(std::string_view policy);

AppContext create_app_context(const EmbeddedAssets& embedded);

} // namespace quellmir::shell
