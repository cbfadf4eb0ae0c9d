#include "bytes.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace quellmir::carve {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

void advise_huge(char* p, std::size_t n) {
#ifdef MADV_HUGEPAGE
    const auto start = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kHugePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE); // a hint; failure is fine
#else
    (void)p;
    (void)n;
#endif
}

} // namespace

Bytes::Bytes(Bytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

Bytes& Bytes::operator=(const Bytes& other) {
    if (this != &other) {
        clear();
        append(other.view());
    }
    return *this;
}

Bytes& Bytes::operator=(Bytes&& other) noexcept {
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

Bytes::~Bytes() { std::free(m_data); }

void Bytes::release() {
    std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
}

void Bytes::reserve_more(std::size_t extra) {
    if (extra > SIZE_MAX / 2 - m_size) throw std::bad_alloc();
    std::size_t cap = m_capacity < 4096 ? 4096 : m_capacity;
    while (cap < m_size + extra) cap *= 2;
    char* p = static_cast<char*>(std::realloc(m_data, cap));
    if (!p) throw std::bad_alloc();
    if (cap >= 2 * kHugePage) advise_huge(p + m_size, cap - m_size);
    m_data = p;
    m_capacity = cap;
}

void Bytes::append(std::string_view s) {
    if (s.empty()) return;
    if (s.size() > m_capacity - m_size) reserve_more(s.size());
    std::memcpy(m_data + m_size, s.data(), s.size());
    m_size += s.size();
}

void Bytes::prepend(std::string_view s) {
    if (s.empty()) return;
    if (s.size() > m_capacity - m_size) reserve_more(s.size());
    std::memmove(m_data + s.size(), m_data, m_size);
    std::memcpy(m_data, s.data(), s.size());
    m_size += s.size();
}

} // namespace quellmir::carve
