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

TEST(RunOnThreadWithStack, RunsTheWorkOnAnotherThreadWithTheStackAskedFor) {
  std::thread::id worker;
  std::size_t stack_size = 0;
  auto ran = run_on_thread_with_stack(manifest_thread_stack_size, [&] {
    worker = std::this_thread::get_id();
    stack_size = current_stack_size();
  });
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_NE(worker, std::thread::id{});
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_GE(stack_size, 8u * 1024u * 1024u);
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
