// A webview of the fake host. A test plays the page: it navigates (asking the navigation handler as
// the real engine does), reports loads, calls commands through the host's access check and handlers,
// and asks for new windows. Everything the code under test asks of the webview is recorded. Unlike a
// real webview, nothing loads by itself: load_first_url() plays the first navigation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace corvan::host::fake {

class FakeHost;
class FakeWindow;

class FakeWebview final : public Webview {
 public:
  FakeWebview(FakeHost& host, FakeWindow& window, WebviewOptions options);

  // ---- Webview ----
  const std::string& label() const override { return label_; }
  Window& window() override;
  Result<std::string> url() const override;
  void evaluate_script(std::string_view script) override;
  Result<void> set_background_color(Rgba color) override;

  // ---- Reading back ----
  const WebviewOptions& options() const { return options_; }
  const std::vector<std::string>& evaluated_scripts() const { return evaluated_scripts_; }
  const std::vector<Rgba>& background_calls() const { return background_calls_; }
  std::optional<Rgba> background() const { return background_; }
  // Every URL the navigation handler was asked about, in order.
  const std::vector<std::string>& navigations_asked() const { return navigations_asked_; }
  void clear_calls();

  // ---- Driving ----
  // A main-frame navigation: asks the navigation handler. When it allows, the URL becomes the current
  // document and the load is reported as started and finished. Returns the handler's verdict.
  bool navigate(std::string_view url);
  // The same, but the load stays open until finish_load().
  bool start_navigation(std::string_view url);
  void finish_load();
  // Navigates to the first URL the webview was created with.
  bool load_first_url() { return navigate(options_.url); }
  // A same-document change of the URL (history.pushState, a fragment): no handler, no load events.
  void set_url(std::string_view url) { url_ = std::string(url); }
  // The document's URL can no longer be read (e.g. the engine failed).
  void fail_url(std::optional<std::string> message) { url_failure_ = std::move(message); }
  void fail_background(std::optional<std::string> message) { background_failure_ = std::move(message); }
  // The main-frame document calls window.__CORVAN_INVOKE__(command, args): the host's access check
  // with this window's and webview's labels and the current URL, then the command's handler. The
  // result is what the page's promise would settle with.
  Result<nlohmann::json> invoke(std::string_view command, nlohmann::json args = nullptr);
  // The page asks for a new window (window.open): http, https, mailto and tel URLs go to on_new_window
  // (or the host's opener), others are dropped. Never opens a window.
  void request_new_window(std::string_view url);

 private:
  FakeHost& host_;
  FakeWindow& window_;
  WebviewOptions options_;
  std::string label_;
  std::optional<std::string> url_;
  std::optional<Rgba> background_;
  std::optional<std::string> url_failure_;
  std::optional<std::string> background_failure_;
  std::vector<std::string> evaluated_scripts_;
  std::vector<Rgba> background_calls_;
  std::vector<std::string> navigations_asked_;
  bool loading_ = false;
};

}  // namespace corvan::host::fake
