#include "single_instance/win32/forwarding_window.h"

#include <algorithm>
#include <utility>

#include "platform/system/win32/wide_text.h"
#include "single_instance/win32/window_owner.h"

namespace corvan::single_instance {
namespace {

// Posted by the window to itself: deliver the starts that wait for the callback.
constexpr UINT deliver_pending_message = WM_APP + 1;

// No-activate, layered (without layered attributes it has no pixels), tool window (no taskbar button)
// and transparent (clicks go through).
constexpr DWORD extended_styles = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;

std::wstring object_name(std::string_view identifier, std::wstring_view suffix) {
  return system::wide_of(identifier) + std::wstring(suffix);
}

}  // namespace

Result<std::unique_ptr<ForwardingWindow>> ForwardingWindow::create(std::string_view identifier) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  std::unique_ptr<ForwardingWindow> window(
      new ForwardingWindow(object_name(identifier, window_class_suffix)));

  // The class has the forwarding procedure and nothing else: no icon, cursor, background brush or menu.
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &ForwardingWindow::procedure;
  window_class.hInstance = module;
  window_class.lpszClassName = window->class_name_.c_str();
  // A class left registered by an earlier window of this process (same module, same procedure) serves.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("cannot register the instance window class: Windows error " + std::to_string(GetLastError()));

  const std::wstring window_name = object_name(identifier, window_name_suffix);
  const HWND handle = CreateWindowExW(extended_styles, window->class_name_.c_str(), window_name.c_str(), 0, 0,
                                      0, 0, 0, nullptr, nullptr, module, window.get());
  if (handle == nullptr) {
    const DWORD error = GetLastError();
    UnregisterClassW(window->class_name_.c_str(), module);
    return fail("cannot create the instance window: Windows error " + std::to_string(error));
  }
  window->window_ = handle;
  // Pop-up and visible, set after creation: it is never shown by ShowWindow, so it never activates.
  SetWindowLongPtrW(handle, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
  return window;
}

ForwardingWindow::~ForwardingWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
  UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
}

void ForwardingWindow::set_callback(ForwardingCallback callback) {
  callback_ = std::move(callback);
  if (!pending_.empty()) post_delivery();
}

LRESULT CALLBACK ForwardingWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<ForwardingWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
      return 0;
    }
    case WM_COPYDATA: {
      const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      // Records with another tag are answered without acting.
      if (self != nullptr && record != nullptr && record->dwData == forwarded_start_tag) {
        const std::string_view data =
            record->lpData == nullptr
                ? std::string_view{}
                : std::string_view(static_cast<const char*>(record->lpData), record->cbData);
        self->receive(decode_forwarded_start(data));
      }
      return 1;
    }
    case deliver_pending_message:
      if (self != nullptr) self->deliver_pending();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if (self != nullptr) self->window_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void ForwardingWindow::receive(ForwardedStart start) {
  // Handled now only when nothing waits before it, so starts reach the callback in the order they came.
  if (callback_ && pending_.empty()) {
    callback_(start.args, start.working_directory);
    return;
  }
  pending_.push_back(std::move(start));
  if (callback_) post_delivery();
}

void ForwardingWindow::post_delivery() {
  if (delivery_posted_ || window_ == nullptr) return;
  delivery_posted_ = PostMessageW(window_, deliver_pending_message, 0, 0) != 0;
}

void ForwardingWindow::deliver_pending() {
  delivery_posted_ = false;
  while (callback_ && !pending_.empty()) {
    const ForwardedStart start = std::move(pending_.front());
    pending_.pop_front();
    callback_(start.args, start.working_directory);
  }
}

HWND find_forwarding_window(std::string_view identifier) {
  const std::wstring class_name = object_name(identifier, window_class_suffix);
  const std::wstring window_name = object_name(identifier, window_name_suffix);
  // Windows of these names that another program made are passed over, wherever they lie in the order.
  for (HWND found = FindWindowExW(nullptr, nullptr, class_name.c_str(), window_name.c_str());
       found != nullptr; found = FindWindowExW(nullptr, found, class_name.c_str(), window_name.c_str())) {
    if (owned_by_this_program(found)) return found;
  }
  return nullptr;
}

std::optional<LRESULT> send_copy_data(HWND target, std::uintptr_t tag, std::string_view data,
                                      std::chrono::milliseconds limit) {
  COPYDATASTRUCT record{};
  record.dwData = static_cast<ULONG_PTR>(tag);
  record.cbData = static_cast<DWORD>(data.size());
  record.lpData = const_cast<char*>(data.data());
  const auto milliseconds = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 1, 0x7fffffff);
  DWORD_PTR result = 0;
  // SMTO_BLOCK: this thread handles nothing else while it waits. Without SMTO_ABORTIFHUNG, a running
  // instance that is busy loading (not yet in its message loop) is waited for, up to the limit.
  if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record), SMTO_BLOCK,
                          static_cast<UINT>(milliseconds), &result) == 0)
    return std::nullopt;
  return static_cast<LRESULT>(result);
}

}  // namespace corvan::single_instance
