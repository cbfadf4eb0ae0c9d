// Native builds (tests, tools, benchmarks) take store memory from the C heap.
#include <cstdio>
#include <cstdlib>

#include "mem.hpp"

namespace qp {
namespace mem {
void* allocate(size_t size) { return std::malloc(size ? size : 1); }
void release(void* p) { std::free(p); }
void* reallocate(void* p, size_t size) { return std::realloc(p, size ? size : 1); }
}  // namespace mem

void fatal(const char* message) {
    std::fprintf(stderr, "parser core: %s\n", message);
    std::abort();
}
}  // namespace qp
