#pragma once
// The notification-area icon: a title, an icon and a flat menu of entries.
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace quellmir::platform {

struct TrayEntry {
    std::string id;
    std::string text;
};

struct TraySpec {
    std::string id;
    std::string title; // shown where the host has no tooltip
    std::vector<TrayEntry> entries;
    std::string secondary_entry; // entry the host's secondary activation (middle click) triggers
};

class TrayBackend {
  public:
    virtual ~TrayBackend() = default;
    // on_entry receives the entry id; main thread.
    virtual Status create_tray(const TraySpec& spec, std::function<void(const std::string&)> on_entry) = 0;
};

} // namespace quellmir::platform
