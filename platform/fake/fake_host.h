// An in-memory host for tests. Nothing is shown and nothing runs by itself: a test drives the loop,
// the windows, the webviews and the pages through the methods below and reads back what the code under
// test asked of the host.
//
//   FakeHost host;
//   ASSERT_TRUE(host.start([](Host& h) { return create_main_window(h); }));  // runs the setup hook
//   FakeWindow& main = *host.window("main");
//   main.fake_webview()->navigate("https://app.example/home");              // asks allows_navigation
//   auto reply = main.fake_webview()->invoke("host_message", {{"kind", "ready"}, {"payload", {}}});
//   host.run_posted();                                                        // tasks from Host::post
//   main.user_close();                                                        // close -> exit event
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/command_dispatch.h"
#include "platform/common/task_queue.h"
#include "platform/fake/fake_webview.h"
#include "platform/fake/fake_window.h"
#include "platform/host.h"

namespace corvan::host::fake {

// Records every URL handed to the system; safe to use from any thread.
class FakeSystemOpener final : public SystemOpener {
 public:
  void open_url(std::string_view url) override;
  std::vector<std::string> opened() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

class FakeHost final : public Host {
 public:
  FakeHost();
  ~FakeHost() override;
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // ---- Host ----
  // Runs the setup hook, then runs posted tasks until the loop ends (quit or last window closed).
  // When no task arrives within idle_timeout() while the loop still runs, it fails: a real loop would
  // wait forever, a test should not.
  Result<void> run(SetupHook setup) override;
  void quit() override;
  void add_exit_handler(std::function<void()> handler) override;
  void post(std::function<void()> task) override;
  Result<Window*> create_window(WindowOptions options) override;
  Window* find_window(std::string_view label) override;
  void add_window_created_handler(std::function<void(Window&)> handler) override;
  Result<std::vector<Monitor>> monitors() const override;
  void set_access_check(AccessCheck check) override;
  void register_command(std::string name, CommandHandler handler) override;
  void set_asset_provider(AssetProvider provider) override;
  LocalContentOrigin local_content_origin() const override;
  std::string local_content_url(std::string_view path) const override;
  SystemOpener& system_opener() override;
  Result<std::filesystem::path> local_data_folder() const override;
  Result<std::filesystem::path> cache_folder() const override;
  Result<std::filesystem::path> config_folder() const override;

  // ---- Driving the loop ----
  // Runs the setup hook and leaves the loop running, for tests that drive every step themselves.
  Result<void> start(SetupHook setup);
  bool running() const { return running_; }
  bool setup_ran() const { return setup_ran_; }
  // True once the exit event has been delivered.
  bool exited() const { return exited_; }
  // Runs the tasks queued now (tasks they post wait for the next call); returns how many ran.
  std::size_t run_posted();
  // Runs tasks until none is queued; returns how many ran.
  std::size_t run_until_idle();
  // Waits up to `timeout` for a task (e.g. from another thread), then runs what is queued.
  std::size_t wait_and_run_posted(std::chrono::milliseconds timeout);
  std::size_t pending_posts() const { return tasks_.size(); }
  void set_idle_timeout(std::chrono::milliseconds timeout) { idle_timeout_ = timeout; }
  // Runs on the posting thread at every post, before the task is queued: lets a test act at the moment
  // the code under test posts (for example while it holds one of its locks). None by default.
  void set_post_observer(std::function<void()> observer) { post_observer_ = std::move(observer); }
  std::chrono::milliseconds idle_timeout() const { return idle_timeout_; }

  // ---- Windows ----
  FakeWindow* window(std::string_view label);
  // Every window created so far, open or destroyed, in creation order (destroyed ones stay readable).
  std::vector<FakeWindow*> all_windows() const;
  // Makes the next create_window calls fail with the message; nullopt restores success.
  void fail_create_window(std::optional<std::string> message) { create_window_failure_ = std::move(message); }
  void set_monitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }
  void fail_monitors(std::optional<std::string> message) { monitors_failure_ = std::move(message); }

  // ---- Commands and local content ----
  const AccessCheck& access_check() const { return access_check_; }
  const CommandRegistry& commands() const { return commands_; }
  // What the local content origin answers for a path.
  std::optional<Asset> serve(std::string_view path) const;
  void set_local_content_origin(LocalContentOrigin origin) { local_origin_ = std::move(origin); }
  FakeSystemOpener& opener() { return opener_; }
  void set_folders(std::filesystem::path local_data, std::filesystem::path cache,
                   std::filesystem::path config);

  // Used by FakeWindow: a window has been destroyed.
  void window_destroyed(FakeWindow& window);

 private:
  void deliver_exit();

  bool running_ = false;
  bool setup_ran_ = false;
  bool exited_ = false;
  bool exiting_ = false;
  std::chrono::milliseconds idle_timeout_{5000};
  TaskQueue tasks_;
  std::function<void()> post_observer_;
  std::vector<std::unique_ptr<FakeWindow>> windows_;  // creation order; destroyed ones are kept
  std::vector<std::function<void()>> exit_handlers_;
  std::vector<std::function<void(Window&)>> window_created_handlers_;
  std::optional<std::string> create_window_failure_;
  std::vector<Monitor> monitors_;
  std::optional<std::string> monitors_failure_;
  AccessCheck access_check_;
  CommandRegistry commands_;
  AssetProvider asset_provider_;
  LocalContentOrigin local_origin_{.scheme = "corvan-app", .host = ""};
  FakeSystemOpener opener_;
  std::filesystem::path local_data_folder_{"/home/tester/.local/share"};
  std::filesystem::path cache_folder_{"/home/tester/.cache"};
  std::filesystem::path config_folder_{"/home/tester/.config"};
};

}  // namespace corvan::host::fake
