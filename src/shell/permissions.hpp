#pragma once
// The capability granted to the application's own pages, and the URL opener's scope.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellmir::shell {

struct Capability {
    std::string identifier;
    std::string description;
    std::vector<std::string> windows; // window-label patterns ('*' wildcard)
    std::vector<std::string> commands; // "plugin:<plugin>|<command>"
};

class PermissionSet {
  public:
    explicit PermissionSet(Capability capability, std::vector<std::string> opener_urls);

    // Program commands (no "plugin:" prefix) are always allowed; plugin commands only when granted
    // to a window whose label matches the capability.
    bool allows(std::string_view command, std::string_view window_label) const;
    const Capability& capability() const { return m_capability; }
    std::span<const std::string> opener_urls() const { return m_opener_urls; }
    bool opener_allows(std::string_view url) const;

  private:
    Capability m_capability;
    std::vector<std::string> m_sorted;
    std::vector<std::string> m_opener_urls;
};

PermissionSet default_permission_set();

// Glob with '*' matching any run of characters (including none).
bool glob_match(std::string_view pattern, std::string_view text);

// The opener's URL test: a well-formed URL of an allowed scheme with no control characters or
// blanks; the scheme is compared without regard to case.
bool is_openable_url(std::string_view url, std::span<const std::string> patterns);

} // namespace quellmir::shell
