#include "platform/fake/fake_webview.h"

#include <utility>

#include "platform/common/command_dispatch.h"
#include "platform/common/new_window_scheme.h"
#include "platform/fake/fake_host.h"
#include "platform/fake/fake_window.h"

namespace corvan::host::fake {

FakeWebview::FakeWebview(FakeHost& host, FakeWindow& window, WebviewOptions options)
    : host_(host),
      window_(window),
      options_(std::move(options)),
      label_(options_.label.empty() ? window.label() : options_.label),
      background_(options_.background) {}

Window& FakeWebview::window() {
  return window_;
}

Result<std::string> FakeWebview::url() const {
  if (url_failure_) return fail(*url_failure_);
  if (!url_) return fail("no document has been loaded");
  return *url_;
}

void FakeWebview::evaluate_script(std::string_view script) {
  evaluated_scripts_.emplace_back(script);
}

Result<void> FakeWebview::set_background_color(Rgba color) {
  background_calls_.push_back(color);
  if (background_failure_) return fail(*background_failure_);
  background_ = color;
  return {};
}

void FakeWebview::clear_calls() {
  evaluated_scripts_.clear();
  background_calls_.clear();
  navigations_asked_.clear();
}

bool FakeWebview::start_navigation(std::string_view url) {
  navigations_asked_.emplace_back(url);
  if (options_.allows_navigation && !options_.allows_navigation(url)) {
    if (options_.on_refused_navigation) options_.on_refused_navigation(url);
    return false;
  }
  if (loading_) finish_load();  // a new navigation ends the load in progress
  url_ = std::string(url);
  loading_ = true;
  if (options_.on_page_load) options_.on_page_load(PageLoadPhase::started);
  return true;
}

void FakeWebview::finish_load() {
  if (!loading_) return;
  loading_ = false;
  if (options_.on_page_load) options_.on_page_load(PageLoadPhase::finished);
}

bool FakeWebview::navigate(std::string_view url) {
  if (!start_navigation(url)) return false;
  finish_load();
  return true;
}

Result<nlohmann::json> FakeWebview::invoke(std::string_view command, nlohmann::json args) {
  if (!url_) return fail("Command " + std::string(command) + " refused: no document is shown");
  CommandCall call{.command = std::string(command),
                   .args = std::move(args),
                   .window_label = window_.label(),
                   .webview_label = label_,
                   .page_url = *url_};
  return dispatch_command(host_.commands(), host_.access_check(), call, *this);
}

void FakeWebview::request_new_window(std::string_view url) {
  if (!is_new_window_scheme(url)) return;
  if (options_.on_new_window) {
    options_.on_new_window(url);
  } else {
    host_.system_opener().open_url(url);
  }
}

}  // namespace corvan::host::fake
