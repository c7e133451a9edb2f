// A window of the fake host: keeps its state in memory, records every change asked of it, and lets a
// test inject failures and raise window events.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/window_core.h"
#include "platform/host.h"

namespace corvan::host::fake {

class FakeHost;
class FakeWebview;

enum class WindowOperation {
  set_theme,
  set_background_color,
  set_overlay_icon,
  unminimize,
  show,
  hide,
  set_focus,
  inner_size,
  set_inner_size,
  outer_position,
  set_outer_position,
  scale_factor,
  is_maximized,
  maximize,
  unmaximize,
  is_minimized,
  minimize,
  is_fullscreen,
  set_fullscreen,
  is_decorated,
  set_decorated,
  is_visible,
};

std::string_view to_string(WindowOperation operation);

// What the window reports; a test may change it at any time (e.g. to model the user maximising).
struct WindowState {
  PhysicalSize inner_size{};
  PhysicalPosition outer_position{};
  double scale_factor = 1.0;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool visible = true;
  bool focused = false;
  Theme theme = Theme::light;
  Rgba background{};
  std::optional<Image> overlay_icon{};
};

class FakeWindow final : public WindowCore {
 public:
  FakeWindow(FakeHost& host, WindowOptions options);
  ~FakeWindow() override;

  // ---- Window (label, handlers and the webview slot are the window core's) ----
  Result<void> set_theme(Theme theme) override;
  Result<void> set_background_color(Rgba color) override;
  Result<void> set_overlay_icon(const std::optional<Image>& badge) override;
  void announce_badge_count(std::uint64_t count) override { announced_badge_counts_.push_back(count); }
  Result<void> unminimize() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<PhysicalSize> inner_size() const override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<PhysicalPosition> outer_position() const override;
  Result<void> set_outer_position(PhysicalPosition position) override;
  Result<double> scale_factor() const override;
  Result<bool> is_maximized() const override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<bool> is_minimized() const override;
  Result<void> minimize() override;
  Result<bool> is_fullscreen() const override;
  Result<void> set_fullscreen(bool fullscreen) override;
  Result<bool> is_decorated() const override;
  Result<void> set_decorated(bool decorated) override;
  Result<bool> is_visible() const override;
  void close() override;

  // ---- Reading back ----
  const WindowOptions& options() const { return options_; }
  WindowState& state() { return state_; }
  const WindowState& state() const { return state_; }
  // Every operation that changes something, in call order (queries are not recorded). A failed call
  // is recorded too: the code under test did ask.
  const std::vector<WindowOperation>& calls() const { return calls_; }
  // The values the appearance operations were called with, in order (failed calls included).
  const std::vector<Theme>& theme_calls() const { return theme_calls_; }
  const std::vector<Rgba>& background_calls() const { return background_calls_; }
  const std::vector<std::optional<Image>>& overlay_icon_calls() const { return overlay_icon_calls_; }
  const std::vector<std::uint64_t>& announced_badge_counts() const { return announced_badge_counts_; }
  void clear_calls();
  FakeWebview* fake_webview() { return webview_.get(); }

  // ---- Driving ----
  // Every later call of the operation fails with the message, until succeed() is called for it.
  void fail(WindowOperation operation, std::string message);
  void succeed(WindowOperation operation);
  // Makes create_webview fail with the message (nullopt: succeed).
  void fail_create_webview(std::optional<std::string> message) {
    create_webview_failure_ = std::move(message);
  }
  // Delivers an event to the handlers as it is (no de-duplication).
  using WindowCore::emit;
  // The user moved or resized the window: the state changes, then the event is delivered when the
  // value is new, as every host reports it.
  void move_to(PhysicalPosition position);
  void resize_to(PhysicalSize size);
  // The user pressed the close button: close requested, then the window is destroyed (the exit event
  // follows when it was the last one).
  void user_close();

 protected:
  Result<Webview*> open_webview(WebviewOptions options) override;
  Webview* current_webview() override;
  void destroy_native() override;

 private:
  Result<void> check(WindowOperation operation) const;
  Result<void> record(WindowOperation operation);
  FakeHost& host_;
  WindowOptions options_;
  WindowState state_;
  std::vector<WindowOperation> calls_;
  std::vector<Theme> theme_calls_;
  std::vector<Rgba> background_calls_;
  std::vector<std::optional<Image>> overlay_icon_calls_;
  std::vector<std::uint64_t> announced_badge_counts_;
  std::map<WindowOperation, std::string> failures_;
  std::optional<std::string> create_webview_failure_;
  std::unique_ptr<FakeWebview> webview_;
};

}  // namespace corvan::host::fake
