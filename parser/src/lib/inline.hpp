#pragma once
// Inlining for the wasm module only. The engines that run it keep no register across a call, so a
// call anywhere in a function (even on a rare path) makes it keep its live values in memory: there
// the usual paths of small readers are inlined, and their rare paths kept out of line. Native builds
// are left to the compiler's own choice.
#if defined(__wasm__)
#define QP_WASM_INLINE __attribute__((always_inline))
#define QP_WASM_NOINLINE __attribute__((noinline))
#else
#define QP_WASM_INLINE
#define QP_WASM_NOINLINE
#endif
