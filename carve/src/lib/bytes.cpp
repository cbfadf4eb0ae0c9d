#include "bytes.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#define QUELLMIR_BYTES_MAPPED 1
#ifndef MADV_FREE
#define MADV_FREE 8
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // older headers; the kernel answers EINVAL when it lacks it
#endif
#endif

namespace quellmir::carve {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kMapFrom = std::size_t{4} << 20;     // buffers from this size get their own mapping
constexpr std::size_t kFirstMapping = std::size_t{64} << 20; // address space only; populated as it fills
constexpr std::size_t kPopulateAhead = std::size_t{8} << 20;  // when no helper runs: populated by the writer
constexpr std::size_t kHelpAhead = std::size_t{16} << 20;     // handed to the helpers beyond the write position
constexpr std::size_t kHelpStep = kHugePage;                  // the writer hands over more at this pace
constexpr unsigned kHelpers = 3;
constexpr std::size_t kSpareFrom = std::size_t{64} << 10; // heap buffers from this size look for a spare
constexpr std::size_t kCacheAtMost = std::size_t{1} << 30;

constexpr std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

#ifdef QUELLMIR_BYTES_MAPPED
// An anonymous mapping of `len` bytes (a multiple of the huge page size) starting on a huge page
// boundary, so that every part of it can be backed by huge pages.
char* map_aligned(std::size_t len) {
    void* raw = ::mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const auto aligned = round_up(start, kHugePage);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::size_t tail = start + len + kHugePage - (aligned + len);
    if (tail) ::munmap(reinterpret_cast<void*>(aligned + len), tail);
    char* p = reinterpret_cast<char*>(aligned);
    ::madvise(p, len, MADV_HUGEPAGE); // a hint; failure is fine
    return p;
}

// The mapping of the last large buffer freed, kept for the next one: the live scan drops each run
// once the web view has taken it, and faulting fresh pages in costs far more than reusing these.
// Its pages are marked free, so the kernel may still take them back under memory pressure.
struct SpareMapping {
    std::mutex lock;
    char* data = nullptr;
    std::size_t len = 0;
    std::size_t populated = 0; // at most this many bytes from its start were faulted in
};
constinit SpareMapping g_spare;

// Keeps `data` as the spare when it is larger than the one held; true when it was kept.
bool keep_spare(char* data, std::size_t len, std::size_t populated) {
    if (len > kCacheAtMost) return false;
    char* drop = nullptr;
    std::size_t drop_len = 0;
    {
        std::lock_guard<std::mutex> hold(g_spare.lock);
        if (len <= g_spare.len) return false;
        // Marked free before another thread can take it: marked after its first writes, the
        // kernel could drop them.
        ::madvise(data, len, MADV_FREE);
        drop = g_spare.data;
        drop_len = g_spare.len;
        g_spare.data = data;
        g_spare.len = len;
        g_spare.populated = std::min(populated, len);
    }
    if (drop) ::munmap(drop, drop_len);
    return true;
}

// The spare mapping when it holds at least `len` bytes, else null; it grows like any other later.
char* take_spare(std::size_t len, std::size_t* got, std::size_t* populated) {
    std::lock_guard<std::mutex> hold(g_spare.lock);
    if (!g_spare.data || g_spare.len < len) return nullptr;
    *got = std::exchange(g_spare.len, 0);
    *populated = std::exchange(g_spare.populated, 0);
    return std::exchange(g_spare.data, nullptr);
}

std::atomic<bool> g_fail_populate{false};
std::atomic<bool> g_fail_helpers{false};

bool populate(char* at, std::size_t len) {
    if (g_fail_populate.load(std::memory_order_relaxed)) return false;
    return ::madvise(at, len, MADV_POPULATE_WRITE) == 0;
}

// Gives a freed stretch of a mapping to the spare, or back to the kernel.
void free_mapped(char* at, std::size_t len, std::size_t populated) {
    if (!keep_spare(at, len, populated)) ::munmap(at, len);
}

// Threads that fault a buffer's pages in ahead of the thread writing it. A fault that must also be
// served by the host is slow, and faults on different processors partly overlap, so the writer
// mostly lands on pages that are in already. Work is keyed by the mapping's start. Before a mapping
// moves its owner cancels the work on it and waits for the pieces in flight; a stretch it frees is
// handed over instead, and freed by whoever finishes the last piece in flight on it, so that the
// end of a run never waits for a fault.
class Helpers {
  public:
    // False when no helper runs; the caller then populates by itself.
    bool post(const char* mapping, char* from, char* to) {
        if (g_fail_helpers.load(std::memory_order_relaxed)) return false;
        std::unique_lock<std::mutex> hold(m_lock);
        if (!start()) return false;
        for (auto& job : m_jobs) {
            if (job.mapping == mapping && job.end == from) { // the usual case: the window moves on
                job.end = to;
                m_work.notify_one();
                return true;
            }
        }
        m_jobs.push_back({mapping, from, to});
        m_work.notify_all();
        return true;
    }

