// Running one piece of start-up work on a thread of its own with a stack of a given size, while the
// calling thread waits. The application manifest is built this way: its compiled-in tables are large
// and deeply nested initialisers, and the main thread's stack size is the platform's choice.
#pragma once

#include <cstddef>
#include <functional>

#include "support/error.h"

namespace corvan::app {

inline constexpr std::size_t manifest_thread_stack_size = 8u * 1024u * 1024u;

// Runs work on a new thread whose stack is stack_size bytes and waits for it to end. Fails, without
// running work, when the thread cannot be created: "unable to create thread with 8MiB stack: " followed
// by the system's error (the size in the text is the one asked for).
Result<void> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work);

}  // namespace corvan::app
