#pragma once
// Windows as the program sees them: created by label from a spec, driven through this interface.
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quellmir::platform {

struct WindowSpec {
    std::string label;
    std::string title;
    std::string page; // path of the page within the app origin, e.g. "index.html"
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
};

class WindowBackend {
  public:
    virtual ~WindowBackend() = default;
    virtual Status create_window(const WindowSpec& spec) = 0;
    virtual bool exists(std::string_view label) const = 0;
    virtual Status show(std::string_view label) = 0;
    virtual Status unminimize(std::string_view label) = 0;
    virtual Status focus(std::string_view label) = 0;
    virtual Status hide(std::string_view label) = 0;
    virtual Status destroy(std::string_view label) = 0;
    // A close request (title-bar button, window manager) goes here; the window stays unless the
    // handler destroys or hides it. Main thread.
    virtual void on_close_requested(std::function<void(std::string_view label)> handler) = 0;
    // Called after the last window has gone; the loop keeps running.
    virtual void on_last_window_gone(std::function<void()> handler) = 0;
};

} // namespace quellmir::platform
