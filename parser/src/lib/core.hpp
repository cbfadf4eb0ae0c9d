#pragma once
// The parser core's operations as plain C++: the wasm export shim (wasm_exports.cpp)
// turns an error here into an aborted call; native callers and tests read it directly.
#include <cstddef>
#include <cstdint>

#include "store.hpp"

namespace qp::core {

inline constexpr const char* kBadLayout = "bad layout";
inline constexpr const char* kNoLog = "parse() must be called before reading columns";
inline constexpr const char* kNotBegun = "parse_begin() must be called before parse_feed() and parse_end()";

// `error` is null on success.
template <class T>
struct Outcome {
    T value{};
    const char* error = nullptr;
};

// Sizes above 2^31 - 1 are refused; a null address for a non-zero size means out of memory.
Outcome<void*> alloc(size_t size);
Outcome<bool> dealloc(void* p, size_t size);
// Reads a buffer into a new store and makes it the current one; returns the record count.
size_t parse(const char* data, size_t len);
// The same parse with the log given in pieces (of any size, in order), so the whole log never has to sit in
// memory: `begin` with the log's size (a hint that sizes the store), `feed` each piece, and `end` makes the
// store current and returns the record count. A parse or reset in between drops the unfinished one.
void begin(size_t total_len);
void feed(const char* data, size_t len);
size_t end();
void reset();
// The current store, or the "parse() must be called" error.
Outcome<const ParsedLog*> current();

}  // namespace qp::core
