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
  tasks_.clear();
}

Result<void> FakeHost::start(SetupHook setup) {
  if (running_ || exited_) return fail("the event loop has already been started");
  running_ = true;
  setup_ran_ = true;
  if (setup) {
    if (auto ok = setup(*this); !ok) {
      running_ = false;
      return ok;
    }
  }
  return {};
}

Result<void> FakeHost::run(SetupHook setup) {
  if (auto started = start(std::move(setup)); !started) return started;
  while (running_) {
    if (run_posted() > 0) continue;
    if (!tasks_.wait_for_task(idle_timeout_))
      return fail("the fake event loop went idle: no task arrived and nothing ended the loop");
  }
  return {};
}

void FakeHost::quit() {
  if (exited_ || exiting_) return;
  deliver_exit();
  // Windows that still exist are destroyed after the exit event, without a close request.
  for (auto& window : windows_) {
    if (!window->destroyed()) window->destroy_for_exit();
  }
}

void FakeHost::deliver_exit() {
  exiting_ = true;
  const std::vector<std::function<void()>> handlers = exit_handlers_;
  for (const auto& handler : handlers) handler();
  exited_ = true;
  running_ = false;
  exiting_ = false;
}

void FakeHost::add_exit_handler(std::function<void()> handler) {
  if (handler) exit_handlers_.push_back(std::move(handler));
}

void FakeHost::post(std::function<void()> task) {
  if (post_observer_) post_observer_();
  tasks_.push(std::move(task));
}

std::size_t FakeHost::run_posted() {
  return tasks_.run_queued();
}

std::size_t FakeHost::run_until_idle() {
  std::size_t total = 0;
  while (const std::size_t ran = run_posted()) total += ran;
  return total;
}

std::size_t FakeHost::wait_and_run_posted(std::chrono::milliseconds timeout) {
  if (!tasks_.wait_for_task(timeout)) return 0;
  return run_posted();
}

Result<Window*> FakeHost::create_window(WindowOptions options) {
  if (create_window_failure_) return fail(*create_window_failure_);
  if (options.label.empty()) return fail("a window needs a label");
  if (find_window(options.label) != nullptr)
    return fail("a window labelled " + options.label + " already exists");
  windows_.push_back(std::make_unique<FakeWindow>(*this, std::move(options)));
  FakeWindow& window = *windows_.back();
  const auto handlers = window_created_handlers_;
  for (const auto& handler : handlers) handler(window);
  return &window;
}

Window* FakeHost::find_window(std::string_view label) {
  return window(label);
}

FakeWindow* FakeHost::window(std::string_view label) {
  const auto found = std::ranges::find_if(
      windows_, [&](const auto& window) { return !window->destroyed() && window->label() == label; });
  return found == windows_.end() ? nullptr : found->get();
}

std::vector<FakeWindow*> FakeHost::all_windows() const {
  std::vector<FakeWindow*> all;
  for (const auto& window : windows_) all.push_back(window.get());
  return all;
}

void FakeHost::add_window_created_handler(std::function<void(Window&)> handler) {
  if (handler) window_created_handlers_.push_back(std::move(handler));
}

Result<std::vector<Monitor>> FakeHost::monitors() const {
  if (monitors_failure_) return fail(*monitors_failure_);
  return monitors_;
}

void FakeHost::set_access_check(AccessCheck check) {
  access_check_ = std::move(check);
}

void FakeHost::register_command(std::string name, CommandHandler handler) {
  commands_[std::move(name)] = std::move(handler);
}

void FakeHost::set_asset_provider(AssetProvider provider) {
  asset_provider_ = std::move(provider);
}

std::optional<Asset> FakeHost::serve(std::string_view path) const {
  if (!asset_provider_) return std::nullopt;
  return asset_provider_(path);
}

LocalContentOrigin FakeHost::local_content_origin() const {
  return local_origin_;
}

std::string FakeHost::local_content_url(std::string_view path) const {
  std::string url =
      local_origin_.scheme.empty() ? "https://" + local_origin_.host : local_origin_.scheme + "://localhost";
  if (path.empty() || path.front() != '/') url.push_back('/');
  url.append(path);
  return url;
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

void FakeHost::window_destroyed(FakeWindow&) {
  if (exiting_ || exited_) return;
  const bool any_left =
      std::ranges::any_of(windows_, [](const auto& window) { return !window->destroyed(); });
  if (!any_left) deliver_exit();
}

}  // namespace corvan::host::fake

namespace corvan::host {

Result<std::unique_ptr<Host>> create_host() {
  return std::make_unique<fake::FakeHost>();
}

}  // namespace corvan::host
