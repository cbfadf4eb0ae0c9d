#pragma once
// The plugin commands the front end uses: dialogs, notifications, file system, URL opener.
#include "platform/services.hpp"
#include "common/result.hpp"
#include "shell/commands.hpp"
#include "shell/file_scope.hpp"
#include "shell/permissions.hpp"

namespace quellmir::shell {

struct PluginServices {
    FileScope& scope;
    const PermissionSet& permissions;
    platform::Notifier& notifier;
    platform::FolderPicker& picker;
    platform::UrlOpener& opener;
};

// Registers in this order: dialogs, notifications, file system, URL opener.
Status register_plugins(CommandRegistry& registry, PluginServices services);

} // namespace quellmir::shell
