#pragma once
// A growable byte buffer for run texts. Small buffers live on the heap; large ones get their own
// 2 MiB-aligned mapping with huge pages that grows by remapping (no copy) and whose pages helper
// threads fault in ahead of the writer (or the writer itself in large steps, without helpers). On
// virtual machines a first-touch page fault costs far more than the copy itself, so large run texts
// would otherwise be dominated by faults.
#include <cstddef>
#include <cstring>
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

    void append(std::string_view s) {
        if (s.size() > m_capacity - m_size) reserve_more(s.size());
        if (!s.empty()) std::memcpy(m_data + m_size, s.data(), s.size());
        m_size += s.size();
    }
    void push_back(char c) { append(std::string_view(&c, 1)); }
    void prepend(std::string_view s);
    void clear() { m_size = 0; }
    void release();       // clear and free the memory
    void shrink_to_fit(); // gives back what a large buffer holds beyond its size

    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // Bytes that can be appended before the buffer next grows or asks for more pages ahead.
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    char back() const { return m_data[m_size - 1]; }
    std::string_view view() const { return {m_data, m_size}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }

  private:
    void reserve_more(std::size_t extra);
    void grow_heap(std::size_t need);
    void grow_mapped(std::size_t need);

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0; // heap: allocated bytes; mapped: populated bytes
    std::size_t m_mapped = 0;   // length of the own mapping, 0 for heap or no memory
    std::size_t m_posted = 0;   // mapped: bytes populated or handed to the helper threads
};

inline bool operator==(const Bytes& a, const Bytes& b) { return a.view() == b.view(); }
inline bool operator==(const Bytes& a, std::string_view b) { return a.view() == b; }
inline bool operator==(const Bytes& a, const std::string& b) { return a.view() == std::string_view(b); }
inline std::ostream& operator<<(std::ostream& os, const Bytes& b) { return os << b.view(); }

// How many helper threads fault pages in ahead of writers (started on first use; 0 when none can run).
unsigned populate_helpers();

// For tests and benchmarks: wait until the helpers have nothing left to do; make every populate call
// fail, or make the helper threads unavailable, from now on.
namespace testing {
void wait_helpers_idle();
void fail_populate(bool on);
void fail_helpers(bool on);
} // namespace testing

} // namespace quellmir::carve
