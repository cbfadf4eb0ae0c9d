// The plain line count that parser figures are measured against: one pass over the bytes, the
// floor any line-by-line reader pays. Built natively into parser_bench and, with the parser's own
// wasm flags, into line_count.wasm for the wasm figures.
#include <cstddef>
#include <cstdint>

extern "C" {

#if defined(__wasm__)
__attribute__((export_name("count_lines")))
#endif
uint32_t count_lines(const unsigned char* p, uint32_t n) {
    uint32_t lines = 0;
    for (uint32_t i = 0; i < n; ++i) lines += p[i] == '\n';
    return lines;
}

#if defined(__wasm__)
// Makes room for `bytes` at the end of memory and answers where they start.
__attribute__((export_name("room"))) uint32_t room(uint32_t bytes) {
    const uint32_t pages = (bytes + 65535) / 65536;
    const size_t old = __builtin_wasm_memory_grow(0, pages);
    return old == SIZE_MAX ? 0 : static_cast<uint32_t>(old * 65536);
}
#endif
}
