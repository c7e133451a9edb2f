#include "platform/fake/fake_host.h"

#include <algorithm>
#include <utility>

namespace corvan::host::fake {

void FakeSystemOpener::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  opened_.emplace_back(url);
}

std::vector<std::string> FakeSystemOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void FakeSystemOpener::clear() {
  std::lock_guard lock(mutex_);
  opened_.clear();
}

FakeHost::FakeHost() : monitors_{Monitor{.name = "fake-1", .position = {0, 0}, .size = {1920, 1080}}} {}

FakeHost::~FakeHost() {
  destroy_all_windows();
}

SetupHook FakeHost::observed(SetupHook setup) {
  return [this, setup = std::move(setup)](Host& host) -> Result<void> {
    setup_ran_ = true;
    return setup ? setup(host) : Result<void>{};
  };
}

Result<void> FakeHost::start(SetupHook setup) {
  return start_stepwise(observed(std::move(setup)));
}

Result<void> FakeHost::run_loop() {
  stop_requested_ = false;
  run_pending();  // the setup hook first
  while (!stop_requested_) {
    if (pending_task_count() == 0 && !wait_for_task(idle_timeout_))
      return fail("the fake event loop went idle: no task arrived and nothing ended the loop");
    run_pending();
  }
  return {};
}

void FakeHost::wake_loop() {
  // The loop waits on the task queue itself, which a post wakes.
}

void FakeHost::posting() {
  if (post_observer_) post_observer_();
}

std::size_t FakeHost::run_posted() {
  return running() ? run_pending() : run_queued_tasks();
}

std::size_t FakeHost::run_until_idle() {
  std::size_t total = 0;
  while (const std::size_t ran = run_posted()) total += ran;
  return total;
}

std::size_t FakeHost::wait_and_run_posted(std::chrono::milliseconds timeout) {
  if (!wait_for_task(timeout)) return 0;
  return run_posted();
}

Result<std::unique_ptr<WindowCore>> FakeHost::open_window(WindowOptions options) {
  if (create_window_failure_) return fail(*create_window_failure_);
  auto window = std::make_unique<FakeWindow>(*this, std::move(options));
  created_.push_back(window.get());
  return window;
}

void FakeHost::retire(std::unique_ptr<WindowCore> window) {
  retired_.push_back(std::move(window));
}

FakeWindow* FakeHost::window(std::string_view label) {
  return static_cast<FakeWindow*>(find_window(label));
}

Result<std::vector<Monitor>> FakeHost::monitors() const {
  if (monitors_failure_) return fail(*monitors_failure_);
  return monitors_;
}

SystemOpener& FakeHost::system_opener() {
  return opener_;
}

Result<std::filesystem::path> FakeHost::local_data_folder() const {
  return local_data_folder_;
}
Result<std::filesystem::path> FakeHost::cache_folder() const {
  return cache_folder_;
}
Result<std::filesystem::path> FakeHost::config_folder() const {
  return config_folder_;
}

void FakeHost::set_folders(std::filesystem::path local_data, std::filesystem::path cache,
                           std::filesystem::path config) {
  local_data_folder_ = std::move(local_data);
  cache_folder_ = std::move(cache);
  config_folder_ = std::move(config);
}

}  // namespace corvan::host::fake

namespace corvan::host {

Result<std::unique_ptr<Host>> create_host() {
  return std::make_unique<fake::FakeHost>();
}

}  // namespace corvan::host
