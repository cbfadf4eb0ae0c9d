/*
 * Confines file operations to a set of allowed root folders. FileScope stores canonical roots
 * added by allow_dir. Its check refuses malformed raw paths, resolves symlinks with
 * weakly_canonical, and accepts the result only if it lies under a root. ScopedFiles passes every
 * operation through that check: reads accept only regular files and stop at kMaxRead, and writes
 * go to a uniquely named temp file that is synced and then renamed over the target. remove judges
 * a link by its parent folder. remove_stale_temp_files deletes temp files whose writer has gone or
 * is clearly abandoned.
 */
#include "shell/file_scope.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <climits>
#include <optional>
#include <random>

namespace fs = std::filesystem;

namespace quellmir::shell {
namespace {

Error os_error(std::string_view what, std::string_view path, int err) {
    return fail(std::string(what) + " " + std::string(path) + ": " + std::strerror(err));
}

Error fs_error(std::string_view what, std::string_view path, const std::error_code& ec) {
    return fail(std::string(what) + " " + std::string(path) + ": " + ec.message());
}

// Refuses what can never be a scoped path before touching the file system.
Result<fs::path> lexical_check(std::string_view raw) {
    if (raw.empty()) return fail("path is empty");
    if (raw.size() > 4096) return fail("path is too long");
    if (raw.find('\0') != std::string_view::npos) return fail("path contains a NUL byte");
    // Only absolute paths pass. ".." is refused rather than resolved, so "/a/../b" fails even
    // though it would normalise to a path inside the scope.
    if (raw.front() != '/') return fail("path is not absolute: " + std::string(raw));
    fs::path p(raw);
    for (const fs::path& part : p)
        if (part == "..") return fail("path contains '..': " + std::string(raw));
    p = p.lexically_normal();
    // lexically_normal keeps a trailing empty filename, so "/a/b/" would otherwise differ from
    // "/a/b". The root "/" has no relative path and is left alone.
    if (p.has_relative_path() && p.filename().empty()) p = p.parent_path(); // "/a/b/" is "/a/b"
    return p;
}

constexpr std::string_view kTempSuffix = ".tmp";

// The name write_file gives its temp file: "." + target + "-" + pid + "-" + counter + "-" + random + ".tmp".
std::string temp_name_for(const fs::path& target, std::uint64_t counter, std::uint64_t random) {
    // For example, target "/d/save.json" with pid 42, counter 3 and random 7 gives
    // ".save.json-42-3-7.tmp". The pid field lets remove_stale_temp_files tell writers apart.
    std::string name = ".";
    name += target.filename().string();
    for (std::uint64_t part : {std::uint64_t(::getpid()), counter, random}) {
        name += '-';
        name += std::to_string(part);
    }
    name += kTempSuffix;
    return name;
}

// The writer's pid when `name` is such a temp file's name.
std::optional<std::uint64_t> temp_file_pid(std::string_view name) {
    // Only names that start with a dot and end in ".tmp" are candidates.
    if (name.size() < 2 || name.front() != '.' || name.size() <= kTempSuffix.size() ||
        name.substr(name.size() - kTempSuffix.size()) != kTempSuffix)
        return std::nullopt;
    std::string_view rest = name.substr(0, name.size() - kTempSuffix.size());
    std::uint64_t fields[3] = {};
    // The three fields are read from the right, so a target name with dashes still parses.
    // ".my-file-42-3-7.tmp" gives random 7, counter 3 and pid 42, leaving ".my-file".
    for (int i = 2; i >= 0; --i) {
        auto dash = rest.rfind('-');
        // Each field must be one to twenty digits long. rest.size() - dash includes the dash
        // itself, so anything over 21 means more than 20 digits.
        if (dash == std::string_view::npos || dash + 1 == rest.size() || rest.size() - dash > 21) return std::nullopt;
        std::uint64_t v = 0;
        for (char c : rest.substr(dash + 1)) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + std::uint64_t(c - '0');
        }
        fields[i] = v;
        rest = rest.substr(0, dash);
    }
    // What is left must be the dot plus at least one character of the target's name.
    if (rest.size() < 2) return std::nullopt; // "." and a file name
    return fields[0];
}

} // namespace

