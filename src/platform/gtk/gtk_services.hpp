#pragma once
// Desktop services over libnotify, GTK's native file chooser and GIO.
#include <functional>

#include <gtk/gtk.h>

#include "platform/services.hpp"

namespace quellmir::platform::gtk {

class LibnotifyNotifier final : public Notifier {
  public:
    // `icon` is a theme icon name or an image file path; empty shows none.
    explicit LibnotifyNotifier(std::string app_name, std::string icon = {});
    Status notify(const std::string& title, const std::string& body) override;

  private:
    std::string m_app_name;
    std::string m_icon;
};

class NativeFolderPicker final : public FolderPicker {
  public:
    // `parent` gives the window to attach the dialog to, or nullptr.
    explicit NativeFolderPicker(std::function<GtkWindow*()> parent) : m_parent(std::move(parent)) {}
    void pick(const PickOptions& options, std::function<void(Result<std::vector<std::string>>)> done) override;

  private:
    std::function<GtkWindow*()> m_parent;
};

class GioUrlOpener final : public UrlOpener {
  public:
    Status open_url(const std::string& url) override;
};

} // namespace quellmir::platform::gtk
