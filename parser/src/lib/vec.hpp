#pragma once
// A growable array of plain values in the parser's memory; its data is one contiguous,
// 8-aligned block so JavaScript can view it in place.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "mem.hpp"

namespace qp {

template <class T>
class Vec {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    constexpr Vec() = default;
    ~Vec() { mem::release(m_data); }
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;
    Vec(Vec&& o) noexcept : m_data(o.m_data), m_len(o.m_len), m_cap(o.m_cap) {
        o.m_data = nullptr;
        o.m_len = o.m_cap = 0;
    }
    Vec& operator=(Vec&& o) noexcept {
        if (this != &o) {
            mem::release(m_data);
            m_data = o.m_data;
            m_len = o.m_len;
            m_cap = o.m_cap;
            o.m_data = nullptr;
            o.m_len = o.m_cap = 0;
        }
        return *this;
    }

    void reserve(size_t n) {
        if (n <= m_cap) return;
        if (n > SIZE_MAX / sizeof(T)) fatal("out of memory");
        void* p = mem::reallocate(m_data, n * sizeof(T));
        if (!p) fatal("out of memory");
        m_data = static_cast<T*>(p);
        m_cap = n;
    }
    void push(T v) {
        if (m_len == m_cap) grow(m_len + 1);
        m_data[m_len++] = v;
    }
    // For callers that made room beforehand (see `room`).
    void push_unchecked(T v) { m_data[m_len++] = v; }
    // Room for n more elements, growing as a run of n pushes would.
    void room(size_t n) {
        if (n > m_cap - m_len) grow(m_len + n);
    }
    void append(const T* src, size_t n) {
        if (n > m_cap - m_len) grow(m_len + n);
        if (n) std::memcpy(m_data + m_len, src, n * sizeof(T));
        m_len += n;
    }
    void clear() { m_len = 0; }
    // Takes elements already written past the end (within the capacity) into the array.
    void commit(size_t n) { m_len += n; }
    void resize_fill(size_t n, T v) {
        reserve(n);
        for (size_t i = m_len; i < n; ++i) m_data[i] = v;
        m_len = n;
    }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    size_t size() const { return m_len; }
    size_t capacity() const { return m_cap; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T& back() { return m_data[m_len - 1]; }

  private:
    void grow(size_t need) {
        size_t cap = m_cap ? m_cap : 8;
        while (cap < need) {
            if (cap > SIZE_MAX / 2) fatal("out of memory");
            cap *= 2;
        }
        if (cap < need || (m_cap && cap < m_cap * 2)) cap = m_cap * 2;
        reserve(cap);
    }

    T* m_data = nullptr;
    size_t m_len = 0;
    size_t m_cap = 0;
};

}  // namespace qp
