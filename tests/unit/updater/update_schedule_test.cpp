// The schedule: the first check after 8 seconds, then every 21600 seconds, counted from the start of
// each check; page requests do not move it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "updater/asio_runtime.h"
#include "updater_fixture.h"

namespace corvan::updater::testing {
namespace {

class UpdateScheduleTest : public UpdaterTest {};

TEST_F(UpdateScheduleTest, DefaultTimesAreEightSecondsAndSixHours) {
  const UpdateSchedule schedule;
  EXPECT_EQ(schedule.first_check, 8s);
  EXPECT_EQ(schedule.interval, 21600s);
}

TEST_F(UpdateScheduleTest, FirstCheckAfterTheFirstDelayThenEveryInterval) {
  Updater& u = make_updater();
  u.start_update_schedule();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(runtime->pending_timer_delays(), (std::vector<Clock::duration>{8s}));

  ASSERT_TRUE(runtime->fire_timer());
  // The check has started (its "checking" is out) and the next wait is already set, before the check
  // has finished: the interval runs from the start of one check to the start of the next.
  EXPECT_EQ(states(), (std::vector<std::string>{"checking"}));
  EXPECT_EQ(events[0]["userInitiated"], false);
  EXPECT_EQ(runtime->pending_timer_delays(), (std::vector<Clock::duration>{21600s}));
  runtime->run_tasks();

  ASSERT_TRUE(runtime->fire_timer());
  runtime->run_tasks();
  EXPECT_EQ(client.checks, 2);
  EXPECT_EQ(runtime->pending_timer_delays(), (std::vector<Clock::duration>{21600s}));
}

TEST_F(UpdateScheduleTest, ScheduledChecksHappenWhileTheLastOneStillRuns) {
  Updater& u = make_updater();
  u.start_update_schedule();
  ASSERT_TRUE(runtime->fire_timer());
  ASSERT_TRUE(runtime->fire_timer());  // the check task has not run yet
  // The second scheduled check finds the first running and only re-sends its status.
  EXPECT_EQ(states(), (std::vector<std::string>{"checking", "checking"}));
  EXPECT_EQ(runtime->pending_tasks(), 1u);
  EXPECT_EQ(runtime->pending_timer_delays(), (std::vector<Clock::duration>{21600s}));
}

TEST_F(UpdateScheduleTest, StartingTwiceKeepsOneSchedule) {
  Updater& u = make_updater();
  u.start_update_schedule();
  u.start_update_schedule();
  EXPECT_EQ(runtime->pending_timer_delays().size(), 1u);
}

TEST_F(UpdateScheduleTest, APageCheckDoesNotMoveTheSchedule) {
  Updater& u = make_updater();
  u.start_update_schedule();
  u.check_for_updates(true);
  runtime->run_tasks();
  EXPECT_EQ(runtime->pending_timer_delays(), (std::vector<Clock::duration>{8s}));
  EXPECT_EQ(client.checks, 1);
}

// The same schedule on the real Asio runtime with short delays: checks keep coming on their own.
TEST(UpdateScheduleOnAsio, ChecksRunOnTheirOwn) {
  std::mutex mutex;
  std::condition_variable changed;
  int finished_checks = 0;
  std::vector<bool> flags;
  {
    auto runtime = std::make_shared<AsioRuntime>();
    UpdaterServices services{
        .current_version = version_1_0_0(),
        .operations = UpdateOperations{.check_update = []() -> Result<std::optional<AvailableUpdate>> {
                                         return std::optional<AvailableUpdate>{};
                                       },
                                       .download_update = {},
                                       .install_update = {}},
        .raise_event =
            [&](const json& detail) {
              const std::lock_guard lock(mutex);
              flags.push_back(detail["userInitiated"].get<bool>());
              if (detail["state"] == "up-to-date") ++finished_checks;
              changed.notify_all();
            },
        .runtime = runtime,
        .schedule = UpdateSchedule{.first_check = 1ms, .interval = 2ms},
    };
    Updater updater(std::move(services));
    updater.start_update_schedule();
    {
      std::unique_lock lock(mutex);
      EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return finished_checks >= 3; }));
    }
    // From here only the Updater holds the runtime: destroying it waits for running tasks first.
    runtime.reset();
  }
  for (bool flag : flags) EXPECT_FALSE(flag);
}

TEST(AsioRuntimeTest, RunsTasksAndTimersOnItsOwnThreads) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> ran;
  std::thread::id task_thread;
  {
    AsioRuntime runtime(2);
    runtime.post_after(5ms, [&] {
      const std::lock_guard lock(mutex);
      ran.emplace_back("timer");
      changed.notify_all();
    });
    runtime.post([&] {
      const std::lock_guard lock(mutex);
      ran.emplace_back("task");
      task_thread = std::this_thread::get_id();
      changed.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return ran.size() == 2; }));
  }
  EXPECT_NE(task_thread, std::this_thread::get_id());
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "timer"), 1);
}

TEST(AsioRuntimeTest, ATaskThatThrowsDoesNotStopTheRuntime) {
  std::mutex mutex;
  std::condition_variable changed;
  bool second_ran = false;
  AsioRuntime runtime(1);
  runtime.post([] { throw std::runtime_error("fault"); });
  runtime.post([&] {
    const std::lock_guard lock(mutex);
    second_ran = true;
    changed.notify_all();
  });
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return second_ran; }));
}

TEST(AsioRuntimeTest, DestroyingDropsTimersNotYetDue) {
  std::atomic<bool> fired{false};
  {
    AsioRuntime runtime;
    runtime.post_after(1h, [&] { fired = true; });
  }
  EXPECT_FALSE(fired.load());
}

}  // namespace
}  // namespace corvan::updater::testing
