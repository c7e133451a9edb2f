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

#include "platform/common/host_core.h"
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

class FakeHost final : public HostCore {
 public:
  FakeHost();
  ~FakeHost() override;
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // ---- Host (the rest is the host core's) ----
  // run(): the setup hook, then posted tasks until the loop ends (quit or last window closed). When no
  // task arrives within idle_timeout() while the loop still runs, it fails: a real loop would wait
  // forever, a test should not.
  Result<std::vector<Monitor>> monitors() const override;
  LocalContentOrigin local_content_origin() const override { return local_origin_; }
  SystemOpener& system_opener() override;
  Result<std::filesystem::path> local_data_folder() const override;
  Result<std::filesystem::path> cache_folder() const override;
  Result<std::filesystem::path> config_folder() const override;

  // ---- Driving the loop ----
  // Runs the setup hook and leaves the loop running, for tests that drive every step themselves.
  Result<void> start(SetupHook setup);
  bool setup_ran() const { return setup_ran_; }
  // True once the exit event has been delivered.
  bool exited() const { return exit_delivered(); }
  // Runs the tasks queued now (tasks they post wait for the next call); returns how many ran. Before
  // the loop runs, or after it ended, the tasks run all the same: a test drives every step.
  std::size_t run_posted();
  // Runs tasks until none is queued; returns how many ran.
  std::size_t run_until_idle();
  // Waits up to `timeout` for a task (e.g. from another thread), then runs what is queued.
  std::size_t wait_and_run_posted(std::chrono::milliseconds timeout);
  std::size_t pending_posts() const { return pending_task_count(); }
  void set_idle_timeout(std::chrono::milliseconds timeout) { idle_timeout_ = timeout; }
  // Runs on the posting thread at every post, before the task is queued: lets a test act at the moment
  // the code under test posts (for example while it holds one of its locks). None by default.
  void set_post_observer(std::function<void()> observer) { post_observer_ = std::move(observer); }
  std::chrono::milliseconds idle_timeout() const { return idle_timeout_; }

  // ---- Windows ----
  FakeWindow* window(std::string_view label);
  // Every window created so far, open or destroyed, in creation order (destroyed ones stay readable).
  std::vector<FakeWindow*> all_windows() const { return created_; }
  // Makes the next create_window calls fail with the message; nullopt restores success.
  void fail_create_window(std::optional<std::string> message) { create_window_failure_ = std::move(message); }
  void set_monitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }
  void fail_monitors(std::optional<std::string> message) { monitors_failure_ = std::move(message); }

  // ---- Local content and folders ----
  void set_local_content_origin(LocalContentOrigin origin) { local_origin_ = std::move(origin); }
  FakeSystemOpener& opener() { return opener_; }
  void set_folders(std::filesystem::path local_data, std::filesystem::path cache,
                   std::filesystem::path config);

 protected:
  Result<void> run_loop() override;
  void stop_loop() override { stop_requested_ = true; }
  void wake_loop() override;
  void posting() override;
  Result<std::unique_ptr<WindowCore>> open_window(WindowOptions options) override;
  void retire(std::unique_ptr<WindowCore> window) override;

 private:
  SetupHook observed(SetupHook setup);

  bool setup_ran_ = false;
  bool stop_requested_ = false;
  std::chrono::milliseconds idle_timeout_{5000};
  std::function<void()> post_observer_;
  std::vector<FakeWindow*> created_;                  // creation order, open and destroyed
  std::vector<std::unique_ptr<WindowCore>> retired_;  // destroyed windows, kept readable
  std::optional<std::string> create_window_failure_;
  std::vector<Monitor> monitors_;
  std::optional<std::string> monitors_failure_;
  LocalContentOrigin local_origin_{.scheme = "corvan-app", .host = ""};
  FakeSystemOpener opener_;
  std::filesystem::path local_data_folder_{"/home/tester/.local/share"};
  std::filesystem::path cache_folder_{"/home/tester/.cache"};
  std::filesystem::path config_folder_{"/home/tester/.config"};
};

}  // namespace corvan::host::fake
