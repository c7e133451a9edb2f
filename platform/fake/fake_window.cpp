#include "platform/fake/fake_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "platform/fake/fake_host.h"
#include "platform/fake/fake_webview.h"
#include "support/try.h"

namespace corvan::host::fake {

namespace {

std::uint32_t to_physical(std::uint32_t logical, double scale) {
  return static_cast<std::uint32_t>(std::lround(logical * scale));
}

}  // namespace

std::string_view to_string(WindowOperation operation) {
  static constexpr std::array<std::string_view, 22> names{"set_theme",
                                                          "set_background_color",
                                                          "set_overlay_icon",
                                                          "unminimize",
                                                          "show",
                                                          "hide",
                                                          "set_focus",
                                                          "inner_size",
                                                          "set_inner_size",
                                                          "outer_position",
                                                          "set_outer_position",
                                                          "scale_factor",
                                                          "is_maximized",
                                                          "maximize",
                                                          "unmaximize",
                                                          "is_minimized",
                                                          "minimize",
                                                          "is_fullscreen",
                                                          "set_fullscreen",
                                                          "is_decorated",
                                                          "set_decorated",
                                                          "is_visible"};
  return names.at(static_cast<std::size_t>(operation));
}

FakeWindow::FakeWindow(FakeHost& host, WindowOptions options)
    : WindowCore(host, options.label), host_(host), options_(std::move(options)) {
  state_.inner_size = {to_physical(options_.inner_size.width, state_.scale_factor),
                       to_physical(options_.inner_size.height, state_.scale_factor)};
  state_.theme = options_.theme;
  state_.background = options_.background;
  state_.visible = options_.visible;
  state_.focused = options_.visible && options_.focused;
}

FakeWindow::~FakeWindow() = default;

Result<void> FakeWindow::check(WindowOperation operation) const {
  if (auto ok = alive(); !ok) return ok;
  if (const auto failure = failures_.find(operation); failure != failures_.end())
    return corvan::fail(failure->second);
  return {};
}

Result<void> FakeWindow::record(WindowOperation operation) {
  calls_.push_back(operation);
  return check(operation);
}

Result<void> FakeWindow::set_theme(Theme theme) {
  theme_calls_.push_back(theme);
  if (auto ok = record(WindowOperation::set_theme); !ok) return ok;
  state_.theme = theme;
  return {};
}

Result<void> FakeWindow::set_background_color(Rgba color) {
  background_calls_.push_back(color);
  if (auto ok = record(WindowOperation::set_background_color); !ok) return ok;
  state_.background = color;
  return {};
}

Result<void> FakeWindow::set_overlay_icon(const std::optional<Image>& badge) {
  overlay_icon_calls_.push_back(badge);
  if (auto ok = record(WindowOperation::set_overlay_icon); !ok) return ok;
  state_.overlay_icon = badge;
  return {};
}

Result<void> FakeWindow::unminimize() {
  if (auto ok = record(WindowOperation::unminimize); !ok) return ok;
  state_.minimized = false;
  return {};
}

Result<void> FakeWindow::show() {
  if (auto ok = record(WindowOperation::show); !ok) return ok;
  state_.visible = true;
  return {};
}

Result<void> FakeWindow::hide() {
  if (auto ok = record(WindowOperation::hide); !ok) return ok;
  state_.visible = false;
  state_.focused = false;
  return {};
}

Result<void> FakeWindow::set_focus() {
  if (auto ok = record(WindowOperation::set_focus); !ok) return ok;
  for (FakeWindow* other : host_.all_windows()) other->state_.focused = false;
  state_.focused = true;
  return {};
}

Result<PhysicalSize> FakeWindow::inner_size() const {
  TRY(check(WindowOperation::inner_size));
  return state_.inner_size;
}

Result<void> FakeWindow::set_inner_size(PhysicalSize size) {
  if (auto ok = record(WindowOperation::set_inner_size); !ok) return ok;
  // Like a real window, never smaller than the minimum size.
  if (options_.min_inner_size) {
    size.width = std::max(size.width, to_physical(options_.min_inner_size->width, state_.scale_factor));
    size.height = std::max(size.height, to_physical(options_.min_inner_size->height, state_.scale_factor));
  }
  state_.inner_size = size;
  return {};
}

Result<PhysicalPosition> FakeWindow::outer_position() const {
  TRY(check(WindowOperation::outer_position));
  return state_.outer_position;
}

Result<void> FakeWindow::set_outer_position(PhysicalPosition position) {
  if (auto ok = record(WindowOperation::set_outer_position); !ok) return ok;
  state_.outer_position = position;
  return {};
}

Result<double> FakeWindow::scale_factor() const {
  TRY(check(WindowOperation::scale_factor));
  return state_.scale_factor;
}

Result<bool> FakeWindow::is_maximized() const {
  TRY(check(WindowOperation::is_maximized));
  return state_.maximized;
}

Result<void> FakeWindow::maximize() {
  if (auto ok = record(WindowOperation::maximize); !ok) return ok;
  state_.maximized = true;
  return {};
}

Result<void> FakeWindow::unmaximize() {
  if (auto ok = record(WindowOperation::unmaximize); !ok) return ok;
  state_.maximized = false;
  return {};
}

Result<bool> FakeWindow::is_minimized() const {
  TRY(check(WindowOperation::is_minimized));
  return state_.minimized;
}

Result<void> FakeWindow::minimize() {
  if (auto ok = record(WindowOperation::minimize); !ok) return ok;
  state_.minimized = true;
  state_.focused = false;
  return {};
}

Result<bool> FakeWindow::is_fullscreen() const {
  TRY(check(WindowOperation::is_fullscreen));
  return state_.fullscreen;
}

Result<void> FakeWindow::set_fullscreen(bool fullscreen) {
  if (auto ok = record(WindowOperation::set_fullscreen); !ok) return ok;
  state_.fullscreen = fullscreen;
  return {};
}

Result<bool> FakeWindow::is_decorated() const {
  TRY(check(WindowOperation::is_decorated));
  return state_.decorated;
}

Result<void> FakeWindow::set_decorated(bool decorated) {
  if (auto ok = record(WindowOperation::set_decorated); !ok) return ok;
  state_.decorated = decorated;
  return {};
}

Result<bool> FakeWindow::is_visible() const {
  TRY(check(WindowOperation::is_visible));
  return state_.visible;
}

void FakeWindow::close() {
  user_close();
}

Result<Webview*> FakeWindow::open_webview(WebviewOptions options) {
  if (create_webview_failure_) return corvan::fail(*create_webview_failure_);
  webview_ = std::make_unique<FakeWebview>(host_, *this, std::move(options));
  return webview_.get();
}

Webview* FakeWindow::current_webview() {
  return webview_.get();
}

void FakeWindow::clear_calls() {
  calls_.clear();
  theme_calls_.clear();
  background_calls_.clear();
  overlay_icon_calls_.clear();
  announced_badge_counts_.clear();
}

void FakeWindow::fail(WindowOperation operation, std::string message) {
  failures_[operation] = std::move(message);
}

void FakeWindow::succeed(WindowOperation operation) {
  failures_.erase(operation);
}

void FakeWindow::move_to(PhysicalPosition position) {
  state_.outer_position = position;
  report_moved(position);
}

void FakeWindow::resize_to(PhysicalSize size) {
  state_.inner_size = size;
  report_resized(size);
}

void FakeWindow::user_close() {
  if (destroyed()) return;
  report_close_requested();
  if (destroyed()) return;  // a handler ended the host, which destroyed every window
  state_.visible = false;
  state_.focused = false;
  report_destroyed();  // the host keeps this window readable
}

void FakeWindow::destroy_native() {
  state_.visible = false;
  state_.focused = false;
}

}  // namespace corvan::host::fake
