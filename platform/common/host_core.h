// The part of a Host every engine shares: the window registry, the exit and window-created handlers,
// page commands, the local content URLs and the one quit/exit state machine. A host (gtk, win32, fake)
// derives from HostCore and implements only the engine-facing hooks below: its loop, how the loop is
// woken for posted tasks, and how a window is made.
//
// The loop's states, the same on every host:
//
//   idle ──run()──> running ──quit() / last window destroyed──> exiting ──> stopped ──(loop returns)──> idle
//                      └──── setup hook fails / abandon() ───────────────> stopped (no exit event)
//
// quit() while idle is remembered: the next run() ends at once, delivering the exit event without
// running the setup hook. A program told to end before its loop started must not start showing windows
// and then wait forever; and a quit is no failure, so that run() succeeds. quit() while exiting or
// stopped changes nothing.
//
// Main thread only, except post().
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/command_dispatch.h"
#include "platform/common/task_queue.h"
#include "platform/host.h"

namespace corvan::host {

class WindowCore;

class HostCore : public Host {
 public:
  ~HostCore() override;
  HostCore(const HostCore&) = delete;
  HostCore& operator=(const HostCore&) = delete;

  Result<void> run(SetupHook setup) final;
  void quit() final;
  void add_exit_handler(std::function<void()> handler) final;
  void post(std::function<void()> task) final;
  Result<Window*> create_window(WindowOptions options) final;
  Window* find_window(std::string_view label) final;
  void add_window_created_handler(std::function<void(Window&)> handler) final;
  void set_access_check(AccessCheck check) final;
  void register_command(std::string name, CommandHandler handler) final;
  void set_asset_provider(AssetProvider provider) final;
  std::string local_content_url(std::string_view path) const final;

  // ---- For the host's windows and webviews ----
  // Runs a page's command: the access check, then the handler (command_dispatch.h).
  Result<nlohmann::json> dispatch(const CommandCall& call, Webview& caller) const;
  // What the local content origin answers for a path; none for "not found".
  std::optional<Asset> serve(std::string_view path) const;
  const AccessCheck& access_check() const { return access_check_; }
  const CommandRegistry& commands() const { return commands_; }
  // True when the URL is on the local content origin (the shell's own pages).
  bool is_local_content(std::string_view url) const;
  // A window's native window is gone: it leaves the registry (and is deleted: nothing of it may be used
  // after this call), and when it was the last one of a running loop, the exit event follows and the
  // loop ends.
  void window_destroyed(WindowCore& window);
  // Ends a running loop at once with the error and without the exit event, as a failing setup hook
  // does: for a failure that comes from the loop after the setup hook returned.
  void abandon(Error error);
  // The loop runs and has not begun to end.
  bool running() const { return state_ == LoopState::running; }

 protected:
  HostCore() = default;

  // ---- Engine hooks ----
  // Runs the engine's loop on this thread until stop_loop(); the loop calls run_pending() after each
  // wake_loop(). Returns an error only when the loop itself failed.
  virtual Result<void> run_loop() = 0;
  // Makes run_loop() return once the current callback has returned.
  virtual void stop_loop() = 0;
  // Safe from any thread: the loop calls run_pending() soon.
  virtual void wake_loop() = 0;
  // Called on the posting thread by post(), before the task is queued.
  virtual void posting() {}
  // Makes the native window (the label is free and not empty).
  virtual Result<std::unique_ptr<WindowCore>> open_window(WindowOptions options) = 0;
  // A window that left the registry; deleted unless a host keeps it (the fake keeps them readable).
  virtual void retire(std::unique_ptr<WindowCore> window);

  // ---- For the engine ----
  // From the loop: the setup hook if this run has not run it yet, then the tasks queued now, oldest
  // first, while the loop keeps running (a task that quits leaves the rest queued, never run).
  // Returns how many tasks ran.
  std::size_t run_pending();
  // Runs the tasks queued now whatever the loop's state: for a host whose tests drive every step.
  std::size_t run_queued_tasks() { return tasks_.run_queued(); }
  std::size_t pending_task_count() const { return tasks_.size(); }
  // Starts a run whose loop the engine drives itself in steps (the fake host): the state becomes
  // running and the setup hook runs at once; its error is returned, and the run is then over.
  Result<void> start_stepwise(SetupHook setup);
  bool wait_for_task(std::chrono::milliseconds timeout) { return tasks_.wait_for_task(timeout); }
  // Destroys every window, without events; a host calls it from its destructor.
  void destroy_all_windows();
  bool exit_delivered() const { return exit_delivered_; }

 private:
  enum class LoopState { idle, running, exiting, stopped };

  void deliver_exit_and_stop();
  void fail_run(Error error);
  void run_setup();

  LoopState state_ = LoopState::idle;
  bool quit_requested_ = false;
  bool setup_pending_ = false;
  bool exit_delivered_ = false;
  bool in_loop_ = false;  // run_loop() is running
  SetupHook setup_;
  std::optional<Error> run_error_;
  TaskQueue tasks_;
  std::vector<std::unique_ptr<WindowCore>> windows_;
  std::vector<std::function<void()>> exit_handlers_;
  std::vector<std::function<void(Window&)>> window_created_handlers_;
  AccessCheck access_check_;
  CommandRegistry commands_;
  AssetProvider asset_provider_;
};

}  // namespace corvan::host
