// The wasm module's allocator, runtime hooks and C library pieces: nothing here may
// need an import, and nothing may need a static constructor.
#include <cstddef>
#include <cstdint>

#include "mem.hpp"

namespace qp {
namespace {
constexpr size_t kPage = 65536;

// Rounds the request up to whole 64 KiB pages (70000 bytes ask for 2 pages, 131072 bytes) and
// refuses zero pages or more than 65536. The new pages follow the old end, so the old page count
// times the page size is where the new region starts; memory.grow reports failure as -1, which is
// SIZE_MAX here.
uintptr_t grow_pages(size_t bytes, size_t* got) {
    size_t pages = bytes / kPage + (bytes % kPage ? 1 : 0);
    if (pages == 0 || pages > 65536) return 0;
    size_t old = __builtin_wasm_memory_grow(0, pages);
    if (old == SIZE_MAX) return 0;
    *got = pages * kPage;
    return old * kPage;
}

// constinit keeps the heap out of static constructors; it starts with no region and grows on the
// first allocation.
constinit Heap g_heap(&grow_pages);
}  // namespace

namespace mem {
void* allocate(size_t size) { return g_heap.allocate(size); }
void release(void* p) { g_heap.release(p); }
void* reallocate(void* p, size_t size) { return g_heap.reallocate(p, size); }
size_t free_in_place() { return g_heap.top_free(); }
}  // namespace mem

void fatal(const char*) { __builtin_trap(); }
}  // namespace qp

// Out of memory traps rather than throwing or returning null, so a parse that runs out stops where
// it is.
void* operator new(size_t size) {
    void* p = qp::mem::allocate(size);
    if (!p) __builtin_trap();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { qp::mem::release(p); }
void operator delete[](void* p) noexcept { qp::mem::release(p); }
void operator delete(void* p, size_t) noexcept { qp::mem::release(p); }
void operator delete[](void* p, size_t) noexcept { qp::mem::release(p); }

extern "C" {
[[noreturn]] void abort() { __builtin_trap(); }

// The module is built with bulk memory: these are single memory.copy and memory.fill instructions.
void* memcpy(void* dst, const void* src, size_t n) {
    __builtin_memcpy(dst, src, n);
    return dst;
}
void* memmove(void* dst, const void* src, size_t n) {
    __builtin_memmove(dst, src, n);
    return dst;
}
void* memset(void* dst, int c, size_t n) {
    __builtin_memset(dst, c, n);
    return dst;
}
// Skips equal 8-byte words, then finds the first differing byte bytewise. With n = 13, one word
// covers bytes 0 to 7 and bytes 8 to 12 are compared one at a time.
int memcmp(const void* a, const void* b, size_t n) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t u, v;
        __builtin_memcpy_inline(&u, x + i, 8);
        __builtin_memcpy_inline(&v, y + i, 8);
        if (u != v) break;
    }
    for (; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}
void* memchr(const void* s, int c, size_t n) {
    auto* p = static_cast<const unsigned char*>(s);
    const unsigned char ch = static_cast<unsigned char>(c);
    for (size_t i = 0; i < n; ++i)
        if (p[i] == ch) return const_cast<unsigned char*>(p + i);
    return nullptr;
}
size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
}
