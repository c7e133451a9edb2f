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

namespace corvan::host::win32 {

namespace {

constexpr wchar_t message_window_class[] = L"CorvanHostMessages";
// Posted to the hidden window: run the tasks queued by Host::post; run the setup hook.
constexpr UINT run_posted_tasks = WM_APP + 1;
constexpr UINT run_setup_hook = WM_APP + 2;

LRESULT CALLBACK message_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_posted_tasks || message == run_setup_hook) {
    auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (host != nullptr) return host->handle_host_message(message);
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
  exiting_ = true;
  destroy_all_windows();
  SetWindowLongPtrW(message_window_, GWLP_USERDATA, 0);
  DestroyWindow(message_window_);
  tasks_.clear();
  if (com_initialised_) CoUninitialize();
}

LRESULT Win32Host::handle_host_message(UINT message) {
  if (message == run_setup_hook) {
    run_setup();
  } else if (!stopping_) {
    tasks_.run_queued();
  }
  return 0;
}

void Win32Host::post(std::function<void()> task) {
  // Only the task that finds the queue empty wakes the loop; the loop then takes every task queued.
  if (tasks_.push(std::move(task))) PostMessageW(message_window_, run_posted_tasks, 0, 0);
}

// ---- The loop ----

Result<void> Win32Host::run(SetupHook setup) {
  if (running_) return fail("the event loop is already running");
  running_ = true;
  stopping_ = false;
  setup_ = std::move(setup);
  setup_error_.reset();
  // The setup hook runs once the loop takes messages (after tasks posted before run, which wait for it).
  PostMessageW(message_window_, run_setup_hook, 0, 0);
  MSG message{};
  while (!stopping_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // WM_QUIT from elsewhere in the process ends the loop as quit() does.
      if (!stopping_) deliver_exit_and_stop();
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  running_ = false;
  stopping_ = false;
  setup_ = {};
  if (setup_error_) return std::unexpected(*std::exchange(setup_error_, std::nullopt));
  return {};
}

void Win32Host::run_setup() {
  if (!setup_) return;
  const SetupHook setup = std::exchange(setup_, {});
  if (auto ok = setup(*this); !ok) abandon(ok.error());
}

void Win32Host::abandon(Error error) {
  if (!running_ || setup_error_) return;
  // No exit event; the windows made so far go away.
  setup_error_ = std::move(error);
  exiting_ = true;
  destroy_all_windows();
  exiting_ = false;
  stopping_ = true;
  PostMessageW(message_window_, WM_NULL, 0, 0);
}

void Win32Host::quit() {
  if (!running_ || exiting_ || stopping_) return;
  deliver_exit_and_stop();
}

void Win32Host::deliver_exit_and_stop() {
  exiting_ = true;
  const auto handlers = exit_handlers_;
  for (const auto& handler : handlers) handler();
  destroy_all_windows();
  exiting_ = false;
  stopping_ = true;
  // Wakes the loop in case the stop was asked from inside a nested loop (a modal dialog's).
  PostMessageW(message_window_, WM_NULL, 0, 0);
}

void Win32Host::destroy_all_windows() {
  // Windows destroyed here are not found by window_destroyed, which therefore ends nothing.
  auto windows = std::move(windows_);
  windows_.clear();
  for (auto& window : windows) window->destroy();
}

void Win32Host::window_destroyed(Win32Window& window) {
  const auto found =
      std::ranges::find_if(windows_, [&](const auto& owned) { return owned.get() == &window; });
  if (found == windows_.end()) return;
  std::unique_ptr<Win32Window> gone = std::move(*found);
  windows_.erase(found);
  if (running_ && !exiting_ && !stopping_ && windows_.empty()) deliver_exit_and_stop();
}

void Win32Host::add_exit_handler(std::function<void()> handler) {
  if (handler) exit_handlers_.push_back(std::move(handler));
}

// ---- Windows ----

Result<Window*> Win32Host::create_window(WindowOptions options) {
  if (options.label.empty()) return fail("a window needs a label");
  if (find_window(options.label) != nullptr)
    return fail("a window labelled " + options.label + " already exists");
  auto window = Win32Window::create(*this, std::move(options));
  if (!window) return std::unexpected(window.error());
  windows_.push_back(std::move(*window));
  Win32Window& created = *windows_.back();
  const auto handlers = window_created_handlers_;
  for (const auto& handler : handlers) handler(created);
  return &created;
}

Window* Win32Host::find_window(std::string_view label) {
  const auto found =
      std::ranges::find_if(windows_, [&](const auto& window) { return window->label() == label; });
  return found == windows_.end() ? nullptr : found->get();
}

void Win32Host::add_window_created_handler(std::function<void(Window&)> handler) {
  if (handler) window_created_handlers_.push_back(std::move(handler));
}

Result<std::vector<Monitor>> Win32Host::monitors() const {
  return attached_monitors();
}

// ---- Commands and local content ----

void Win32Host::set_access_check(AccessCheck check) {
  access_check_ = std::move(check);
}

void Win32Host::register_command(std::string name, CommandHandler handler) {
  commands_[std::move(name)] = std::move(handler);
}

void Win32Host::set_asset_provider(AssetProvider provider) {
  asset_provider_ = std::move(provider);
}

LocalContentOrigin Win32Host::local_content_origin() const {
  return LocalContentOrigin{.scheme = "", .host = std::string(local_content_host_name)};
}

std::string Win32Host::local_content_url(std::string_view path) const {
  std::string url = std::string(local_content_scheme) + "://" + std::string(local_content_host_name);
  if (path.empty() || path.front() != '/') url.push_back('/');
  url.append(path);
  return url;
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
