#pragma once
// Test-only control socket and commands; compiled into test builds only.
#include <functional>
#include <string>

#include "common/result.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace quellmir::platform::gtk {

// Listens on a Unix socket for one JSON request per line and answers one JSON line each:
// ping, eval {label, script}, close {label}, exists {label}, screenshot {label, path},
// tray {entry}, emit {name, count} (emitted from the socket's own thread), exit {code}.
Status start_test_control(GtkShell& shell, const std::string& socket_path,
                          std::function<Status(const std::string& entry)> press_tray);

// Commands the end-to-end page calls: __test_echo, __test_bytes {size}, __test_echo_async,
// __test_slow_background {path} (writes the file after 1.5 s on a background thread).
Status register_test_commands(shell::CommandRegistry& registry);

} // namespace quellmir::platform::gtk
