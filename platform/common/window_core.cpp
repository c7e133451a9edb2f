#include "platform/common/window_core.h"

#include <utility>

#include "platform/common/host_core.h"
#include "support/try.h"

namespace corvan::host {

WindowCore::WindowCore(HostCore& host, std::string label) : host_(host), label_(std::move(label)) {}

Result<void> WindowCore::alive() const {
  if (destroyed_) return fail("window " + label_ + " has been destroyed");
  return {};
}

void WindowCore::add_event_handler(WindowEventHandler handler) {
  if (handler) handlers_.push_back(std::move(handler));
}

Result<Webview*> WindowCore::create_webview(WebviewOptions options) {
  TRY(alive());
  if (current_webview() != nullptr) return fail("window " + label_ + " already has a webview");
  return open_webview(std::move(options));
}

void WindowCore::emit(const WindowEvent& event) {
  if (destroying_ || destroyed_) return;
  const std::vector<WindowEventHandler> handlers = handlers_;
  for (const WindowEventHandler& handler : handlers) handler(*this, event);
}

void WindowCore::report_moved(PhysicalPosition position) {
  if (destroying_ || destroyed_ || position == last_position_) return;
  last_position_ = position;
  emit(WindowMoved{position});
}

void WindowCore::report_resized(PhysicalSize size) {
  if (destroying_ || destroyed_ || size == last_size_) return;
  last_size_ = size;
  emit(WindowResized{size});
}

void WindowCore::report_close_requested() {
  emit(WindowCloseRequested{});
}

void WindowCore::report_destroyed() {
  if (destroyed_) return;
  destroying_ = true;
  destroyed_ = true;
  host_.window_destroyed(*this);  // may delete this window: nothing may follow
}

void WindowCore::destroy_now() {
  if (destroyed_) return;
  destroying_ = true;
  destroy_native();
  destroyed_ = true;
}

}  // namespace corvan::host