std::size_t remove_stale_temp_files(const fs::path& dir) {
    constexpr auto kFresh = std::chrono::hours(1);
    const auto now = fs::file_time_type::clock::now();
    // The sweep covers dir and its direct subfolders, one level deep. A temp file carrying this
    // process's pid is always skipped.
    const std::uint64_t self = std::uint64_t(::getpid());
    std::size_t removed = 0;
    std::vector<fs::path> folders{dir};
    {
        std::error_code ec;
        // Listing errors end the loop quietly, so a missing or unreadable folder just contributes
        // no removals.
        for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code sec;
            // Symlinked folders are not added, so the sweep stays within the real contents of dir.
            if (!it->is_symlink(sec) && it->is_directory(sec)) folders.push_back(it->path());
        }
    }
    for (const fs::path& folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            auto pid = temp_file_pid(it->path().filename().string());
            std::error_code sec;
            if (!pid || it->is_symlink(sec) || !it->is_regular_file(sec)) continue;
            if (*pid == self) continue; // one of this process's writes may be on its way
            // Another live process may be writing it now; kept until it is clearly abandoned.
            const bool alive = *pid > 0 && *pid <= std::uint64_t(INT32_MAX) && (::kill(pid_t(*pid), 0) == 0 || errno == EPERM);
            auto age = now - it->last_write_time(sec);
            // A file is kept only when its writer seems alive, its modification time could be
            // read, and it is less than an hour old. A dead writer's file is removed at once,
            // whatever its age.
            if (alive && !sec && age < kFresh) continue;
            if (fs::remove(it->path(), sec)) ++removed;
        }
    }
    return removed;
}

// Compares whole path components, so root "/a/b" covers "/a/b" and "/a/b/c" but not "/a/bc". A
// path equal to the root counts as within it.
bool is_within(const fs::path& root, const fs::path& path) {
    auto r = root.begin(), re = root.end();
    auto p = path.begin(), pe = path.end();
    for (; r != re; ++r, ++p) {
        // A root such as "/a/b/" ends in an empty component; skipping it lets that root match
        // "/a/b".
        if (r->empty()) continue; // trailing separator of the root
        if (p == pe || *r != *p) return false;
    }
    return true;
}

Status FileScope::allow_dir(std::string_view dir) {
    auto lexical = lexical_check(dir);
    if (!lexical) return fail(lexical.error());
    std::error_code ec;
    // Roots are stored in canonical form so they compare cleanly with the resolved paths from
    // check. The folder must already exist.
    fs::path canonical = fs::canonical(lexical.value(), ec);
    if (ec) return fs_error("cannot resolve", dir, ec);
    if (!fs::is_directory(canonical, ec)) return fail("not a directory: " + std::string(dir));
    std::lock_guard lock(m_mutex);
    // Adding the same folder twice keeps a single root.
    if (std::find(m_roots.begin(), m_roots.end(), canonical) == m_roots.end()) m_roots.push_back(canonical);
    return ok_status();
}

bool FileScope::empty() const {
    std::lock_guard lock(m_mutex);
    return m_roots.empty();
}

Result<fs::path> FileScope::check(std::string_view path) const {
    auto lexical = lexical_check(path);
    if (!lexical) return fail(lexical.error());
    // Resolve symlinks in every existing component, so a link inside the scope that points out
    // of it is judged by where it leads.
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and appends the rest unchanged. A
    // file that does not exist yet is therefore judged by where its real parent lies.
    fs::path resolved = fs::weakly_canonical(lexical.value(), ec);
    if (ec) return fs_error("cannot resolve", path, ec);
    std::lock_guard lock(m_mutex);
    // With no roots, every path is refused.
    for (const fs::path& root : m_roots)
        if (is_within(root, resolved)) return resolved;
    return fail("path not allowed by the file scope: " + std::string(path));
}

Result<bool> ScopedFiles::exists(std::string_view path) const {
    auto p = m_scope.check(path);
    if (!p) return fail(p.error());
    struct stat st {};
    return ::lstat(p.value().c_str(), &st) == 0;
}

Status ScopedFiles::mkdir(std::string_view path, bool recursive) const {
    auto p = m_scope.check(path);
    if (!p) return fail(p.error());
    std::error_code ec;
    if (recursive) {
        fs::create_directories(p.value(), ec);
    } else if (!fs::create_directory(p.value(), ec) && !ec) {
        return fail("already exists: " + std::string(path));
    }
    if (ec) return fs_error("cannot create folder", path, ec);
    return ok_status();
}

