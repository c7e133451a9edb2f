#include "platform/win32/win32_host.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <utility>

#include "platform/win32/error_text.h"
#include "platform/win32/host_window.h"
#include "platform/win32/known_folders.h"
#include "platform/win32/local_content_names.h"
#include "platform/win32/monitors.h"
#include "support/try.h"

namespace corvan::host::win32 {

namespace {

constexpr wchar_t message_window_class[] = L"CorvanHostMessages";
// Posted to the hidden window: run the setup hook and the tasks queued by Host::post.
constexpr UINT run_pending_work = WM_APP + 1;

LRESULT CALLBACK message_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_pending_work) {
    auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (host != nullptr) host->handle_wake();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

Result<HWND> create_message_window() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &message_window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = message_window_class;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail("cannot register the host's message window class: " + last_error_text(GetLastError()));
  }
  HWND window =
      CreateWindowExW(0, message_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window == nullptr)
    return fail("cannot create the host's message window: " + last_error_text(GetLastError()));
  return window;
}

}  // namespace

Win32Host::Win32Host(HWND message_window, bool com_initialised)
    : message_window_(message_window),
      com_initialised_(com_initialised),
      opener_([this](std::function<void()> task) { post(std::move(task)); }) {
  SetWindowLongPtrW(message_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Host::~Win32Host() {
  destroy_all_windows();
  SetWindowLongPtrW(message_window_, GWLP_USERDATA, 0);
  DestroyWindow(message_window_);
  if (com_initialised_) CoUninitialize();
}

void Win32Host::handle_wake() {
  run_pending();
}

// Only the post that finds the queue empty wakes the loop (host_core.h); the loop then takes them all.
void Win32Host::wake_loop() {
  PostMessageW(message_window_, run_pending_work, 0, 0);
}

Result<void> Win32Host::run_loop() {
  stop_requested_ = false;
  MSG message{};
  while (!stop_requested_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) return fail("the message loop failed: " + last_error_text(GetLastError()));
    if (got == 0) {
      // WM_QUIT from elsewhere in the process ends the loop as quit() does.
      quit();
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return {};
}

void Win32Host::stop_loop() {
  stop_requested_ = true;
  // Wakes the loop in case the stop was asked from inside a nested loop (a modal dialog's).
  PostMessageW(message_window_, WM_NULL, 0, 0);
}

Result<std::unique_ptr<WindowCore>> Win32Host::open_window(WindowOptions options) {
  auto window = TRY(Win32Window::create(*this, std::move(options)));
  return std::unique_ptr<WindowCore>(std::move(window));
}

Result<std::vector<Monitor>> Win32Host::monitors() const {
  return attached_monitors();
}

// ---- Local content, opener and folders ----

LocalContentOrigin Win32Host::local_content_origin() const {
  return LocalContentOrigin{.scheme = "", .host = std::string(local_content_host_name)};
}

SystemOpener& Win32Host::system_opener() {
  return opener_;
}

Result<std::filesystem::path> Win32Host::local_data_folder() const {
  return known_folder(FOLDERID_LocalAppData);
}

// Windows has no per-user folder for caches of their own: programs keep them in the local (never
// roaming) application data, which is also where the WebView2 runtime keeps its cache.
Result<std::filesystem::path> Win32Host::cache_folder() const {
  return known_folder(FOLDERID_LocalAppData);
}

Result<std::filesystem::path> Win32Host::config_folder() const {
  return known_folder(FOLDERID_RoamingAppData);
}

}  // namespace corvan::host::win32

namespace corvan::host {

Result<std::unique_ptr<Host>> create_host() {
  // The program sets per-monitor (v2) DPI awareness as the first thing its entry point does (the
  // manifest does not declare it); a program that has not (a test) gets it here, so that every size and
  // position the host reads or sets is in physical pixels. Once set, this call changes nothing.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The taskbar list, the shell's URL hand-off and WebView2 want an apartment-threaded main thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  auto message_window = win32::create_message_window();
  if (!message_window) {
    if (SUCCEEDED(com)) CoUninitialize();
    return std::unexpected(message_window.error());
  }
  return std::make_unique<win32::Win32Host>(*message_window, SUCCEEDED(com));
}

}  // namespace corvan::host
