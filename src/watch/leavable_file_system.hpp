#pragma once
// A file system whose calls run on a call thread of their own, so the one who waits for them can stop:
// after leave() every call in progress and every later one fails at once with LEFT_FILE_SYSTEM. Each
// watch reads its folder through one, left when the watch ends, so no start, stop or quit waits on a
// folder that does not answer.
#include <memory>
#include <optional>

#include "watch/call_thread.hpp"
#include "watch/file_system.hpp"

namespace quellmir::watch {

inline constexpr const char* LEFT_FILE_SYSTEM = "the folder did not answer and was left";

class LeavableFileSystem final : public FileSystem {
  public:
    explicit LeavableFileSystem(std::shared_ptr<FileSystem> inner,
                                std::optional<CallThread::Clock::time_point> deadline = std::nullopt);

    Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) override;
    Result<std::vector<std::string>> list_names(const std::filesystem::path& dir) override;
    Result<FileInfo> stat(const std::filesystem::path& path) override;
    // The reader's reads run on the same thread; closing it too, without waiting.
    Result<std::unique_ptr<FileReader>> open_at(const std::filesystem::path& path, std::uint64_t offset) override;

    void leave() { m_calls->leave(); }
    bool left() const { return m_calls->left(); }

  private:
    std::shared_ptr<FileSystem> m_inner;
    std::shared_ptr<CallThread> m_calls;
};

} // namespace quellmir::watch
