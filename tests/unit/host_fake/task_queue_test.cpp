#include "platform/common/task_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

namespace corvan::host {
namespace {

using namespace std::chrono_literals;

TEST(TaskQueue, RunsTasksInTheOrderPosted) {
  TaskQueue queue;
  std::vector<int> ran;
  for (int i = 0; i < 5; ++i) queue.push([&ran, i] { ran.push_back(i); });
  EXPECT_EQ(queue.size(), 5u);
  EXPECT_EQ(queue.run_queued(), 5u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(queue.size(), 0u);
}

TEST(TaskQueue, ReportsWhenTheConsumerMustBeWoken) {
  TaskQueue queue;
  EXPECT_TRUE(queue.push([] {}));
  EXPECT_FALSE(queue.push([] {}));
  queue.run_queued();
  EXPECT_TRUE(queue.push([] {}));
}

TEST(TaskQueue, TasksPostedWhileRunningWaitForTheNextRound) {
  TaskQueue queue;
  std::vector<std::string> ran;
  queue.push([&] {
    ran.push_back("first");
    queue.push([&] { ran.push_back("posted by first"); });
  });
  EXPECT_EQ(queue.run_queued(), 1u);
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
  EXPECT_EQ(queue.run_queued(), 1u);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "posted by first"}));
}

TEST(TaskQueue, ClearDropsTasksWithoutRunningThem) {
  TaskQueue queue;
  auto token = std::make_shared<int>(0);
  bool ran = false;
  queue.push([token, &ran] { ran = true; });
  EXPECT_EQ(token.use_count(), 2);
  queue.clear();
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(queue.run_queued(), 0u);
  EXPECT_FALSE(ran);
}

TEST(TaskQueue, WaitingEndsAtTheTimeoutWhenNothingArrives) {
  TaskQueue queue;
  EXPECT_FALSE(queue.wait_for_task(1ms));
  queue.push([] {});
  EXPECT_TRUE(queue.wait_for_task(0ms));
}

// Several producers post while the consumer runs; every task runs once and each producer's tasks keep
// their order.
TEST(TaskQueueThreads, ProducersOnManyThreadsKeepTheirOrder) {
  constexpr int producers = 4;
  constexpr int per_producer = 500;
  TaskQueue queue;
  std::array<std::vector<int>, producers> seen;
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&queue, &seen, p] {
      for (int i = 0; i < per_producer; ++i) queue.push([&seen, p, i] { seen[p].push_back(i); });
    });
  }
  std::size_t ran = 0;
  while (ran < producers * per_producer) {
    if (queue.wait_for_task(10s))
      ran += queue.run_queued();
    else
      break;
  }
  for (auto& thread : threads) thread.join();
  ran += queue.run_queued();
  EXPECT_EQ(ran, static_cast<std::size_t>(producers * per_producer));
  for (const auto& one : seen) {
    ASSERT_EQ(one.size(), static_cast<std::size_t>(per_producer));
    for (int i = 0; i < per_producer; ++i) EXPECT_EQ(one[i], i);
  }
}

}  // namespace
}  // namespace corvan::host
