#include "platform/common/webview_core.h"

#include <cstdio>
#include <utility>

#include "platform/common/host_core.h"
#include "platform/common/new_window_scheme.h"
#include "platform/common/window_core.h"

namespace corvan::host {

namespace {

// Ids of loads that arrive without one of the engine's (a document brought back from a page cache):
// kept apart from the engine's own ids by their top bit.
constexpr std::uint64_t own_id_bit = std::uint64_t{1} << 63;

void tell_recovery(const std::string& line) {
  std::fprintf(stderr, "Corvan: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

WebviewCore::WebviewCore(HostCore& host, WindowCore& window, WebviewOptions options)
    : host_(host),
      window_(window),
      options_(std::move(options)),
      label_(options_.label.empty() ? window.label() : options_.label) {}

Window& WebviewCore::window() {
  return window_;
}

Result<std::string> WebviewCore::url() const {
  if (document_url_.empty()) return fail("no document is shown");
  return document_url_;
}

std::string WebviewCore::shown_or_first_url() const {
  return document_url_.empty() ? options_.url : document_url_;
}

// ---- Navigations ----

bool WebviewCore::judge_navigation(std::string_view url) const {
  return !options_.allows_navigation || options_.allows_navigation(url);
}

void WebviewCore::navigation_refused(std::string_view url) {
  if (options_.on_refused_navigation) options_.on_refused_navigation(url);
}

// ---- Loads ----

void WebviewCore::report(PageLoadPhase phase) {
  if (options_.on_page_load) options_.on_page_load(phase);
}

void WebviewCore::load_started(std::uint64_t navigation) {
  if (open_load_ && open_load_->navigation == navigation) return;
  // A navigation that replaces one still under way (nothing committed) carries on its load: for the
  // page nothing has ended, and its document may still be replaced.
  if (open_load_ && !open_load_->committed) {
    open_load_->navigation = navigation;
    return;
  }
  // One that follows a load whose document is in place ends that load first.
  if (open_load_) close_load(*std::exchange(open_load_, std::nullopt), LoadEnd::completed, {});
  open_load_ = OpenLoad{.navigation = navigation, .committed = false};
  hang_since_.reset();
  report(PageLoadPhase::started);
}

void WebviewCore::document_committed(std::string_view url) {
  document_url_ = std::string(url);
  if (!open_load_) load_started(own_id_bit | ++own_navigation_ids_);
  open_load_->committed = true;
}

void WebviewCore::load_ended(std::uint64_t navigation, LoadEnd end, std::string_view url) {
  if (!open_load_ || open_load_->navigation != navigation) return;
  close_load(*std::exchange(open_load_, std::nullopt), end, url);
}

void WebviewCore::end_open_load(LoadEnd end, std::string_view url) {
  if (!open_load_) return;
  close_load(*std::exchange(open_load_, std::nullopt), end, url);
}

void WebviewCore::close_load(const OpenLoad& load, LoadEnd end, std::string_view url) {
  // A load that really failed is replaced by the fallback page: the document shown is going, so the
  // load counts as finished.
  if (end == LoadEnd::failed && !url.empty() && !host_.is_local_content(url) && options_.fallback_page) {
    const std::string page = options_.fallback_page(url, FallbackReason::load_failed);
    if (!page.empty()) {
      report(PageLoadPhase::finished);
      load_url(page);
      return;
    }
  }
  report(load.committed ? PageLoadPhase::finished : PageLoadPhase::abandoned);
}

// ---- New windows ----

void WebviewCore::new_window_requested(std::string_view url, bool user_initiated, bool from_top_document) {
  // A frame, or a script without the user's gesture, opens nothing: that is how a page (or an ad in
  // it) would push the system browser at the user.
  if (!user_initiated || !from_top_document) return;
  if (!is_new_window_scheme(url)) return;
  if (options_.on_new_window) {
    options_.on_new_window(url);
  } else {
    host_.system_opener().open_url(url);
  }
}

// ---- Process loss ----

void WebviewCore::process_lost(ProcessLoss loss, Clock::time_point now) {
  switch (loss) {
    case ProcessLoss::renderer_exited:
      hang_since_.reset();
      recover("the web content process ended", false, now);
      return;
    case ProcessLoss::browser_exited:
      hang_since_.reset();
      recover("the webview's browser process ended", true, now);
      return;
    case ProcessLoss::renderer_responsive:
      hang_since_.reset();
      last_hang_report_.reset();
      return;
    case ProcessLoss::renderer_unresponsive:
      // The engine repeats the report while the hang lasts. A page busy for a while answers again on
      // its own; only a hang that goes on is ended by loading the page anew.
      if (!hang_since_ || !last_hang_report_ || now - *last_hang_report_ > hang_report_gap) hang_since_ = now;
      last_hang_report_ = now;
      if (now - *hang_since_ < sustained_hang) return;
      hang_since_.reset();
      recover("the web content process stopped responding", false, now);
      return;
  }
}

void WebviewCore::recover(std::string_view why, bool start_over_engine, Clock::time_point now) {
  const std::string shown = shown_or_first_url();
  // The load under way is over, and whatever document it was bringing is gone with the process.
  if (std::exchange(open_load_, std::nullopt)) report(PageLoadPhase::finished);
  ContentProcessRecovery& recovery = start_over_engine ? browser_recovery_ : page_recovery_;
  if (recovery.next(now) == RecoveryStep::show_fallback) {
    tell_recovery(std::string(why) + " again; showing the offline page");
    if (show_fallback(shown, FallbackReason::content_process_lost, start_over_engine)) return;
  } else {
    tell_recovery(std::string(why) + "; loading " + shown + " again");
  }
  if (start_over_engine) {
    start_over(shown);
  } else if (document_url_.empty()) {
    load_url(shown);
  } else {
    reload_document();
  }
}

bool WebviewCore::show_fallback(std::string_view url, FallbackReason why, bool start_over_engine) {
  if (!options_.fallback_page) return false;
  const std::string page = options_.fallback_page(url, why);
  if (page.empty()) return false;
  if (start_over_engine) {
    start_over(page);
  } else {
    load_url(page);
  }
  return true;
}

// ---- Commands ----

Result<nlohmann::json> WebviewCore::run_command(std::string command, nlohmann::json args,
                                                std::string page_url) {
  const CommandCall call{.command = std::move(command),
                         .args = std::move(args),
                         .window_label = window_.label(),
                         .webview_label = label_,
                         .page_url = std::move(page_url)};
  return host_.dispatch(call, *this);
}

}  // namespace corvan::host
