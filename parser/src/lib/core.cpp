#include "core.hpp"

#include <new>

#include "../wow/line/line.hpp"

namespace qp::core {

namespace {
constexpr size_t kMaxSize = 2147483647u;

// The module's one slot; `busy` only guards the swap itself. A parse that traps (out of memory)
// leaves its unfinished store and the reader's scratch here, and the next parse or reset drops them.
struct Slot {
    ParsedLog* log;
    ParsedLog* building;
    LineScratch* scratch;
    bool busy;
};
constinit Slot g_slot{nullptr, nullptr, nullptr, false};

template <class T>
void drop(T*& p) {
    T* old = p;
    p = nullptr;
    delete old;
}
}  // namespace

Outcome<void*> alloc(size_t size) {
    if (size > kMaxSize) return {nullptr, kBadLayout};
    if (size == 0) return {nullptr, nullptr};
    return {mem::allocate(size), nullptr};
}

Outcome<bool> dealloc(void* p, size_t size) {
    if (size > kMaxSize) return {false, kBadLayout};
    if (!p || size == 0) return {true, nullptr};
    mem::release(p);
    return {true, nullptr};
}

size_t parse(const char* data, size_t len) {
    if (g_slot.busy) fatal("parser core re-entered");
    drop(g_slot.building);
    drop(g_slot.scratch);
    // Held by the slot before they reserve anything, so nothing they take can be lost to a trap.
    g_slot.building = new ParsedLog();
    g_slot.scratch = new LineScratch();
    g_slot.building->reserve_for(len, count_record_lines(data, len));
    read_lines(*g_slot.building, *g_slot.scratch, data, len);
    drop(g_slot.scratch);
    g_slot.busy = true;
    ParsedLog* old = g_slot.log;
    g_slot.log = g_slot.building;
    g_slot.building = nullptr;
    g_slot.busy = false;
    delete old;
    return g_slot.log->record_count();
}

void reset() {
    if (g_slot.busy) fatal("parser core re-entered");
    g_slot.busy = true;
    drop(g_slot.log);
    drop(g_slot.building);
    drop(g_slot.scratch);
    g_slot.busy = false;
}

Outcome<const ParsedLog*> current() {
    if (!g_slot.log) return {nullptr, kNoLog};
    return {g_slot.log, nullptr};
}

}  // namespace qp::core