    void cancel(const char* mapping) {
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_threads == 0) return;
        std::erase_if(m_jobs, [&](const Job& j) { return j.mapping == mapping; });
        m_idle.wait(hold, [&] {
            return std::none_of(m_busy.begin(), m_busy.end(), [&](const Job& b) { return b.mapping == mapping; });
        });
    }

    // Ends all work on `mapping` and frees [at, at + len), a part of it, once no piece in flight
    // touches that stretch: now, or when the last such piece is done.
    void cancel_and_free(const char* mapping, char* at, std::size_t len, std::size_t populated) {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            std::erase_if(m_jobs, [&](const Job& j) { return j.mapping == mapping; });
            if (busy_in(at, at + len)) {
                try {
                    m_retired.push_back({mapping, at, at + len, populated});
                    return;
                } catch (const std::bad_alloc&) {
                    m_idle.wait(hold, [&] { return !busy_in(at, at + len); });
                }
            }
        }
        free_mapped(at, len, populated);
    }

    void wait_idle() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_idle.wait(hold, [&] { return m_jobs.empty() && m_busy.empty(); });
    }

    unsigned threads() {
        if (g_fail_helpers.load(std::memory_order_relaxed)) return 0;
        std::unique_lock<std::mutex> hold(m_lock);
        start();
        return m_threads;
    }

  private:
    struct Job {
        const char* mapping;
        char* at;
        char* end;
        std::size_t populated = 0; // of a freed stretch: how much of it may be in
    };

    bool busy_in(const char* from, const char* to) const {
        return std::any_of(m_busy.begin(), m_busy.end(), [&](const Job& b) { return b.at < to && from < b.end; });
    }

    // Under the lock. Starting is tried once; a process that cannot start threads carves without.
    bool start() {
        if (m_tried) return m_threads > 0;
        m_tried = true;
        for (unsigned i = 0; i < kHelpers; ++i) {
            try {
                std::thread(&Helpers::run, this).detach();
                ++m_threads;
            } catch (const std::system_error&) {
                break;
            }
        }
        return m_threads > 0;
    }

    void run() {
        std::vector<Job> to_free;
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_work.wait(hold, [&] { return !m_jobs.empty(); });
            Job& job = m_jobs.front();
            const std::size_t len = std::min<std::size_t>(kHelpStep, job.end - job.at);
            const Job piece{job.mapping, job.at, job.at + len};
            job.at += len;
            if (job.at == job.end) m_jobs.pop_front();
            m_busy.push_back(piece);
            hold.unlock();
            populate(piece.at, len); // a hint: the writer faults in whatever this leaves out
            hold.lock();
            m_busy.erase(std::find_if(m_busy.begin(), m_busy.end(), [&](const Job& b) { return b.at == piece.at; }));
            std::erase_if(m_retired, [&](const Job& r) {
                if (busy_in(r.at, r.end)) return false;
                to_free.push_back(r);
                return true;
            });
            m_idle.notify_all();
            if (!to_free.empty()) {
                hold.unlock();
                for (const Job& r : to_free) free_mapped(r.at, static_cast<std::size_t>(r.end - r.at), r.populated);
                to_free.clear();
                hold.lock();
            }
        }
    }

    std::mutex m_lock;
    std::condition_variable m_work, m_idle;
    std::deque<Job> m_jobs;
    std::vector<Job> m_busy;    // pieces being populated now
    std::vector<Job> m_retired; // freed stretches waiting for pieces in flight on them
    unsigned m_threads = 0;
    bool m_tried = false;
};

// Never destroyed: its threads wait on it until the process ends.
Helpers& helpers() {
    static Helpers* const h = new Helpers();
    return *h;
}
#endif

} // namespace

Bytes::Bytes(Bytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)), m_mapped(std::exchange(other.m_mapped, 0)),
      m_posted(std::exchange(other.m_posted, 0)) {}

Bytes& Bytes::operator=(const Bytes& other) {
    if (this != &other) {
        clear();
        append(other.view());
    }
    return *this;
}

Bytes& Bytes::operator=(Bytes&& other) noexcept {
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
        m_posted = std::exchange(other.m_posted, 0);
    }
    return *this;
}

Bytes::~Bytes() { release(); }

void Bytes::release() {
#ifdef QUELLMIR_BYTES_MAPPED
    if (m_mapped) {
        helpers().cancel_and_free(m_data, m_data, m_mapped, m_posted);
    } else {
        std::free(m_data);
    }
#else
    std::free(m_data);
#endif
    m_data = nullptr;
    m_size = m_capacity = m_mapped = m_posted = 0;
}

void Bytes::shrink_to_fit() {
    if (!m_mapped) {
        // Doubling leaves up to half unused; worth a realloc only when that is sizeable.
        if (m_capacity - m_size < kPage || m_size == 0) return;
        if (char* p = static_cast<char*>(std::realloc(m_data, m_size))) {
            m_data = p;
            m_capacity = m_size;
        }
        return;
    }
#ifdef QUELLMIR_BYTES_MAPPED
    // Whole huge pages beyond the size go back, to the spare if it takes them: they are populated.
    const std::size_t keep = round_up(m_size == 0 ? 1 : m_size, kHugePage);
    if (keep >= m_mapped) return;
    helpers().cancel_and_free(m_data, m_data + keep, m_mapped - keep, m_posted > keep ? m_posted - keep : 0);
    m_mapped = keep;
    m_capacity = std::min(m_capacity, keep);
    m_posted = std::min(m_posted, keep);
#endif
}

