#include "core.hpp"

#include <new>

#include "../wow/line/line.hpp"

namespace qp::core {

namespace {
constexpr size_t kMaxSize = 2147483647u;

// The module's one slot; `busy` only guards the swap itself.
struct Slot {
    ParsedLog* log;
    ParsedLog* building;  // a store left behind by a parse that was aborted (out of memory)
    bool busy;
};
constinit Slot g_slot{nullptr, nullptr, false};

void drop(ParsedLog*& p) {
    ParsedLog* old = p;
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
    g_slot.building = new ParsedLog(len, count_record_lines(data, len));
    read_lines(*g_slot.building, data, len);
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
    g_slot.busy = false;
}

Outcome<const ParsedLog*> current() {
    if (!g_slot.log) return {nullptr, kNoLog};
    return {g_slot.log, nullptr};
}

}  // namespace qp::core
