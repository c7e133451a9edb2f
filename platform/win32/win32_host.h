// The Windows host: a Win32 message loop and top-level windows, the local content origin as the
// reserved host name of local_content_names.h, ShellExecuteExW for opening URLs and the known folders
// for per-user data. The webview is WebView2's; until it is built in, creating one reports the runtime
// as missing (after showing the runtime-missing message).
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/command_dispatch.h"
#include "platform/common/task_queue.h"
#include "platform/host.h"
#include "platform/win32/shell_opener.h"

namespace corvan::host::win32 {

class Win32Window;

class Win32Host final : public Host {
 public:
  // Made on the thread that becomes the main thread. Takes the hidden message-only window that wakes the
  // loop for posted tasks; com_initialised says whether this host must uninitialise COM at its end.
  Win32Host(HWND message_window, bool com_initialised);
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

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

  // ---- Used by the windows and, later, the webviews ----
  const AccessCheck& access_check() const { return access_check_; }
  const CommandRegistry& commands() const { return commands_; }
  const AssetProvider& asset_provider() const { return asset_provider_; }
  // A window's Win32 window has been destroyed: forget it, and end the loop when it was the last one.
  void window_destroyed(Win32Window& window);
  // The hidden window's messages: posted tasks and the start of the loop.
  LRESULT handle_host_message(UINT message);

 private:
  void run_setup();
  void deliver_exit_and_stop();
  void destroy_all_windows();

  HWND message_window_;
  bool com_initialised_;
  TaskQueue tasks_;
  bool running_ = false;
  bool stopping_ = false;
  bool exiting_ = false;
  SetupHook setup_;
  std::optional<Error> setup_error_;
  std::vector<std::unique_ptr<Win32Window>> windows_;
  std::vector<std::function<void()>> exit_handlers_;
  std::vector<std::function<void(Window&)>> window_created_handlers_;
  AccessCheck access_check_;
  CommandRegistry commands_;
  AssetProvider asset_provider_;
  ShellOpener opener_;
};

}  // namespace corvan::host::win32
