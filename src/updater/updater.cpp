#include "updater/updater.h"

#include <exception>
#include <iostream>
#include <string>
#include <utility>

#include "updater/download_progress.h"

namespace corvan::updater {

Updater::Updater(UpdaterServices services)
    : services_(std::move(services)), current_(current_version_of(services_.current_version)) {
  runtime_ = std::move(services_.runtime);
}

void Updater::start_update_schedule() {
  std::call_once(schedule_started_, [this] { schedule_check(services_.schedule.first_check); });
}

void Updater::schedule_check(std::chrono::steady_clock::duration delay) {
  if (!runtime_) return;
  runtime_->post_after(delay, [this] {
    check_for_updates(false);
    // check_for_updates returns at once, so the interval runs from the start of this check.
    schedule_check(services_.schedule.interval);
  });
}

void Updater::check_for_updates(bool user_initiated) {
  bool holds_update = false;
  {
    std::unique_lock lock(mutex_);
    if (check_running_) {
      nlohmann::json status = last_status_;
      lock.unlock();
      raise(std::move(status), user_initiated);
      return;
    }
    check_running_ = true;
    holds_update = held_update_.has_value();
  }
  if (!holds_update) publish_update_status(checking_status(), user_initiated);
  if (!runtime_) {
    // The server is never asked on the caller's thread: without a runtime the check fails.
    finish_check(check_failure("no background runtime"), user_initiated);
    return;
  }
  runtime_->post([this, user_initiated] { run_check_task(user_initiated); });
}

void Updater::run_check_task(bool user_initiated) {
  nlohmann::json result;
  try {
    result = check_result(user_initiated);
  } catch (const std::exception& error) {
    result = check_failure(error.what());
  } catch (...) {
    result = check_failure("unexpected failure");
  }
  finish_check(result, user_initiated);
}

void Updater::finish_check(const nlohmann::json& result, bool user_initiated) {
  {
    const std::lock_guard lock(mutex_);
    check_running_ = false;
  }
  publish_update_status(result, user_initiated);
}

nlohmann::json Updater::check_result(bool user_initiated) {
  {
    const std::lock_guard lock(mutex_);
    if (held_update_) {
      // A verified package is waiting: describe it again without asking the server.
      nlohmann::json ready = ready_status();
      describe_update(ready, held_update_->update.version, held_update_->update.notes);
      return ready;
    }
  }
  if (!services_.operations.check_update) return check_failure("no update client");
  auto checked = services_.operations.check_update();
  if (!checked) return check_failure(checked.error().message);
  if (!*checked) return up_to_date_status();
  return download_result(**checked, user_initiated);
}

nlohmann::json Updater::download_result(const AvailableUpdate& update, bool user_initiated) {
  if (!services_.operations.download_update) return check_failure("no update client");
  DownloadProgress progress(services_.now());
  const OnChunk on_chunk = [&](std::size_t chunk_length, std::optional<std::uint64_t> announced_length) {
    const auto reported = progress.add_chunk(chunk_length, announced_length, services_.now());
    if (!reported) return;
    nlohmann::json downloading = downloading_status(*reported);
    describe_update(downloading, update.version, update.notes);
    publish_update_status(downloading, user_initiated);
  };
  auto package = services_.operations.download_update(update, on_chunk);
  if (!package) return check_failure(package.error().message);

  nlohmann::json ready = ready_status();
  describe_update(ready, update.version, update.notes);
  {
    const std::lock_guard lock(mutex_);
    held_update_.emplace(HeldUpdate{update, std::move(*package)});
  }
  return ready;
}

nlohmann::json Updater::check_failure(std::string_view description) {
  write_error_line(check_failed_prefix, description);
  return failed_status(check_failed_message);
}

void Updater::publish_update_status(const nlohmann::json& status, bool user_initiated) {
  {
    const std::lock_guard lock(mutex_);
    last_status_ = status;
  }
  raise(status, user_initiated);
}

void Updater::raise(nlohmann::json status, bool user_initiated) {
  update_payload(status, current_, user_initiated);
  if (services_.raise_event) services_.raise_event(status);
}

void Updater::resend_update_status() {
  nlohmann::json status;
  {
    const std::lock_guard lock(mutex_);
    status = last_status_;
  }
  if (has_state(status)) raise(std::move(status), false);
}

void Updater::install_app_update() {
  std::optional<HeldUpdate> held;
  {
    const std::lock_guard lock(mutex_);
    held.swap(held_update_);
  }
  if (!held) {
    resend_update_status();
    return;
  }
  Result<void> installed = fail("no installer hand-off");
  if (services_.operations.install_update) {
    try {
      installed = services_.operations.install_update(held->update, held->package);
    } catch (const std::exception& error) {
      installed = fail(error.what());
    }
  }
  // On success the process has ended inside install_update; only a test's stand-in returns here.
  if (installed) return;
  held.reset();  // the next check downloads the package again
  write_error_line(install_failed_prefix, installed.error().message);
  publish_update_status(failed_status(install_failed_message), true);
}

void Updater::write_error_line(std::string_view prefix, std::string_view description) {
  const std::string line = failure_line(prefix, description);
  if (services_.write_error_line) {
    services_.write_error_line(line);
    return;
  }
  // One write per line, so lines from different threads do not interleave.
  std::cerr << (line + '\n') << std::flush;
}

nlohmann::json Updater::last_status() const {
  const std::lock_guard lock(mutex_);
  return last_status_;
}

bool Updater::check_running() const {
  const std::lock_guard lock(mutex_);
  return check_running_;
}

std::optional<std::string> Updater::held_version() const {
  const std::lock_guard lock(mutex_);
  if (!held_update_) return std::nullopt;
  return held_update_->update.version;
}

}  // namespace corvan::updater
