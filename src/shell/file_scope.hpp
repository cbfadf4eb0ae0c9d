#pragma once
// The folders the page may touch, and the file operations confined to them.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quellmir::shell {

class FileScope {
  public:
    // Adds the folder and everything below it. The folder must exist (symlinks in it are resolved).
    Status allow_dir(std::string_view dir);
    // The resolved path when `path` lies inside an allowed folder, else the refusal text.
    Result<std::filesystem::path> check(std::string_view path) const;
    bool empty() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<std::filesystem::path> m_roots;
};

// True when `path` equals `root` or lies below it, compared by whole components.
bool is_within(const std::filesystem::path& root, const std::filesystem::path& path);

struct DirEntry {
    std::string name;
    bool is_directory = false;
    bool is_file = false;
    bool is_symlink = false;
};

// Removes the temp files that writes killed half way left in `dir` and in the folders right below it
// (never following links). A temp file of a live process other than this one is kept while it is fresh.
// Answers how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir);

// File operations through a scope; every path is checked first.
class ScopedFiles {
  public:
    explicit ScopedFiles(const FileScope& scope) : m_scope(scope) {}

    Result<bool> exists(std::string_view path) const;
    Status mkdir(std::string_view path, bool recursive) const;
    Result<std::vector<DirEntry>> read_dir(std::string_view path) const;
    Result<std::string> read_file(std::string_view path) const;
    // Writes a sibling temp file and renames it over the target, so readers never see half a file.
    Status write_file(std::string_view path, std::string_view bytes) const;
    Status remove(std::string_view path, bool recursive) const;

    static constexpr std::uint64_t kMaxRead = 1ull << 30;

  private:
    const FileScope& m_scope;
};

} // namespace quellmir::shell
