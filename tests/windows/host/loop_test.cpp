// The host's event loop: the setup hook, posted tasks from other threads, quit and the exit event.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "host_test_support.h"

namespace corvan::host::win32::testing {
namespace {

// Two thousand tasks from a second thread check two things at once: they run in the order they
// were posted, and each one runs on the thread that called run, never on the poster.
TEST(Win32Loop, TasksPostedFromAnotherThreadRunOnTheMainThreadInOrder) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  const DWORD main_thread = GetCurrentThreadId();
  constexpr int count = 2000;
  std::vector<int> ran;
  std::vector<DWORD> threads;
  std::thread poster;
  auto result = shell_host->run([&](Host& host) -> Result<void> {
    // The poster starts inside the setup hook, so the loop exists before the first post; a post
    // made before run would test something else.
    poster = std::thread([&host, &ran, &threads] {
      for (int index = 0; index < count; ++index) {
        host.post([&ran, &threads, index] {
          ran.push_back(index);
          threads.push_back(GetCurrentThreadId());
        });
      }
      // The quit is the poster's last task, so if order holds it runs only after all 2000 tasks
      // and the loop cannot end early with a short list.
      host.post([&host] { host.quit(); });
    });
    return {};
  });
  // Run has returned only after the quit task ran, and the poster posted that task last, so this
  // join only waits for the thread itself to finish.
  poster.join();
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) ASSERT_EQ(ran[index], index);
  for (DWORD thread : threads) ASSERT_EQ(thread, main_thread);
}

// The exit handlers must run after the task that called quit, in the order they were added, and
// while the window still exists; the window is destroyed only after them.
TEST(Win32Loop, QuitRunsTheExitHandlersInOrderWhileWindowsExistThenDestroysThem) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  std::vector<std::string> log;
  HWND handle = nullptr;
  shell_host->add_exit_handler(
      [&] { log.push_back(std::string("first, window ") + (IsWindow(handle) ? "alive" : "gone")); });
  shell_host->add_exit_handler([&] { log.push_back("second"); });
  auto result = shell_host->run([&](Host& host) -> Result<void> {
    log.push_back("setup");
    auto window = host.create_window(test_window("main"));
    if (!window) return std::unexpected(window.error());
    handle = handle_of(**window);
    host.post([&] {
      log.push_back("task");
      host.quit();
      // Posted after the loop ended: dropped without running.
      host.post([&] { log.push_back("late task"); });
    });
    return {};
  });
  ASSERT_TRUE(result) << result.error().message;
  // The first handler logs "alive", which shows the window was still there when it ran; "late
  // task" is missing because the loop had already ended.
  EXPECT_EQ(log, (std::vector<std::string>{"setup", "task", "first, window alive", "second"}));
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(shell_host->find_window("main"), nullptr);
  // Destroying the host must run neither the exit handlers again nor the late task: the log stays
  // at four entries.
  shell_host.reset();
  EXPECT_EQ(log.size(), 4u);
}

TEST(Win32Loop, FailingSetupEndsTheLoopWithItsErrorAndNoExitEvent) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  bool exited = false;
  HWND handle = nullptr;
  shell_host->add_exit_handler([&] { exited = true; });
  auto result = shell_host->run([&](Host& host) -> Result<void> {
    auto window = host.create_window(test_window("main"));
    if (window) handle = handle_of(**window);
    return fail("setup refused");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "setup refused");
  EXPECT_FALSE(exited);
  // A non-null handle shows the window was created; a failed setup still destroys it, but without
  // the exit event.
  EXPECT_NE(handle, nullptr);
  EXPECT_FALSE(IsWindow(handle));
}

// The same host runs its loop twice; each round runs the setup hook once and quits from it.
TEST(Win32Loop, RunsAgainAfterEnding) {
  auto shell_host = make_host();
  ASSERT_TRUE(shell_host);
  int setups = 0;
  for (int round = 0; round < 2; ++round) {
    run_in_loop(*shell_host, [&](Host&) { ++setups; });
  }
  EXPECT_EQ(setups, 2);
}

}  // namespace
}  // namespace corvan::host::win32::testing
