#include "bytes.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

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
constexpr std::size_t kPopulateAhead = std::size_t{8} << 20;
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
};
constinit SpareMapping g_spare;

// Keeps `data` as the spare when it is larger than the one held; true when it was kept.
bool keep_spare(char* data, std::size_t len) {
    if (len > kCacheAtMost) return false;
    char* drop = nullptr;
    std::size_t drop_len = 0;
    {
        std::lock_guard<std::mutex> hold(g_spare.lock);
        if (len <= g_spare.len) return false;
        drop = g_spare.data;
        drop_len = g_spare.len;
        g_spare.data = data;
        g_spare.len = len;
    }
    ::madvise(data, len, MADV_FREE);
    if (drop) ::munmap(drop, drop_len);
    return true;
}

// The spare mapping when it holds at least `len` bytes, else null; it grows like any other later.
char* take_spare(std::size_t len, std::size_t* got) {
    std::lock_guard<std::mutex> hold(g_spare.lock);
    if (!g_spare.data || g_spare.len < len) return nullptr;
    *got = std::exchange(g_spare.len, 0);
    return std::exchange(g_spare.data, nullptr);
}
#endif

} // namespace

Bytes::Bytes(Bytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)), m_mapped(std::exchange(other.m_mapped, 0)) {}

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
    }
    return *this;
}

Bytes::~Bytes() { release(); }

void Bytes::release() {
#ifdef QUELLMIR_BYTES_MAPPED
    if (m_mapped) {
        if (!keep_spare(m_data, m_mapped)) ::munmap(m_data, m_mapped);
    } else {
        std::free(m_data);
    }
#else
    std::free(m_data);
#endif
    m_data = nullptr;
    m_size = m_capacity = m_mapped = 0;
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
    if (!keep_spare(m_data + keep, m_mapped - keep)) ::munmap(m_data + keep, m_mapped - keep);
    m_mapped = keep;
    if (m_capacity > keep) m_capacity = keep;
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
        std::size_t spare_len = 0;
        if (char* p = take_spare(need, &spare_len)) {
            if (m_size) std::memcpy(p, m_data, m_size);
            std::free(m_data);
            m_data = p;
            m_mapped = spare_len;
            m_capacity = 0;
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
        std::size_t spare_len = 0;
        char* p = take_spare(need, &spare_len);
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
        // Populate from a page boundary; the moved part is already in.
        m_capacity = m_capacity / kPage * kPage;
    }
    // Let the kernel fault in the next stretch in one call instead of one fault per page.
    std::size_t target = round_up(need, kHugePage) + kPopulateAhead;
    if (target > m_mapped) target = m_mapped;
    if (target > m_capacity) {
        ::madvise(m_data + m_capacity, target - m_capacity, MADV_POPULATE_WRITE); // a hint; touching works too
        m_capacity = target;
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

} // namespace quellmir::carve
