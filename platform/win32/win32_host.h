// The Windows host: a Win32 message loop and top-level windows, each with at most one WebView2 webview
// (host_webview.h), the local content origin as the reserved host name of local_content_names.h,
// ShellExecuteExW for opening URLs and the known folders for per-user data. The lifecycle, the window
// registry and the commands are the host core's (host_core.h); this is the Win32 loop under it.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "platform/common/host_core.h"
#include "platform/win32/shell_opener.h"

namespace corvan::host::win32 {

class Win32Host final : public HostCore {
 public:
  // Made on the thread that becomes the main thread. Takes the hidden message-only window that wakes the
  // loop for posted tasks; com_initialised says whether this host must uninitialise COM at its end.
  Win32Host(HWND message_window, bool com_initialised);
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  Result<std::vector<Monitor>> monitors() const override;
  LocalContentOrigin local_content_origin() const override;
  SystemOpener& system_opener() override;
  Result<std::filesystem::path> local_data_folder() const override;
  Result<std::filesystem::path> cache_folder() const override;
  Result<std::filesystem::path> config_folder() const override;

  // The hidden window's message: run the setup hook and the posted tasks.
  void handle_wake();

 protected:
  Result<void> run_loop() override;
  void stop_loop() override;
  void wake_loop() override;
  Result<std::unique_ptr<WindowCore>> open_window(WindowOptions options) override;

 private:
  HWND message_window_;
  bool com_initialised_;
  bool stop_requested_ = false;
  ShellOpener opener_;
};

}  // namespace corvan::host::win32
