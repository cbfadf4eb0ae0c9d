/*
 * Holds the plugin commands granted to the app's pages and tests URLs for the opener.
 * default_permission_set flattens kGrants into "plugin:<plugin>|<command>" names for the window
 * labelled "main". PermissionSet keeps a sorted copy of those names for lookups. glob_match serves
 * both window-label and URL patterns.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <cctype>

namespace quellmir::shell {
namespace {

// One plugin and the command names granted under it; the views refer to string literals.
struct PluginGrant {
    std::string_view plugin;
    std::initializer_list<std::string_view> commands;
};

// The resolved capability: default sets of the built-in plugins plus the four registered plugins.
const PluginGrant kGrants[] = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
             "version", "shell_version"}},
    {"dialog", {"open"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "remove", "write", "write_file",
            "write_text_file"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                      "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
    {"opener", {"open_url"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                "title"}},
};

// Every byte up to 0x20 counts, so a space is refused as well as control characters.
bool has_control_or_blank(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

} // namespace

// m_sorted copies m_capability.commands after that member is moved in, which relies on
// m_capability being declared before m_sorted.
PermissionSet::PermissionSet(Capability capability, std::vector<std::string> opener_urls)
    : m_capability(std::move(capability)), m_sorted(m_capability.commands), m_opener_urls(std::move(opener_urls)) {
    // Sorting lets allows() use binary_search; duplicate names do no harm.
    std::sort(m_sorted.begin(), m_sorted.end());
}

bool PermissionSet::allows(std::string_view command, std::string_view window_label) const {
    // Without the prefix it is a program command and passes whatever the window.
    if (!command.starts_with("plugin:")) return true;
    bool window_ok = std::any_of(m_capability.windows.begin(), m_capability.windows.end(),
                                 [&](const std::string& p) { return glob_match(p, window_label); });
    // A plugin command needs both a matching window label and an exact name, e.g.
    // "plugin:fs|exists" from window "main".
    return window_ok && std::binary_search(m_sorted.begin(), m_sorted.end(), command);
}

bool PermissionSet::opener_allows(std::string_view url) const { return is_openable_url(url, m_opener_urls); }

PermissionSet default_permission_set() {
    Capability cap;
    cap.identifier = "quellmir-desktop";
    cap.description =
        "Quellmir desktop companion \u2014 watches the WoW logs folder and auto-analyzes M+ runs as they complete";
    cap.windows = {"main"};
    for (const PluginGrant& g : kGrants)
        for (std::string_view c : g.commands) cap.commands.push_back("plugin:" + std::string(g.plugin) + "|" + std::string(c));
    return PermissionSet(std::move(cap), {"mailto:*", "tel:*", "http://*", "https://*"});
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one backtrack point: linear in practice, no recursion on hostile input.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p, ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch after a star, the star swallows one more character and matching
            // restarts after it: "*b" against "aab" fails at t=0 and t=1, then matches at t=2.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool is_openable_url(std::string_view url, std::span<const std::string> patterns) {
    // Refuses empty text, text over 32 KiB, and any blank or control character.
    if (url.empty() || url.size() > 32 * 1024 || has_control_or_blank(url)) return false;
    auto colon = url.find(':');
    // A scheme must come before the colon, so ":x" and "foo" fail.
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string normalized(url);
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(normalized[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
        normalized[i] = char(std::tolower(c));
    }
    std::string_view scheme(normalized.data(), colon);
    if (scheme == "http" || scheme == "https") {
        // Needs an authority: "https://" alone or "https:foo" names no site.
        std::string_view rest = std::string_view(normalized).substr(colon + 1);
        if (!rest.starts_with("//") || rest.size() == 2 || rest[2] == '/') return false;
    } else if (colon + 1 == normalized.size()) {
        return false;
    }
    // Patterns are matched against the normalized text, so their schemes only match when written
    // in lower case.
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return glob_match(p, normalized); });
}

} // namespace quellmir::shell