Result<std::vector<DirEntry>> ScopedFiles::read_dir(std::string_view path) const {
    auto p = m_scope.check(path);
    if (!p) return fail(p.error());
    std::error_code ec;
    fs::directory_iterator it(p.value(), ec);
    if (ec) return fs_error("cannot read folder", path, ec);
    std::vector<DirEntry> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        DirEntry e;
        e.name = it->path().filename().string();
        std::error_code sec;
        // Errors from the type queries are ignored, so an entry whose type cannot be read shows as
        // neither folder nor file.
        e.is_symlink = it->is_symlink(sec);
        // A link reports as neither folder nor file: following it could leave the scope.
        if (!e.is_symlink) {
            e.is_directory = it->is_directory(sec);
            e.is_file = it->is_regular_file(sec);
        }
        out.push_back(std::move(e));
    }
    // An error from increment stays in ec and is reported after the loop, so no partial listing is
    // returned.
    if (ec) return fs_error("cannot read folder", path, ec);
    // Sorting by the name's byte order makes the listing come out in the same order on every call.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

Result<std::string> ScopedFiles::read_file(std::string_view path) const {
    auto p = m_scope.check(path);
    if (!p) return fail(p.error());
    // Opened without blocking: a FIFO or device in the folder would otherwise hold the caller until a
    // writer shows up. Only a regular file is read, in blocking mode again.
    int fd = ::open(p.value().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return os_error("cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a file: " + std::string(path));
    }
    if (int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        int err = errno;
        ::close(fd);
        return os_error("cannot open", path, err);
    }
    // The size is checked before allocating. The loop checks again because the file can grow while
    // it is being read.
    if (std::uint64_t(st.st_size) > kMaxRead) {
        ::close(fd);
        return fail("file too large: " + std::string(path));
    }
    std::string out;
    out.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (true) {
        // When the buffer fills exactly at the stat size, it grows by 64 KiB and reading
        // continues. Reaching the end of the file always takes one read that returns 0.
        if (got == out.size()) out.resize(out.size() + 65536); // the file may have grown
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return os_error("cannot read", path, err);
        }
        if (n == 0) break;
        got += std::size_t(n);
        if (got > kMaxRead) {
            ::close(fd);
            return fail("file too large: " + std::string(path));
        }
    }
    ::close(fd);
    // Trims to the bytes actually read, which also handles a file that shrank after fstat.
    out.resize(got);
    return out;
}

Status ScopedFiles::write_file(std::string_view path, std::string_view bytes) const {
    auto p = m_scope.check(path);
    if (!p) return fail(p.error());
    const fs::path& target = p.value();
    if (target.filename().empty()) return fail("not a file path: " + std::string(path));
    // The counter is shared by all calls in the process, and a random value is added so temp names
    // rarely repeat. O_EXCL turns any clash into a failed open rather than a shared file.
    static std::atomic<std::uint64_t> counter{0};
    std::random_device rd;
    fs::path temp = target.parent_path() / temp_name_for(target, counter++, rd());
    // O_EXCL with O_NOFOLLOW refuses to open an existing file or a link under the temp name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return os_error("cannot write", path, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return os_error("cannot write", path, err);
        }
        done += std::size_t(n);
    }
    // The data is synced before the rename so the target is never replaced by data that has not
    // reached the disk. On any failure the temp file is unlinked and the old target remains.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return os_error("cannot write", path, err);
    }
    // Renaming within one folder swaps the target in a single step, so readers see either the old
    // bytes or the new ones.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return os_error("cannot write", path, err);
    }
    return ok_status();
}

Status ScopedFiles::remove(std::string_view path, bool recursive) const {
    auto lexical = lexical_check(path);
    if (!lexical) return fail(lexical.error());
    // Judge a link by its folder, not its target: removing a link never touches what it points to.
    const fs::path& lex = lexical.value();
    // Only the parent folder is resolved and checked. The last component is joined unresolved, so
    // a link at the target is removed as a link.
    auto parent = m_scope.check(lex.parent_path().string());
    if (!parent) return fail("path not allowed by the file scope: " + std::string(path));
    fs::path target = parent.value() / lex.filename();
    std::error_code ec;
    bool link = fs::is_symlink(target, ec);
    // A link never goes to remove_all, even when recursive is set; it is removed through the plain
    // branch.
    if (recursive && !link) {
        // remove_all returns how many entries it deleted, so zero without an error means nothing
        // was there. A non-recursive remove of a non-empty folder fails with the file system's
        // error.
        if (fs::remove_all(target, ec) == 0 && !ec) return fail("not found: " + std::string(path));
    } else if (!fs::remove(target, ec) && !ec) {
        return fail("not found: " + std::string(path));
    }
    if (ec) return fs_error("cannot remove", path, ec);
    return ok_status();
}

} // namespace quellmir::shell
