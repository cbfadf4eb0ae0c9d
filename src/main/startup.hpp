#pragma once
// Start-up helpers that need no display.
#include <cstddef>
#include <functional>

#include "common/result.hpp"

namespace quellmir::app {

// The application context is large and built recursively; it gets a thread with a stack of this size.
inline constexpr std::size_t kContextThreadStack = std::size_t{8} << 20;

// Runs `body` on a new thread with the given stack size and waits for it. Fails when the thread
// cannot be started or the body throws; the texts say which.
Status run_on_thread(std::size_t stack_bytes, const std::function<void()>& body);

} // namespace quellmir::app
