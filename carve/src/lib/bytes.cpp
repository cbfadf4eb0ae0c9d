#include "bytes.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#define QUELLMIR_BYTES_MAPPED 1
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
        ::munmap(m_data, m_mapped);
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
    const std::size_t keep = round_up(m_size == 0 ? 1 : m_size, kPage);
    if (keep >= m_mapped) return;
    ::munmap(m_data + keep, m_mapped - keep);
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
        char* p = map_aligned(len);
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
