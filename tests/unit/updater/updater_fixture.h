// The Updater over stand-ins: a runtime the test drives by hand, an update client and installer that
// follow a script, a clock the test moves, and a record of every event and standard-error line.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/semantic_version.h"
#include "updater/updater.h"

namespace corvan::updater::testing {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Runs nothing by itself: tasks and timers wait until the test runs them.
class ManualRuntime final : public BackgroundRuntime {
 public:
  struct Timer {
    Clock::duration delay;
    std::function<void()> task;
  };

  void post(std::function<void()> task) override {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void post_after(Clock::duration delay, std::function<void()> task) override {
    const std::lock_guard lock(mutex_);
    timers_.push_back({delay, std::move(task)});
  }

  // Runs queued tasks, and those they queue, until none is left; returns how many ran.
  int run_tasks() {
    int ran = 0;
    while (auto task = take_task()) {
      (*task)();
      ++ran;
    }
    return ran;
  }
  // Fires the oldest timer; false when none is pending.
  bool fire_timer() {
    std::function<void()> task;
    {
      const std::lock_guard lock(mutex_);
      if (timers_.empty()) return false;
      task = std::move(timers_.front().task);
      timers_.pop_front();
    }
    task();
    return true;
  }
  std::vector<Clock::duration> pending_timer_delays() const {
    const std::lock_guard lock(mutex_);
    std::vector<Clock::duration> delays;
    for (const Timer& timer : timers_) delays.push_back(timer.delay);
    return delays;
  }
  std::size_t pending_tasks() const {
    const std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::optional<std::function<void()>> take_task() {
    const std::lock_guard lock(mutex_);
    if (tasks_.empty()) return std::nullopt;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::deque<Timer> timers_;
};

// One chunk of a scripted download: its length, and how far the clock moves before it arrives.
struct Chunk {
  std::size_t length;
  Clock::duration arrives_after = 0ms;
};

// A scripted update server and installer.
struct ScriptedClient {
  // What each check answers, in order; the last one repeats.
  std::vector<Result<std::optional<AvailableUpdate>>> check_answers{std::optional<AvailableUpdate>{}};
  std::vector<Chunk> chunks;
  std::optional<std::uint64_t> announced_length;
  std::optional<std::string> download_failure;
  // Runs before each chunk is delivered (index of the chunk), to act while the download is under way.
  std::function<void(std::size_t)> before_chunk;
  Result<void> install_answer = fail("the installer did not start");

  int checks = 0;
  int downloads = 0;
  std::vector<std::string> installed_versions;
  std::vector<std::size_t> installed_sizes;
};

inline AvailableUpdate offered_update(std::string version, std::optional<std::string> notes = std::nullopt) {
  AvailableUpdate update;
  update.version = std::move(version);
  update.notes = std::move(notes);
  update.download_url = "https://updates.example/Corvan-" + update.version + ".exe";
  update.signature = "c2lnbmF0dXJl";
  update.current_version = "1.0.0";
  update.app_name = "Corvan";
  return update;
}

inline SemanticVersion version_1_0_0() {
  auto version = parse_semantic_version("1.0.0");
  EXPECT_TRUE(version.has_value());
  return *version;
}

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterServices services() {
    UpdaterServices s{
        .current_version = version_1_0_0(),
        .operations =
            UpdateOperations{
                .check_update = [this]() -> Result<std::optional<AvailableUpdate>> {
                  const std::size_t at = static_cast<std::size_t>(client.checks);
                  ++client.checks;
                  return client.check_answers[std::min(at, client.check_answers.size() - 1)];
                },
                .download_update = [this](const AvailableUpdate&,
                                          const OnChunk& on_chunk) -> Result<PackageBytes> {
                  ++client.downloads;
                  PackageBytes package;
                  for (std::size_t i = 0; i < client.chunks.size(); ++i) {
                    if (client.before_chunk) client.before_chunk(i);
                    advance(client.chunks[i].arrives_after);
                    on_chunk(client.chunks[i].length, client.announced_length);
                    package.resize(package.size() + client.chunks[i].length, 0x4D);
                  }
                  if (client.download_failure) return fail(*client.download_failure);
                  return package;
                },
                .install_update = [this](const AvailableUpdate& update,
                                         std::span<const std::uint8_t> package) -> Result<void> {
                  client.installed_versions.push_back(update.version);
                  client.installed_sizes.push_back(package.size());
                  return client.install_answer;
                },
            },
        .raise_event = [this](const json& detail) { events.push_back(detail); },
        .runtime = runtime,
        .schedule = {},
        .now = [this] { return now(); },
        .write_error_line = [this](std::string_view line) { error_lines.emplace_back(line); },
    };
    return s;
  }

  Updater& make_updater() {
    updater.emplace(services());
    return *updater;
  }

  Clock::time_point now() {
    const std::lock_guard lock(clock_mutex);
    return clock;
  }
  void advance(Clock::duration by) {
    const std::lock_guard lock(clock_mutex);
    clock += by;
  }

  std::vector<std::string> states() const {
    std::vector<std::string> result;
    for (const json& event : events) result.push_back(event.value("state", "<none>"));
    return result;
  }

  ScriptedClient client;
  std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
  std::vector<json> events;
  std::vector<std::string> error_lines;
  std::mutex clock_mutex;
  Clock::time_point clock = Clock::time_point{} + 1000h;
  std::optional<Updater> updater;
};

}  // namespace corvan::updater::testing
