#pragma once
// Desktop services the page reaches through plugin commands.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace quellmir::platform {

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Title and body are plain text; the backend escapes them for its markup.
    virtual Status notify(const std::string& title, const std::string& body) = 0;
};

struct PickOptions {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> default_path;
    std::optional<std::string> title;
};

class FolderPicker {
  public:
    virtual ~FolderPicker() = default;
    // Answers on the main thread: the chosen paths, or an empty list when cancelled.
    virtual void pick(const PickOptions& options, std::function<void(Result<std::vector<std::string>>)> done) = 0;
};

class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Hands an already-checked URL to the desktop's default handler; never through a shell.
    virtual Status open_url(const std::string& url) = 0;
};

} // namespace quellmir::platform
