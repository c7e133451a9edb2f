// Page requests (check, install, "ready") from several threads while checks, downloads and progress
// run on the Asio runtime. Run under the thread sanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <thread>

#include "updater/asio_runtime.h"
#include "updater_fixture.h"

namespace corvan::updater::testing {
namespace {

constexpr int kRequesters = 3;
constexpr int kRequestsEach = 300;
const std::set<std::string> kStates{"checking", "downloading", "ready", "up-to-date", "failed"};

TEST(UpdaterThreads, ConcurrentRequestsKeepTheRecordConsistent) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<json> events;
  std::atomic<int> next_package{0};
  std::mutex installed_mutex;
  std::multiset<std::uint8_t> installed_packages;  // each download carries its own first byte
  std::atomic<int> checks{0};

  auto runtime = std::make_shared<AsioRuntime>(2);
  UpdaterServices services{
      .current_version = version_1_0_0(),
      .operations =
          UpdateOperations{
              .check_update = [&]() -> Result<std::optional<AvailableUpdate>> {
                ++checks;
                return std::optional(offered_update("1.4.0", "- notes"));
              },
              .download_update = [&](const AvailableUpdate&,
                                     const OnChunk& on_chunk) -> Result<PackageBytes> {
                PackageBytes package;
                package.push_back(static_cast<std::uint8_t>(next_package.fetch_add(1) % 251));
                for (int i = 0; i < 4; ++i) {
                  on_chunk(16, 64);
                  std::this_thread::yield();
                }
                package.resize(64, 0);
                return package;
              },
              .install_update = [&](const AvailableUpdate&,
                                    std::span<const std::uint8_t> package) -> Result<void> {
                const std::lock_guard lock(installed_mutex);
                installed_packages.insert(package[0]);
                return fail("no installer here");
              },
          },
      .raise_event =
          [&](const json& detail) {
            const std::lock_guard lock(mutex);
            events.push_back(detail);
            changed.notify_all();
          },
      .runtime = runtime,
      .write_error_line = [](std::string_view) {},
  };
  std::optional<Updater> updater;
  updater.emplace(std::move(services));
  updater->start_update_schedule();

  std::vector<std::thread> requesters;
  for (int r = 0; r < kRequesters; ++r) {
    requesters.emplace_back([&, r] {
      for (int i = 0; i < kRequestsEach; ++i) {
        switch ((i + r) % 3) {
          case 0:
            updater->check_for_updates(true);
            break;
          case 1:
            updater->install_app_update();
            break;
          default:
            updater->resend_update_status();
            break;
        }
        if (i % 16 == 0) std::this_thread::yield();
      }
    });
  }
  for (std::thread& thread : requesters) thread.join();

  // Let the last check finish, then end the runtime before reading.
  const auto deadline = Clock::now() + 60s;
  while (updater->check_running() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(updater->check_running());
  runtime.reset();
  updater.reset();

  // No package was installed twice.
  for (std::uint8_t id : installed_packages) EXPECT_EQ(installed_packages.count(id), 1u) << int(id);
  EXPECT_GT(checks.load(), 0);
  // Every event carries the common members; all but the repeated empty status are whole statuses.
  const std::lock_guard lock(mutex);
  ASSERT_FALSE(events.empty());
  for (const json& event : events) {
    ASSERT_TRUE(event.is_object());
    EXPECT_EQ(event["currentVersion"], "1.0.0");
    EXPECT_TRUE(event["userInitiated"].is_boolean());
    // A request that meets a running check before its first status repeats the empty status: only the
    // common members.
    if (!event.contains("state")) {
      EXPECT_EQ(event.size(), 3u) << event.dump();
      continue;
    }
    EXPECT_TRUE(kStates.contains(event.value("state", ""))) << event.dump();
    if (event["state"] == "failed") {
      EXPECT_TRUE(event.contains("message"));
    }
    if (event["state"] == "ready" || event["state"] == "downloading") {
      EXPECT_EQ(event["version"], "1.4.0");
    }
  }
}

}  // namespace
}  // namespace corvan::updater::testing
