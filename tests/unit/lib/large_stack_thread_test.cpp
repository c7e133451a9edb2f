// Start-up work on a thread with a stack of a given size.
#include "lib/large_stack_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <limits>
#include <thread>

namespace corvan::app {
namespace {

std::size_t current_stack_size() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

// Makes new threads' default stack `size` for the scope (glibc's own default is 8 MiB, the size the
// manifest asks for, so a test with the default unchanged could not tell a stack that was asked for).
class DefaultThreadStack {
 public:
  explicit DefaultThreadStack(std::size_t size) {
    pthread_attr_t attributes;
    pthread_getattr_default_np(&saved_);
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
  }
  ~DefaultThreadStack() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  DefaultThreadStack(const DefaultThreadStack&) = delete;
  DefaultThreadStack& operator=(const DefaultThreadStack&) = delete;

 private:
  pthread_attr_t saved_;
};

TEST(RunOnThreadWithStack, RunsTheWorkOnAnotherThreadWithTheStackAskedFor) {
  constexpr std::size_t mib = 1024u * 1024u;
  // Each asks for more than the default, so a thread made without the size would have less. (glibc
  // may hand a thread a cached stack larger than asked, so only the lower bound is certain.)
  const struct {
    std::size_t asked;
    std::size_t default_size;
  } cases[] = {
      {manifest_thread_stack_size, 2 * mib},
      {12 * mib, 8 * mib},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.asked) + " asked, default " + std::to_string(c.default_size));
    const DefaultThreadStack default_stack(c.default_size);
    std::thread::id worker;
    std::size_t stack_size = 0;
    auto ran = run_on_thread_with_stack(c.asked, [&] {
      worker = std::this_thread::get_id();
      stack_size = current_stack_size();
    });
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_NE(worker, std::thread::id{});
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_GE(stack_size, c.asked);
  }
}

TEST(RunOnThreadWithStack, TheWorkHasEndedWhenTheCallReturns) {
  int steps = 0;
  ASSERT_TRUE(run_on_thread_with_stack(manifest_thread_stack_size, [&] {
    for (int i = 0; i < 1000; ++i) ++steps;
  }));
  EXPECT_EQ(steps, 1000);
}

TEST(RunOnThreadWithStack, AStackTheSystemCannotGiveFailsWithoutRunningTheWork) {
  bool ran_work = false;
  // Far beyond any address space: the system refuses the thread.
  const std::size_t impossible = std::numeric_limits<std::size_t>::max() / 2 + 1 - (1u << 20);
  auto ran = run_on_thread_with_stack(impossible, [&] { ran_work = true; });
  ASSERT_FALSE(ran);
  const std::string expected_start =
      "unable to create thread with " + std::to_string(impossible / (1024u * 1024u)) + "MiB stack: ";
  EXPECT_EQ(ran.error().message.rfind(expected_start, 0), 0u) << ran.error().message;
  EXPECT_GT(ran.error().message.size(), expected_start.size());
  EXPECT_FALSE(ran_work);
}

}  // namespace
}  // namespace corvan::app
