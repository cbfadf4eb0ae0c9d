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
    // a parse in pieces: the size `begin` announced, and whether the store is sized yet
    size_t expected;
    bool sized;
};
constinit Slot g_slot{nullptr, nullptr, nullptr, false, 0, false};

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

namespace {
// The record columns are sized from at least this much of a log read in pieces.
constexpr size_t kSizingSample = 65536;

void start() {
    if (g_slot.busy) fatal("parser core re-entered");
    drop(g_slot.building);
    drop(g_slot.scratch);
    g_slot.sized = false;
    // Held by the slot before they reserve anything, so nothing they take can be lost to a trap.
    g_slot.building = new ParsedLog();
    g_slot.scratch = new LineScratch();
}

size_t finish() {
    drop(g_slot.scratch);
    g_slot.busy = true;
    ParsedLog* old = g_slot.log;
    g_slot.log = g_slot.building;
    g_slot.building = nullptr;
    g_slot.busy = false;
    delete old;
    return g_slot.log->record_count();
}
}  // namespace

size_t parse(const char* data, size_t len) {
    start();
    g_slot.building->reserve_for(len, count_record_lines(data, len));
    read_lines(*g_slot.building, *g_slot.scratch, data, len);
    return finish();
}

void begin(size_t total_len) {
    start();
    g_slot.expected = total_len;
}

namespace {
// Sizes the store from the log's start in `sample`: the record columns from its lines, scaled to the whole log
// with a margin. Reserved memory that is never written costs no pages, and a log denser than its start only
// grows them. A sample that is the whole log is counted exactly, as parse() does.
void size_from(const char* sample, size_t len) {
    const size_t total = g_slot.expected > len ? g_slot.expected : len;
    const size_t lines = count_record_lines(sample, len);
    size_t records = lines;
    if (total > len) {
        const double scaled = static_cast<double>(lines) * (static_cast<double>(total) / static_cast<double>(len));
        const double most = static_cast<double>(total / 2 + 2);  // a record line takes two bytes at least
        const double guess = scaled * 1.25 + 1024;
        records = static_cast<size_t>(guess < most ? guess : most);
    }
    g_slot.building->reserve_for(total, records);
    g_slot.sized = true;
}
}  // namespace

void feed(const char* data, size_t len) {
    if (!g_slot.building || g_slot.busy) fatal(kNotBegun);
    LineScratch& scratch = *g_slot.scratch;
    if (!g_slot.sized) {
        const size_t want = g_slot.expected < kSizingSample ? g_slot.expected : kSizingSample;
        // A first piece that makes a sample alone is read where it lies: a copy would cost as much fresh
        // memory as the piece.
        if (scratch.carry.size() == 0 && len && len >= want) {
            size_from(data, len);
            read_piece(*g_slot.building, scratch, data, len);
            return;
        }
        // Small first pieces are gathered until they make a sample worth sizing from.
        scratch.carry.append(data, len);
        if (scratch.carry.size() < want || scratch.carry.size() == 0) return;
        size_from(scratch.carry.data(), scratch.carry.size());
        read_gathered(*g_slot.building, scratch);
        return;
    }
    read_piece(*g_slot.building, scratch, data, len);
}

size_t end() {
    if (!g_slot.building || g_slot.busy) fatal(kNotBegun);
    LineScratch& scratch = *g_slot.scratch;
    if (!g_slot.sized) {
        g_slot.expected = scratch.carry.size();
        if (scratch.carry.size()) size_from(scratch.carry.data(), scratch.carry.size());
        else g_slot.building->reserve_for(0, 0);
        g_slot.sized = true;
    }
    read_carried(*g_slot.building, scratch);
    return finish();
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
