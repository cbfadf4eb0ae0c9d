#pragma once
// One allocator for the caller's input buffers and every array of the record store.
// In the wasm module it manages pages added above the initial memory; natively it is
// the C heap. `Heap` itself is platform-free so it can be tested natively.
#include <cstddef>
#include <cstdint>

namespace qp {

// First-fit free list over regions handed out by a grow callback. Blocks carry an
// 8-byte header so payloads stay 8-aligned; free neighbours merge.
class Heap {
  public:
    // Asks for at least `bytes` more memory; returns the start of the new region (its
    // size in *got) or 0 when the memory cannot grow.
    using GrowFn = uintptr_t (*)(size_t bytes, size_t* got);

    constexpr explicit Heap(GrowFn grow) : m_grow(grow) {}

    void* allocate(size_t size);
    void release(void* p);
    // Grows or shrinks a block, in place when the following memory is free.
    void* reallocate(void* p, size_t size);
    size_t free_bytes() const;
    // The free block that ends at the top of the memory, or 0: what the next large requests are carved from.
    size_t top_free() const;

  private:
    struct Block {
        size_t size;  // whole block, header included
        Block* next;  // free list only
    };
    bool add_region();
    bool grow_for(size_t need);
    void insert_free(Block* b);
    bool absorb_next(Block* b, size_t need);

    GrowFn m_grow;
    Block* m_free = nullptr;     // sorted by address
    uintptr_t m_top = 0;         // end of the highest region
};

namespace mem {
void* allocate(size_t size);  // nullptr when out of memory
void release(void* p);
void* reallocate(void* p, size_t size);
// Free memory the store's next blocks would take without growing it (0 where the blocks are mapped fresh).
size_t free_in_place();
}  // namespace mem

// Ends the current call: a trap in the wasm module, std::abort natively.
[[noreturn]] void fatal(const char* message);

}  // namespace qp
