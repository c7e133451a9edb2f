#include "platform/common/host_core.h"

#include <algorithm>
#include <utility>

#include "platform/common/window_core.h"
#include "support/try.h"

namespace corvan::host {

HostCore::~HostCore() {
  tasks_.clear();
}

// ---- The loop ----

Result<void> HostCore::run(SetupHook setup) {
  if (state_ != LoopState::idle) return fail("the event loop is already running");
  exit_delivered_ = false;
  run_error_.reset();
  if (std::exchange(quit_requested_, false)) {
    // Told to end before the loop ran: it ends at once, as a quit inside it would have.
    state_ = LoopState::running;
    deliver_exit_and_stop();
    state_ = LoopState::idle;
    return {};
  }
  state_ = LoopState::running;
  setup_ = std::move(setup);
  setup_pending_ = true;
  wake_loop();
  in_loop_ = true;
  Result<void> looped = run_loop();
  in_loop_ = false;
  state_ = LoopState::idle;
  setup_pending_ = false;
  setup_ = {};
  if (run_error_) return std::unexpected(*std::exchange(run_error_, std::nullopt));
  return looped;
}

Result<void> HostCore::start_stepwise(SetupHook setup) {
  if (state_ != LoopState::idle) return fail("the event loop has already been started");
  if (std::exchange(quit_requested_, false)) {
    state_ = LoopState::running;
    deliver_exit_and_stop();
    return {};
  }
  exit_delivered_ = false;
  run_error_.reset();
  state_ = LoopState::running;
  setup_ = std::move(setup);
  setup_pending_ = true;
  run_setup();
  if (run_error_) return std::unexpected(*run_error_);
  return {};
}

void HostCore::run_setup() {
  if (!std::exchange(setup_pending_, false)) return;
  const SetupHook setup = std::exchange(setup_, {});
  if (!setup) return;
  if (auto ok = setup(*this); !ok) fail_run(ok.error());
}

std::size_t HostCore::run_pending() {
  if (state_ != LoopState::running) return 0;
  run_setup();
  std::size_t ran = 0;
  // Only the tasks queued now: those they post wait for the next wake, so the loop's own events are
  // never starved by a task that posts itself again.
  for (std::size_t budget = tasks_.size(); budget > 0 && state_ == LoopState::running; --budget) {
    std::optional<TaskQueue::Task> task = tasks_.take_one();
    if (!task) break;
    ++ran;
    if (*task) (*task)();
  }
  if (state_ == LoopState::running && tasks_.size() > 0) wake_loop();
  return ran;
}

void HostCore::quit() {
  switch (state_) {
    case LoopState::idle:
      quit_requested_ = true;
      return;
    case LoopState::running:
      deliver_exit_and_stop();
      return;
    case LoopState::exiting:
    case LoopState::stopped:
      return;
  }
}

void HostCore::deliver_exit_and_stop() {
  state_ = LoopState::exiting;
  const auto handlers = exit_handlers_;
  for (const auto& handler : handlers) handler();
  exit_delivered_ = true;
  destroy_all_windows();
  state_ = LoopState::stopped;
  if (in_loop_) stop_loop();
}

void HostCore::fail_run(Error error) {
  // No exit event; the windows made so far go away.
  run_error_ = std::move(error);
  state_ = LoopState::stopped;
  destroy_all_windows();
  if (in_loop_) stop_loop();
}

void HostCore::abandon(Error error) {
  if (state_ != LoopState::running) return;
  fail_run(std::move(error));
}

void HostCore::add_exit_handler(std::function<void()> handler) {
  if (handler) exit_handlers_.push_back(std::move(handler));
}

void HostCore::post(std::function<void()> task) {
  posting();
  if (tasks_.push(std::move(task))) wake_loop();
}

// ---- Windows ----

Result<Window*> HostCore::create_window(WindowOptions options) {
  if (options.label.empty()) return fail("a window needs a label");
  if (find_window(options.label) != nullptr)
    return fail("a window labelled " + options.label + " already exists");
  auto opened = TRY(open_window(std::move(options)));
  windows_.push_back(std::move(opened));
  WindowCore& window = *windows_.back();
  const auto handlers = window_created_handlers_;
  for (const auto& handler : handlers) handler(window);
  return &window;
}

Window* HostCore::find_window(std::string_view label) {
  const auto found = std::ranges::find_if(
      windows_, [&](const auto& window) { return !window->destroyed() && window->label() == label; });
  return found == windows_.end() ? nullptr : found->get();
}

void HostCore::add_window_created_handler(std::function<void(Window&)> handler) {
  if (handler) window_created_handlers_.push_back(std::move(handler));
}

void HostCore::window_destroyed(WindowCore& window) {
  const auto found =
      std::ranges::find_if(windows_, [&](const auto& owned) { return owned.get() == &window; });
  if (found == windows_.end()) return;
  std::unique_ptr<WindowCore> gone = std::move(*found);
  windows_.erase(found);
  retire(std::move(gone));
  if (state_ == LoopState::running && windows_.empty()) deliver_exit_and_stop();
}

void HostCore::destroy_all_windows() {
  // The registry is emptied first: a window that reports its end while going is no longer found.
  auto windows = std::exchange(windows_, {});
  for (auto& window : windows) window->destroy_now();
  for (auto& window : windows) retire(std::move(window));
}

void HostCore::retire(std::unique_ptr<WindowCore> window) {
  window.reset();
}

// ---- Commands and local content ----

void HostCore::set_access_check(AccessCheck check) {
  access_check_ = std::move(check);
}

void HostCore::register_command(std::string name, CommandHandler handler) {
  commands_[std::move(name)] = std::move(handler);
}

void HostCore::set_asset_provider(AssetProvider provider) {
  asset_provider_ = std::move(provider);
}

Result<nlohmann::json> HostCore::dispatch(const CommandCall& call, Webview& caller) const {
  return dispatch_command(commands_, access_check_, call, caller);
}

std::optional<Asset> HostCore::serve(std::string_view path) const {
  if (!asset_provider_) return std::nullopt;
  return asset_provider_(path);
}

// A custom scheme serves its pages under the host name "localhost"; a reserved host name is served over
// http, as WebView2 serves the names it maps.
std::string HostCore::local_content_url(std::string_view path) const {
  const LocalContentOrigin origin = local_content_origin();
  std::string url = origin.scheme.empty() ? "http://" + origin.host : origin.scheme + "://localhost";
  if (path.empty() || path.front() != '/') url.push_back('/');
  url.append(path);
  return url;
}

bool HostCore::is_local_content(std::string_view url) const {
  return url.starts_with(local_content_url("/"));
}

}  // namespace corvan::host
