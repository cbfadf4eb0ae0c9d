#pragma once
// A growable byte buffer for run texts. Unlike std::string it grows with realloc, which moves
// large blocks by remapping instead of copying, and asks for huge pages on large blocks:
// first-touch page faults, not copying, dominate carving cost on big logs.
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace quellmir::carve {

class Bytes {
  public:
    Bytes() = default;
    explicit Bytes(std::string_view s) { append(s); }
    Bytes(const Bytes& other) : Bytes(other.view()) {}
    Bytes(Bytes&& other) noexcept;
    Bytes& operator=(const Bytes& other);
    Bytes& operator=(Bytes&& other) noexcept;
    ~Bytes();

    void append(std::string_view s);
    void push_back(char c) { append(std::string_view(&c, 1)); }
    void prepend(std::string_view s);
    void clear() { m_size = 0; }
    void release(); // clear and free the memory

    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    char back() const { return m_data[m_size - 1]; }
    std::string_view view() const { return {m_data, m_size}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }

  private:
    void reserve_more(std::size_t extra);

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

inline bool operator==(const Bytes& a, const Bytes& b) { return a.view() == b.view(); }
inline bool operator==(const Bytes& a, std::string_view b) { return a.view() == b; }
inline bool operator==(const Bytes& a, const std::string& b) { return a.view() == std::string_view(b); }
inline std::ostream& operator<<(std::ostream& os, const Bytes& b) { return os << b.view(); }

} // namespace quellmir::carve
