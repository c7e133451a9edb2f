// The part of a Window every engine shares: the label, the event handlers and their fan-out, the
// de-duplication of move and resize reports, the webview slot and the window's liveness. A host's
// window derives from WindowCore, reports what its native window does (report_moved, report_resized,
// report_close_requested, report_destroyed) and implements the engine's operations.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace corvan::host {

class HostCore;

class WindowCore : public Window {
 public:
  ~WindowCore() override = default;
  WindowCore(const WindowCore&) = delete;
  WindowCore& operator=(const WindowCore&) = delete;

  const std::string& label() const final { return label_; }
  void add_event_handler(WindowEventHandler handler) final;
  Result<Webview*> create_webview(WebviewOptions options) final;
  Webview* webview() final { return current_webview(); }

  // True once the native window is gone: every operation then fails.
  bool destroyed() const { return destroyed_; }
  // Destroys the native window now, without a close request or other events (the host's exit). It
  // must not report the end to the host, which has already forgotten the window.
  void destroy_now();

 protected:
  WindowCore(HostCore& host, std::string label);

  HostCore& core_host() const { return host_; }
  // Fails with "window <label> has been destroyed" once it is.
  Result<void> alive() const;

  // ---- What the engine reports ----
  // The frame moved or the client area changed size: handlers hear of it once per new value.
  void report_moved(PhysicalPosition position);
  void report_resized(PhysicalSize size);
  // The user (or close()) asked the window to close: handlers hear of it, never vetoed.
  void report_close_requested();
  // The native window is going: no more events from here on.
  void report_destroying() { destroying_ = true; }
  // The native window is gone. The host forgets the window and may delete it: nothing of this object
  // may be used after the call.
  void report_destroyed();
  // Delivers the event to the handlers present when it arrived (a handler may add handlers).
  void emit(const WindowEvent& event);

  // ---- Engine hooks ----
  virtual Result<Webview*> open_webview(WebviewOptions options) = 0;
  virtual Webview* current_webview() = 0;
  // Tear down the native window without events (destroy_now()).
  virtual void destroy_native() = 0;

 private:
  HostCore& host_;
  std::string label_;
  std::vector<WindowEventHandler> handlers_;
  std::optional<PhysicalPosition> last_position_;
  std::optional<PhysicalSize> last_size_;
  bool destroying_ = false;
  bool destroyed_ = false;
};

}  // namespace corvan::host
