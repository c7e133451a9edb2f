// The webview policy every engine shares. A host's webview derives from WebviewCore, reports what its
// engine does, and implements the few operations the policy needs of the engine (load a URL, reload,
// start over after the engine's browser process was lost). The policy:
//
// - Navigation allowance: every main-frame navigation and redirect hop is judged (judge_navigation)
//   before its request leaves; the engine stops a refused one and reports it once (navigation_refused),
//   which hands it on.
// - Load phases: one load is open at a time. The first report of a navigation starts it; a navigation
//   that replaces it before it committed a document carries it on (for the page nothing ended yet),
//   one that comes after its commit ends it first. A load ends as finished when a new document
//   replaced the one shown, and as abandoned when the shown document stayed (refused on a redirect
//   hop, cancelled, an answer with no document such as 204 or a download, a failure that keeps the
//   page): the page-load handler can then give the shown document back what the start of the load
//   took from it.
// - Fallback page: a load that really failed (the engine says which) shows the fallback page instead,
//   except for a page of the local content origin, which would only fail again.
// - New windows: never opened. A request's URL is handed on only when the user asked for it (a
//   gesture) in the top document, and its scheme is http, https, mailto or tel.
// - Process loss, by kind: a renderer that exited is reloaded once, and the fallback page is shown
//   when it is lost again within the recovery window; a renderer that stops responding is waited for
//   and reloaded only after a sustained hang; a lost browser process (the engine's webview is gone)
//   makes the engine start over and load the page again.
//
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/content_process_recovery.h"
#include "platform/host.h"

namespace corvan::host {

class HostCore;
class WindowCore;

// How a load ended, as the engine tells it.
enum class LoadEnd {
  completed,  // ended normally (its document, if it committed one, is shown)
  kept,       // ended without a failure to show: cancelled, stopped, no document (204, a download)
  failed,     // could not be fetched (network, TLS, server unreachable): the fallback page applies
};

enum class ProcessLoss {
  renderer_exited,        // the main frame's content process ended
  renderer_unresponsive,  // it does not answer (reported again every few seconds while it lasts)
  renderer_responsive,    // it answers again
  browser_exited,         // the engine's browser process ended: its webview is gone
};

class WebviewCore : public Webview {
 public:
  // A hang shorter than this is waited for; reports that go on this long reload the page.
  static constexpr auto sustained_hang = std::chrono::seconds(20);
  // Reports of a hang further apart than this belong to two hangs.
  static constexpr auto hang_report_gap = std::chrono::seconds(10);
  using Clock = ContentProcessRecovery::Clock;

  const std::string& label() const final { return label_; }
  Window& window() final;
  // The main-frame document shown now, followed through same-document changes.
  Result<std::string> url() const override;

 protected:
  WebviewCore(HostCore& host, WindowCore& window, WebviewOptions options);

  const WebviewOptions& options() const { return options_; }
  HostCore& core_host() const { return host_; }
  // The main-frame document shown now ("" before the first).
  const std::string& document_url() const { return document_url_; }
  // The document to load again after a loss: the one shown, else the first URL.
  std::string shown_or_first_url() const;

  // ---- Navigations ----
  // The policy's verdict for a main-frame navigation or redirect hop. Only judges.
  bool judge_navigation(std::string_view url) const;
  // The engine stopped a main-frame navigation the policy refused: it is handed on.
  void navigation_refused(std::string_view url);

  // ---- Loads ----
  // A main-frame navigation the policy allowed began (or its content began to load); the first report
  // of a navigation id opens its load.
  void load_started(std::uint64_t navigation);
  // A new main-frame document replaced the one shown (opens a load when none is open: a document the
  // engine brought back without a navigation).
  void document_committed(std::string_view url);
  // The shown document's address changed within the document (history.pushState, a fragment).
  void address_changed(std::string_view url) { document_url_ = std::string(url); }
  // The navigation's load ended; `url` is its target (for the fallback page). Ignored for a navigation
  // whose load is not the open one.
  void load_ended(std::uint64_t navigation, LoadEnd end, std::string_view url);
  // Ends the open load, whatever its id: for an engine with one main-frame load at a time and no ids.
  void end_open_load(LoadEnd end, std::string_view url = {});
  bool load_open() const { return open_load_.has_value(); }

  // ---- New windows ----
  void new_window_requested(std::string_view url, bool user_initiated, bool from_top_document);

  // ---- Process loss ----
  void process_lost(ProcessLoss loss, Clock::time_point now = Clock::now());

  // ---- Commands ----
  // A call of the shown document: the access check with the page's URL, then the handler.
  Result<nlohmann::json> run_command(std::string command, nlohmann::json args, std::string page_url);

  // ---- Engine hooks ----
  // Starts a main-frame navigation to the URL.
  virtual void load_url(const std::string& url) = 0;
  // Loads the shown document again (the engine's reload); by default a navigation to it.
  virtual void reload_document() { load_url(shown_or_first_url()); }
  // The engine's webview is gone with its browser process: make it anew and load the URL. Engines
  // without such a process never report browser_exited.
  virtual void start_over(const std::string& url) { load_url(url); }

 private:
  struct OpenLoad {
    std::uint64_t navigation = 0;
    bool committed = false;
  };

  void report(PageLoadPhase phase);
  void close_load(const OpenLoad& load, LoadEnd end, std::string_view url);
  // Loads the page again after a loss, or shows the fallback when it was lost again soon after.
  void recover(std::string_view why, bool start_over_engine, Clock::time_point now);
  // Shows the fallback page for the URL; false when there is none to show.
  bool show_fallback(std::string_view url, FallbackReason why, bool start_over_engine);

  HostCore& host_;
  WindowCore& window_;
  WebviewOptions options_;
  std::string label_;
  std::string document_url_;
  std::optional<OpenLoad> open_load_;
  std::uint64_t own_navigation_ids_ = 0;     // for loads that arrive without an engine id
  ContentProcessRecovery page_recovery_;     // the page's own process (exits and hangs)
  ContentProcessRecovery browser_recovery_;  // the engine's browser process
  std::optional<Clock::time_point> hang_since_;
  std::optional<Clock::time_point> last_hang_report_;
};

}  // namespace corvan::host
