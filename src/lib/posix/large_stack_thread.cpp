#include "lib/large_stack_thread.h"

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

namespace corvan::app {
namespace {

// "8MiB" for 8 MiB, otherwise the size in bytes.
std::string stack_size_text(std::size_t stack_size) {
  constexpr std::size_t mebibyte = 1024u * 1024u;
  if (stack_size % mebibyte == 0) return std::to_string(stack_size / mebibyte) + "MiB";
  return std::to_string(stack_size) + " bytes";
}

std::string thread_creation_failure(std::size_t stack_size, int error) {
  return "unable to create thread with " + stack_size_text(stack_size) + " stack: " + std::strerror(error);
}

void* run_work(void* work) {
  // The thread entry is a C function: nothing may leave it by an exception.
  try {
    (*static_cast<std::function<void()>*>(work))();
  } catch (...) {
    std::terminate();
  }
  return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work) {
#ifdef _WIN32
  // Windows' threads take the stack size as a 32-bit number: the threads library would cut a larger
  // size to its low bits and start the thread with that, instead of refusing it.
  if (stack_size > std::numeric_limits<std::uint32_t>::max()) {
    return fail(thread_creation_failure(stack_size, EINVAL));
  }
#endif
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) {
    return fail(thread_creation_failure(stack_size, error));
  }
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, &run_work, &work);
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(thread_creation_failure(stack_size, error));
  // The work lives on this stack until the thread has ended.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace corvan::app
