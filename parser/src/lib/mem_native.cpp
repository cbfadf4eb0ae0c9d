// Native builds (tests, tools, benchmarks) take store memory from the C heap, except large blocks: those get
// mappings of their own with huge pages asked for, as a fresh parse spent most of its time faulting in the
// store's columns a 4 KiB page at a time.
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mem.hpp"

namespace qp {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a block stays on the heap: a mapping of its own would waste most of a huge page.
constexpr size_t kMapFrom = size_t{1} << 20;
// Every block starts with this header, so release and reallocate know where it came from; 16 bytes
// keep the payload as aligned as malloc's.
struct alignas(16) Header {
    size_t mapped;  // the mapping's length, header included; 0 for a heap block
    size_t size;    // the payload's size
};
static_assert(sizeof(Header) == 16);

constexpr size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

Header* header_of(void* p) { return static_cast<Header*>(p) - 1; }

// Mappings freed by one parse, kept for the next (up to a bound): faulting pages in again cost a re-parse
// as much as the first. The core runs on one thread at a time, so no lock.
constexpr size_t kKeepSlots = 32;
constexpr size_t kKeepAtMost = size_t{1} << 30;
struct Kept {
    void* at[kKeepSlots] = {};
    size_t len[kKeepSlots] = {};
    size_t total = 0;
};
constinit Kept g_kept;

// The smallest kept mapping of at least `len` bytes, taken out of the cache; null when none fits.
Header* take_kept(size_t len) {
    size_t best = kKeepSlots;
    for (size_t i = 0; i < kKeepSlots; ++i)
        if (g_kept.at[i] && g_kept.len[i] >= len && (best == kKeepSlots || g_kept.len[i] < g_kept.len[best])) best = i;
    if (best == kKeepSlots) return nullptr;
    auto* h = static_cast<Header*>(g_kept.at[best]);
    h->mapped = g_kept.len[best];
    g_kept.total -= g_kept.len[best];
    g_kept.at[best] = nullptr;
    g_kept.len[best] = 0;
    return h;
}

void unmap_or_keep(Header* h) {
    const size_t len = h->mapped;
    if (g_kept.total + len <= kKeepAtMost) {
        for (size_t i = 0; i < kKeepSlots; ++i) {
            if (g_kept.at[i]) continue;
            g_kept.at[i] = h;
            g_kept.len[i] = len;
            g_kept.total += len;
            return;
        }
    }
    ::munmap(h, len);
}

void* map_block(size_t size) {
    if (size > SIZE_MAX - kHugePage - sizeof(Header)) return nullptr;
    const size_t len = round_up(size + sizeof(Header), kHugePage);
    Header* h = take_kept(len);
    if (!h) {
        void* raw = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return nullptr;
        ::madvise(raw, len, MADV_HUGEPAGE);  // a hint; without it the block still works
        h = static_cast<Header*>(raw);
        h->mapped = len;
    }
    h->size = size;
    return h + 1;
}

void* heap_block(size_t size) {
    if (size > SIZE_MAX - sizeof(Header)) return nullptr;
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!h) return nullptr;
    h->mapped = 0;
    h->size = size;
    return h + 1;
}

}  // namespace

namespace mem {
void* allocate(size_t size) { return size >= kMapFrom ? map_block(size) : heap_block(size); }

void release(void* p) {
    if (!p) return;
    Header* h = header_of(p);
    if (h->mapped) unmap_or_keep(h);
    else std::free(h);
}

void* reallocate(void* p, size_t size) {
    if (!p) return allocate(size);
    Header* h = header_of(p);
    if (h->mapped && size >= kMapFrom) {
        if (size > SIZE_MAX - kHugePage - sizeof(Header)) return nullptr;
        const size_t len = round_up(size + sizeof(Header), kHugePage);
        if (len <= h->mapped) {
            h->size = size;
            return p;
        }
        // The kernel moves the pages rather than copying them; the huge page advice goes with them.
        void* moved = ::mremap(h, h->mapped, len, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) return nullptr;
        auto* m = static_cast<Header*>(moved);
        m->mapped = len;
        m->size = size;
        return m + 1;
    }
    if (!h->mapped && size < kMapFrom) {
        auto* m = static_cast<Header*>(std::realloc(h, sizeof(Header) + size));
        if (!m) return nullptr;
        m->size = size;
        return m + 1;
    }
    // Crossing between the heap and a mapping: a new block and a copy.
    void* next = allocate(size);
    if (!next) return nullptr;
    std::memcpy(next, p, h->size < size ? h->size : size);
    release(p);
    return next;
}
// large blocks are mappings of their own, each fresh
size_t free_in_place() { return 0; }
}  // namespace mem

void fatal(const char* message) {
    std::fprintf(stderr, "parser core: %s\n", message);
    std::abort();
}
}  // namespace qp
