/*
 * Wraps another FileSystem so that each call runs on one shared CallThread. Each job captures the
 * inner system and its arguments by value, so it stays valid if it outlives its caller. A call
 * that gets no answer because the thread was left becomes a LEFT_FILE_SYSTEM error. Opened files
 * read and close through the same thread.
 */
#include "watch/leavable_file_system.hpp"

#include <cstring>

namespace quellmir::watch {
namespace {

template <class T>
Result<T> answered(std::optional<Result<T>> r) {
    // An empty optional from call means the thread was left.
    if (!r) return fail(LEFT_FILE_SYSTEM);
    return std::move(*r);
}

class LeavableReader final : public FileReader {
  public:
    LeavableReader(std::shared_ptr<CallThread> calls, std::shared_ptr<FileReader> inner)
        : m_calls(std::move(calls)), m_inner(std::move(inner)) {}
    // The inner reader moves into a posted job, so its destruction, and the closing of its file,
    // happens off the caller's thread.
    ~LeavableReader() override { m_calls->post([inner = std::move(m_inner)] {}); }
    LeavableReader(const LeavableReader&) = delete;
    LeavableReader& operator=(const LeavableReader&) = delete;

    Result<std::size_t> read(char* buf, std::size_t n) override {
        // The call fills a buffer of its own: one left behind may still write long after this returned.
        auto piece = answered(m_calls->call<Result<std::shared_ptr<std::string>>>(
            [inner = m_inner, bytes = m_bytes, n]() -> Result<std::shared_ptr<std::string>> {
                bytes->resize(n);
                auto got = inner->read(bytes->data(), n);
                if (!got) return fail(got.error());
                bytes->resize(got.value());
                return bytes;
            }));
        if (!piece) return fail(piece.error());
        // The caller's buf is written here, only after an answer arrived, so the call thread never
        // touches it.
        const std::string& bytes = *piece.value();
        if (!bytes.empty()) std::memcpy(buf, bytes.data(), bytes.size());
        return bytes.size();
    }

  private:
    std::shared_ptr<CallThread> m_calls;
    std::shared_ptr<FileReader> m_inner;
    std::shared_ptr<std::string> m_bytes = std::make_shared<std::string>();
};

} // namespace

LeavableFileSystem::LeavableFileSystem(std::shared_ptr<FileSystem> inner, std::optional<CallThread::Clock::time_point> deadline)
    : m_inner(std::move(inner)), m_calls(std::make_shared<CallThread>(deadline)) {}

Result<std::vector<DirEntry>> LeavableFileSystem::list_dir(const std::filesystem::path& dir) {
    return answered(m_calls->call<Result<std::vector<DirEntry>>>([inner = m_inner, dir] { return inner->list_dir(dir); }));
}

Result<std::vector<std::string>> LeavableFileSystem::list_names(const std::filesystem::path& dir) {
    return answered(m_calls->call<Result<std::vector<std::string>>>([inner = m_inner, dir] { return inner->list_names(dir); }));
}

Result<FileInfo> LeavableFileSystem::stat(const std::filesystem::path& path) {
    return answered(m_calls->call<Result<FileInfo>>([inner = m_inner, path] { return inner->stat(path); }));
}

Result<std::unique_ptr<FileReader>> LeavableFileSystem::open_at(const std::filesystem::path& path, std::uint64_t offset) {
    auto opened = answered(m_calls->call<Result<std::shared_ptr<FileReader>>>(
        [inner = m_inner, path, offset]() -> Result<std::shared_ptr<FileReader>> {
            auto r = inner->open_at(path, offset);
            if (!r) return fail(r.error());
            // Made shared so that each read job and the closing job can keep the reader alive on
            // their own.
            return std::shared_ptr<FileReader>(std::move(r.value()));
        }));
    if (!opened) return fail(opened.error());
    // The reader uses the same CallThread, so leaving the file system also fails its pending and
    // later reads.
    return std::unique_ptr<FileReader>(std::make_unique<LeavableReader>(m_calls, std::move(opened.value())));
}

} // namespace quellmir::watch
