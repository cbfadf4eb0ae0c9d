#include "mem.hpp"

#include <cstring>

namespace qp {

namespace {
constexpr size_t kHeader = sizeof(size_t) * 2 > 8 ? sizeof(size_t) * 2 : 8;
constexpr size_t kMinBlock = kHeader + 8;

size_t round_block(size_t size, bool* ok) {
    // size + header rounded up to 8, refusing to wrap
    if (size > SIZE_MAX - kHeader - 7) {
        *ok = false;
        return 0;
    }
    size_t n = (size + kHeader + 7) & ~size_t(7);
    *ok = true;
    return n < kMinBlock ? kMinBlock : n;
}
}  // namespace

void Heap::insert_free(Block* b) {
    Block* prev = nullptr;
    Block* cur = m_free;
    while (cur && cur < b) {
        prev = cur;
        cur = cur->next;
    }
    b->next = cur;
    if (prev)
        prev->next = b;
    else
        m_free = b;
    if (cur && reinterpret_cast<char*>(b) + b->size == reinterpret_cast<char*>(cur)) {
        b->size += cur->size;
        b->next = cur->next;
    }
    if (prev && reinterpret_cast<char*>(prev) + prev->size == reinterpret_cast<char*>(b)) {
        prev->size += b->size;
        prev->next = b->next;
    }
}

bool Heap::grow_for(size_t need) {
    size_t got = 0;
    uintptr_t start = m_grow(need, &got);
    if (start == 0 || got < kMinBlock) return false;
    // keep block starts 8-aligned whatever the callback hands out
    uintptr_t aligned = (start + 7) & ~uintptr_t(7);
    got -= aligned - start;
    got &= ~size_t(7);
    Block* b = reinterpret_cast<Block*>(aligned);
    b->size = got;
    if (aligned + got > m_top) m_top = aligned + got;
    insert_free(b);
    return true;
}

void* Heap::allocate(size_t size) {
    bool ok = false;
    size_t need = round_block(size, &ok);
    if (!ok) return nullptr;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Block* prev = nullptr;
        Block* last = nullptr;
        for (Block* b = m_free; b; prev = b, b = b->next) {
            last = b;
            if (b->size < need) continue;
            if (b->size - need >= kMinBlock) {
                Block* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(b) + need);
                rest->size = b->size - need;
                rest->next = b->next;
                b->size = need;
                (prev ? prev->next : m_free) = rest;
            } else {
                (prev ? prev->next : m_free) = b->next;
            }
            return reinterpret_cast<char*>(b) + kHeader;
        }
        // A free block at the top only needs the missing part added after it, so a store
        // a little larger than the last one grows memory by the difference, not by a block.
        // Should the new pages not follow it, the next attempt grows the whole block.
        if (attempt == 0 && last && reinterpret_cast<uintptr_t>(last) + last->size == m_top) {
            if (!grow_for(need - last->size)) return nullptr;
        } else if (attempt < 2) {
            if (!grow_for(need)) return nullptr;
            attempt = 1;  // one more search, then give up
        }
    }
    return nullptr;
}

void Heap::release(void* p) {
    if (!p) return;
    insert_free(reinterpret_cast<Block*>(static_cast<char*>(p) - kHeader));
}

bool Heap::absorb_next(Block* b, size_t need) {
    char* end = reinterpret_cast<char*>(b) + b->size;
    Block* prev = nullptr;
    for (Block* f = m_free; f; prev = f, f = f->next) {
        if (reinterpret_cast<char*>(f) != end) {
            if (reinterpret_cast<char*>(f) > end) break;
            continue;
        }
        if (b->size + f->size < need) return false;
        size_t total = b->size + f->size;
        Block* after = f->next;
        if (total - need >= kMinBlock) {
            Block* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(b) + need);
            rest->size = total - need;
            rest->next = after;
            (prev ? prev->next : m_free) = rest;
            b->size = need;
        } else {
            (prev ? prev->next : m_free) = after;
            b->size = total;
        }
        return true;
    }
    return false;
}

void* Heap::reallocate(void* p, size_t size) {
    if (!p) return allocate(size);
    bool ok = false;
    size_t need = round_block(size, &ok);
    if (!ok) return nullptr;
    Block* b = reinterpret_cast<Block*>(static_cast<char*>(p) - kHeader);
    if (b->size >= need) return p;
    if (absorb_next(b, need)) return p;
    // a block that ends at the top (directly or through one free block) grows in place
    // with new pages, so growing columns do not need a copy and twice the memory
    uintptr_t end = reinterpret_cast<uintptr_t>(b) + b->size;
    size_t have = b->size;
    for (Block* f = m_free; f; f = f->next)
        if (reinterpret_cast<uintptr_t>(f) == end) have += f->size, end += f->size;
    if (end == m_top && grow_for(need - have) && absorb_next(b, need)) return p;
    void* q = allocate(size);
    if (!q) return nullptr;
    std::memcpy(q, p, b->size - kHeader);
    release(p);
    return q;
}

size_t Heap::top_free() const {
    for (Block* b = m_free; b; b = b->next)
        if (reinterpret_cast<uintptr_t>(b) + b->size == m_top) return b->size;
    return 0;
}

size_t Heap::free_bytes() const {
    size_t n = 0;
    for (Block* b = m_free; b; b = b->next) n += b->size;
    return n;
}

}  // namespace qp
