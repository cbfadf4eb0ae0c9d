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
    std::string icon_png;        // PNG bytes; empty leaves the host's default icon
};

class TrayBackend {
  public:
    virtual ~TrayBackend() = default;
    // on_entry receives the entry id; main thread.
    virtual Status create_tray(const TraySpec& spec, std::function<void(const std::string&)> on_entry) = 0;
    // What a click on the entry does; for test hooks and keyboard-less hosts.
    virtual Status activate(const std::string& entry_id) = 0;
};

} // namespace quellmir::platform
