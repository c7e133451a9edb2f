// The update coordinator: when the shell looks for a new version of itself, the one check under way,
// the downloaded package waiting for installation, and the status events that tell the page about it.
//
// Threads: check_for_updates runs on the main thread (the page's request) or a runtime thread (the
// schedule); the check task, the download and its progress run on the background runtime;
// install_app_update and resend_update_status run on the main thread. One lock guards the record
// (held update, last status, check running); it is never held across a request to the server, while an
// event is raised or during installation.
//
// Lifetime: tasks on the runtime refer to the Updater, which must outlive them; the program keeps it
// until the process ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bridge/update_requests.h"
#include "support/error.h"
#include "support/semantic_version.h"
#include "update_client/update_client.h"
#include "updater/background_runtime.h"
#include "updater/update_status.h"

namespace corvan::updater {

using update_client::AvailableUpdate;
using update_client::OnChunk;
using PackageBytes = std::vector<std::uint8_t>;

// The update client and the installer hand-off, as the coordinator calls them.
struct UpdateOperations {
  // No update, a newer version, or an error whose description follows "Corvan update check failed: ".
  std::function<Result<std::optional<AvailableUpdate>>()> check_update;
  // The verified package bytes, calling on_chunk for every chunk received; or an error.
  std::function<Result<PackageBytes>(const AvailableUpdate&, const OnChunk&)> download_update;
  // Starts the installer and ends the process; returns only with an error (tests may let it return
  // success, which the coordinator treats as "the process is ending": no event).
  std::function<Result<void>(const AvailableUpdate&, std::span<const std::uint8_t>)> install_update;
};

// The schedule: the first check this long after start_update_schedule, then one every interval.
struct UpdateSchedule {
  std::chrono::steady_clock::duration first_check = std::chrono::seconds(8);
  std::chrono::steady_clock::duration interval = std::chrono::seconds(21600);
};

struct UpdaterServices {
  SemanticVersion current_version;  // the running application's version
  UpdateOperations operations;
  // Raises "corvanhost:app-update" with the detail in the main window's page; never fails.
  std::function<void(const nlohmann::json& detail)> raise_event;
  std::shared_ptr<BackgroundRuntime> runtime;
  UpdateSchedule schedule{};
  // The clock of the progress throttle.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  // Writes one failure line (without its line end); standard error when empty.
  std::function<void(std::string_view line)> write_error_line{};
};

// A downloaded and verified update waiting for installation.
struct HeldUpdate {
  AvailableUpdate update;
  PackageBytes package;
};

class Updater final : public bridge::UpdateRequests {
 public:
  explicit Updater(UpdaterServices services);
  // An Updater without update client, installer or runtime, for an assembly that has no self-update:
  // its checks fail at once and nothing can be installed.
  Updater() : Updater(UpdaterServices{}) {}
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Starts the background schedule: a check (user_initiated false) after schedule.first_check, then
  // one every schedule.interval, each wait counted from the start of the previous check. Returns at
  // once; later calls do nothing.
  void start_update_schedule();

  // Starts a check task, publishing "checking" first unless an update is held; while a check runs,
  // re-sends the last status with this request's flag instead. Returns at once.
  void check_for_updates(bool user_initiated) override;
  // Installs the held update (the process ends on success); re-sends the last status when none is held.
  void install_app_update() override;
  // Raises the last published status again with "userInitiated" false; nothing when there is none.
  void resend_update_status() override;

  // Readings of the record, for tests.
  nlohmann::json last_status() const;
  bool check_running() const;
  std::optional<std::string> held_version() const;

 private:
  void run_check_task(bool user_initiated);
  nlohmann::json check_result(bool user_initiated);
  nlohmann::json download_result(const AvailableUpdate& update, bool user_initiated);
  nlohmann::json check_failure(std::string_view description);
  // Clears check_running, then publishes the check's result.
  void finish_check(const nlohmann::json& result, bool user_initiated);
  void publish_update_status(const nlohmann::json& status, bool user_initiated);
  void raise(nlohmann::json status, bool user_initiated);
  void write_error_line(std::string_view prefix, std::string_view description);
  void schedule_check(std::chrono::steady_clock::duration delay);

  UpdaterServices services_;  // without the runtime, which runtime_ holds
  const CurrentVersion current_;
  std::once_flag schedule_started_;

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::optional<HeldUpdate> held_update_;
  nlohmann::json last_status_;  // null until the first publication
  bool check_running_ = false;

  // Declared last so that it goes first: when the Updater holds the last reference, the runtime's
  // running tasks finish while the record they use still exists.
  std::shared_ptr<BackgroundRuntime> runtime_;
};

}  // namespace corvan::updater
