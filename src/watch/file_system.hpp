#pragma once
// The few file-system calls log watching needs, behind an interface so tests can inject failures.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace quellmir::watch {

enum class EntryType { regular, directory, other, unknown };

struct DirEntry {
    std::string name;                     // raw bytes of the name, not necessarily UTF-8
    EntryType type = EntryType::unknown;
    std::optional<std::int64_t> mtime_ns; // nothing when the metadata could not be read
    std::uint64_t size = 0;
    std::uint64_t device = 0; // with inode: which file it is, 0 when unknown
    std::uint64_t inode = 0;
};

struct FileInfo {
    EntryType type = EntryType::unknown;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

class FileReader {
  public:
    virtual ~FileReader() = default;
    // Fills `buf` with up to `n` bytes; fewer only at the end of the file.
    virtual Result<std::size_t> read(char* buf, std::size_t n) = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // Direct entries of `dir` (no "." or ".."); entries that cannot be read are left out.
    virtual Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) = 0;
    // Only the names of the direct entries: no metadata read per entry, so a huge folder stays cheap.
    virtual Result<std::vector<std::string>> list_names(const std::filesystem::path& dir);
    // Metadata, following symbolic links.
    virtual Result<FileInfo> stat(const std::filesystem::path& path) = 0;
    virtual Result<std::unique_ptr<FileReader>> open_at(const std::filesystem::path& path, std::uint64_t offset) = 0;
};

std::shared_ptr<FileSystem> posix_file_system();

} // namespace quellmir::watch
