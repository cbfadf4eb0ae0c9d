/*
 * POSIX implementation of FileSystem. Listing uses opendir and readdir, with an fstatat per entry
 * for metadata. stat follows links. open_at checks the opened descriptor and hands it to a
 * PosixReader that owns and closes it. Errors carry the path and the strerror text. The base
 * class's list_names fallback is built on list_dir.
 */
#include "watch/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quellmir::watch {
namespace {

// Reads errno when called, so it has to come before any other call that may change errno.
Error errno_error(const std::string& what, const std::filesystem::path& path) {
    return fail(what + " " + path.string() + ": " + std::strerror(errno));
}

EntryType type_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::regular;
    if (S_ISDIR(mode)) return EntryType::directory;
    return EntryType::other;
}

std::int64_t mtime_of(const struct stat& st) {
    // Seconds and nanoseconds become one count: 3 s and 250 ns give 3000000250.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

class PosixReader final : public FileReader {
  public:
    explicit PosixReader(int fd) : m_fd(fd) {}
    // The reader owns the descriptor. Copying is deleted, so it is closed only once.
    ~PosixReader() override { ::close(m_fd); }
    PosixReader(const PosixReader&) = delete;
    PosixReader& operator=(const PosixReader&) = delete;

    // ::read may return fewer bytes than asked for, so it loops until n bytes or end of file.
    // EINTR is retried. A count below n therefore means end of file.
    Result<std::size_t> read(char* buf, std::size_t n) override {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(m_fd, buf + got, n - got);
            if (r < 0) {
                if (errno == EINTR) continue;
                return fail(std::string("read failed: ") + std::strerror(errno));
            }
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        return got;
    }

  private:
    int m_fd;
};

class PosixFileSystem final : public FileSystem {
  public:
    Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) override {
        DIR* d = ::opendir(dir.c_str());
        if (!d) return errno_error("cannot list", dir);
        std::vector<DirEntry> entries;
        while (true) {
            // readdir returns null both at the end and on error, and only a cleared errno tells
            // them apart.
            errno = 0;
            const dirent* e = ::readdir(d);
            if (!e) break;
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            DirEntry entry{name, EntryType::unknown, std::nullopt, 0};
            struct stat st {};
            // fstatat resolves the name against the open folder and follows links (flags 0). On
            // failure the d_type hint still gives a type, while mtime_ns stays empty and size,
            // device and inode stay 0.
            if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0) {
                entry.type = type_of(st.st_mode);
                entry.mtime_ns = mtime_of(st);
                entry.size = static_cast<std::uint64_t>(st.st_size);
                entry.device = static_cast<std::uint64_t>(st.st_dev);
                entry.inode = static_cast<std::uint64_t>(st.st_ino);
            } else if (e->d_type == DT_REG) {
                entry.type = EntryType::regular;
            } else if (e->d_type == DT_DIR) {
                entry.type = EntryType::directory;
            }
            entries.push_back(std::move(entry));
        }
        // Saved first, because closedir may change errno.
        const int err = errno;
        ::closedir(d);
        if (err != 0) {
            // Restored so that errno_error reports readdir's error.
            errno = err;
            return errno_error("cannot list", dir);
        }
        return entries;
    }

    // Skips the per-entry fstatat of list_dir.
    Result<std::vector<std::string>> list_names(const std::filesystem::path& dir) override {
        DIR* d = ::opendir(dir.c_str());
        if (!d) return errno_error("cannot list", dir);
        std::vector<std::string> names;
        while (true) {
            errno = 0;
            const dirent* e = ::readdir(d);
            if (!e) break;
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        const int err = errno;
        ::closedir(d);
        if (err != 0) {
            errno = err;
            return errno_error("cannot list", dir);
        }
        return names;
    }

    Result<FileInfo> stat(const std::filesystem::path& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return errno_error("cannot read metadata of", path);
        return FileInfo{type_of(st.st_mode), static_cast<std::uint64_t>(st.st_size), mtime_of(st),
                        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }

    Result<std::unique_ptr<FileReader>> open_at(const std::filesystem::path& path, std::uint64_t offset) override {
        // Without O_NONBLOCK a pipe put in the file's place would block the open until a writer came.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return errno_error("cannot open", path);
        struct stat st {};
        // fstat checks the descriptor actually opened, so folders, pipes and devices are closed
        // and refused.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail("not a regular file: " + path.string());
        }
        // Seeking past the end succeeds, and later reads then return 0.
        if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1)) {
            const auto error = errno_error("cannot seek in", path);
            ::close(fd);
            return error;
        }
        return std::unique_ptr<FileReader>(std::make_unique<PosixReader>(fd));
    }
};

} // namespace

// Fallback for systems without a cheaper listing: it calls list_dir and keeps only the names, so
// metadata is still read.
Result<std::vector<std::string>> FileSystem::list_names(const std::filesystem::path& dir) {
    auto entries = list_dir(dir);
    if (!entries) return fail(entries.error());
    std::vector<std::string> names;
    names.reserve(entries.value().size());
    for (auto& e : entries.value()) names.push_back(std::move(e.name));
    return names;
}

std::shared_ptr<FileSystem> posix_file_system() { return std::make_shared<PosixFileSystem>(); }

} // namespace quellmir::watch
