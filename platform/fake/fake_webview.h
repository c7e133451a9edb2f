// A webview of the fake host. A test plays the engine: it starts navigations (judged by the policy as
// the real engine's are), commits documents, ends loads, loses the page's process, calls commands and
// asks for new windows; the webview policy of the host core (webview_core.h) does the rest, as on every
// host. Everything the code under test asks of the webview is recorded. Unlike a real webview, nothing
// loads by itself: load_first_url() plays the first navigation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/webview_core.h"
#include "platform/host.h"

namespace corvan::host::fake {

class FakeHost;
class FakeWindow;

class FakeWebview final : public WebviewCore {
 public:
  FakeWebview(FakeHost& host, FakeWindow& window, WebviewOptions options);

  // ---- Webview (label and window are the webview core's) ----
  Result<std::string> url() const override;
  void evaluate_script(std::string_view script) override;
  Result<void> set_background_color(Rgba color) override;

  // ---- Reading back ----
  const WebviewOptions& options() const { return WebviewCore::options(); }
  const std::vector<std::string>& evaluated_scripts() const { return evaluated_scripts_; }
  const std::vector<Rgba>& background_calls() const { return background_calls_; }
  std::optional<Rgba> background() const { return background_; }
  // Every URL the navigation handler was asked about, in order.
  const std::vector<std::string>& navigations_asked() const { return navigations_asked_; }
  // What the policy asked of the engine, in order: "load <url>", "reload", "start over <url>".
  const std::vector<std::string>& engine_requests() const { return engine_requests_; }
  void clear_calls();

  // ---- Driving ----
  // A main-frame navigation: asks the navigation handler. When it allows, the URL becomes the current
  // document and the load is reported as started and finished. Returns the handler's verdict.
  bool navigate(std::string_view url);
  // A navigation that starts and stays open: judged, then its load starts (the document shown stays
  // until commit() or finish_load()).
  bool start_navigation(std::string_view url);
  // The open navigation is redirected: the hop is judged like a navigation; a refused hop is stopped
  // and its load ends with the shown document in place. Returns the verdict.
  bool redirect(std::string_view url);
  // The open navigation's document replaces the one shown.
  void commit();
  // The open navigation completes: its document is committed (if it was not yet) and shown.
  void finish_load();
  // The open navigation ends without committing a document, as the engine says (kept: cancelled, 204,
  // a download; failed: the network failed).
  void end_load(LoadEnd end);
  // Navigates to the first URL the webview was created with.
  bool load_first_url() { return navigate(options().url); }
  // A same-document change of the URL (history.pushState, a fragment): no handler, no load events.
  void set_url(std::string_view url) { address_changed(url); }
  // The document's URL can no longer be read (e.g. the engine failed).
  void fail_url(std::optional<std::string> message) { url_failure_ = std::move(message); }
  void fail_background(std::optional<std::string> message) { background_failure_ = std::move(message); }
  // The main-frame document calls window.__CORVAN_INVOKE__(command, args): the host's access check
  // with this window's and webview's labels and the current URL, then the command's handler. The
  // result is what the page's promise would settle with.
  Result<nlohmann::json> invoke(std::string_view command, nlohmann::json args = nullptr);
  // The page asks for a new window (window.open): never opens one; the policy decides what is handed on.
  void request_new_window(std::string_view url, bool user_initiated = true, bool from_top_document = true);
  // The engine reports a lost or hanging process at `now`.
  void lose_process(ProcessLoss loss, Clock::time_point now = Clock::now()) { process_lost(loss, now); }

 protected:
  void load_url(const std::string& url) override;
  void reload_document() override;
  void start_over(const std::string& url) override;

 private:
  std::optional<std::string> url_failure_;
  std::optional<std::string> background_failure_;
  std::optional<Rgba> background_;
  std::vector<std::string> evaluated_scripts_;
  std::vector<Rgba> background_calls_;
  std::vector<std::string> navigations_asked_;
  std::vector<std::string> engine_requests_;
  std::uint64_t navigation_ids_ = 0;
  std::optional<std::string> loading_url_;  // the open navigation's target, not yet committed
};

}  // namespace corvan::host::fake