void Bytes::reserve_more(std::size_t extra) {
    if (extra > SIZE_MAX / 4 - m_size) throw std::bad_alloc();
    const std::size_t need = m_size + extra;
#ifdef QUELLMIR_BYTES_MAPPED
    if (m_mapped || need >= kMapFrom) {
        grow_mapped(need);
        return;
    }
    // A buffer on its way to being large takes a spare mapping early: its pages are in already.
    if (need >= kSpareFrom) {
        std::size_t spare_len = 0, populated = 0;
        if (char* p = take_spare(need, &spare_len, &populated)) {
            if (m_size) std::memcpy(p, m_data, m_size);
            std::free(m_data);
            m_data = p;
            m_mapped = spare_len;
            m_capacity = 0;
            m_posted = populated / kHugePage * kHugePage; // its pages up to here are (mostly) in already
            grow_mapped(need);
            return;
        }
    }
#endif
    grow_heap(need);
}

void Bytes::grow_heap(std::size_t need) {
    std::size_t cap = m_capacity < 4096 ? 4096 : m_capacity;
    while (cap < need) cap *= 2;
    char* p = static_cast<char*>(std::realloc(m_data, cap));
    if (!p) throw std::bad_alloc();
    m_data = p;
    m_capacity = cap;
}

void Bytes::grow_mapped(std::size_t need) {
#ifdef QUELLMIR_BYTES_MAPPED
    if (need > m_mapped) {
        std::size_t len = m_mapped ? round_up(m_mapped, kHugePage) : kFirstMapping;
        while (len < need) len *= 2;
        if (m_mapped) helpers().cancel(m_data); // before its pages move
        std::size_t spare_len = 0, spare_populated = 0;
        char* p = take_spare(need, &spare_len, &spare_populated);
        if (p) {
            len = spare_len;
        } else {
            p = map_aligned(len);
        }
        if (m_mapped) {
            // Move the populated pages into the new range instead of copying them.
            void* moved = ::mremap(m_data, m_mapped, m_mapped, MREMAP_MAYMOVE | MREMAP_FIXED, p);
            if (moved == MAP_FAILED) {
                std::memcpy(p, m_data, m_size);
                ::munmap(m_data, m_mapped);
                m_capacity = 0;
            }
            // m_capacity stays: the moved pages are populated already.
        } else {
            if (m_size) std::memcpy(p, m_data, m_size);
            std::free(m_data);
            m_capacity = 0;
        }
        m_data = p;
        m_mapped = len;
        // Populate from a page boundary; the moved part is already in. What was handed to the
        // helpers beyond it is handed over again (pages already in cost them next to nothing).
        m_capacity = m_capacity / kPage * kPage;
        m_posted = m_capacity;
    }
    // Hand the next stretch to the helpers and come back for more every step, so that they keep a
    // window ahead of the writer without populating far past where the buffer ends.
    const std::size_t next = round_up(need, kHugePage);
    const std::size_t window = std::min(next + kHelpAhead, m_mapped);
    if (window > m_posted && helpers().post(m_data, m_data + m_posted, m_data + window)) m_posted = window;
    if (m_posted >= window) {
        m_capacity = std::max(m_capacity, std::min(round_up(need, kHelpStep), m_mapped));
        return;
    }
    // No helper: let the kernel fault in the next stretch in one call instead of one fault per page.
    std::size_t target = next + kPopulateAhead;
    if (target > m_mapped) target = m_mapped;
    if (target > m_capacity) {
        populate(m_data + m_capacity, target - m_capacity); // a hint; touching works too
        m_capacity = target;
        m_posted = std::max(m_posted, target);
    }
#else
    (void)need;
#endif
}

void Bytes::prepend(std::string_view s) {
    if (s.empty()) return;
    if (s.size() > m_capacity - m_size) reserve_more(s.size());
    std::memmove(m_data + s.size(), m_data, m_size);
    std::memcpy(m_data, s.data(), s.size());
    m_size += s.size();
}

unsigned populate_helpers() {
#ifdef QUELLMIR_BYTES_MAPPED
    return helpers().threads();
#else
    return 0;
#endif
}

namespace testing {
void wait_helpers_idle() {
#ifdef QUELLMIR_BYTES_MAPPED
    helpers().wait_idle();
#endif
}
void fail_populate(bool on) {
#ifdef QUELLMIR_BYTES_MAPPED
    g_fail_populate.store(on);
#else
    (void)on;
#endif
}
void fail_helpers(bool on) {
#ifdef QUELLMIR_BYTES_MAPPED
    g_fail_helpers.store(on);
#else
    (void)on;
#endif
}
} // namespace testing

} // namespace quellmir::carve
