#pragma once
// The parser core's operations as plain C++: the wasm export shim (wasm_exports.cpp)
// turns an error here into an aborted call; native callers and tests read it directly.
#include <cstddef>
#include <cstdint>

#include "store.hpp"

namespace qp::core {

inline constexpr const char* kBadLayout = "bad layout";
inline constexpr const char* kNoLog = "parse() must be called before reading columns";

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
void reset();
// The current store, or the "parse() must be called" error.
Outcome<const ParsedLog*> current();

}  // namespace qp::core
