// The Windows channel between instances: the first instance's hidden message window, which receives
// each forwarded start as a WM_COPYDATA message, and the second start's side that finds it and sends.
//
// The window is a top-level window of the thread that creates it (the main thread), so its messages are
// handled by whatever message loop runs there; it has no pixels (layered, never given any), never takes
// the focus (no-activate) and has no taskbar button (tool window).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "single_instance/forwarded_start.h"
#include "single_instance/single_instance.h"
#include "support/error.h"

namespace corvan::single_instance {

// Suffixes that, after the identifier, name the objects in the session's namespace.
inline constexpr std::wstring_view mutex_suffix = L"-sim";
inline constexpr std::wstring_view window_class_suffix = L"-sic";
inline constexpr std::wstring_view window_name_suffix = L"-siw";

class ForwardingWindow {
 public:
  // Registers the window class "<identifier>-sic" and creates the window "<identifier>-siw" on the
  // calling thread.
  static Result<std::unique_ptr<ForwardingWindow>> create(std::string_view identifier);
  // Destroys the window and unregisters its class; starts not yet delivered are dropped. On the
  // thread that created it.
  ~ForwardingWindow();
  ForwardingWindow(const ForwardingWindow&) = delete;
  ForwardingWindow& operator=(const ForwardingWindow&) = delete;

  // From now on each forwarded start runs `callback` while its message is handled. Starts that arrived
  // before are delivered first, from the message loop (a message posted to this window), in the order
  // they came. On the window's thread.
  void set_callback(ForwardingCallback callback);
  bool has_callback() const { return static_cast<bool>(callback_); }
  HWND handle() const { return window_; }

 private:
  explicit ForwardingWindow(std::wstring class_name) : class_name_(std::move(class_name)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void receive(ForwardedStart start);
  void post_delivery();
  void deliver_pending();

  std::wstring class_name_;
  HWND window_ = nullptr;
  ForwardingCallback callback_;
  // Starts that came before the callback, or while earlier ones still wait for delivery.
  std::deque<ForwardedStart> pending_;
  bool delivery_posted_ = false;
};

// The running instance's message window for the identifier: the first window of its class and name
// that a copy of this program, run by this user at no lower integrity, owns (window_owner.h); none when
// there is none.
HWND find_forwarding_window(std::string_view identifier);

// Sends a WM_COPYDATA record (no sender window) to `target` and waits until it has been handled or
// `limit` has passed. The window procedure's result; none when it was not handled in time or the
// window went away.
std::optional<LRESULT> send_copy_data(HWND target, std::uintptr_t tag, std::string_view data,
                                      std::chrono::milliseconds limit);

}  // namespace corvan::single_instance
