// Navigations, new windows, page loads and a lost content process of a WebView2 webview.
//
// NavigationStarting comes for the main frame only (frames have their own event, which this host does
// not follow: their navigations are not judged), for every navigation and again for every redirect
// hop, before any request for it leaves; a refused one is cancelled there. A load is reported started
// when an allowed navigation begins (or, for a document that arrives without one, when its content
// starts loading) and finished when that navigation completes, successfully or not.
#include <cstdio>
#include <utility>

#include "platform/common/local_content_path.h"
#include "platform/common/new_window_scheme.h"
#include "platform/win32/host_webview.h"
#include "platform/win32/local_content_names.h"
#include "platform/win32/win32_host.h"

namespace corvan::host::win32 {

namespace {

// Failures to reach a page (no network, server down, TLS error) show the fallback page; a navigation
// that was cancelled or replaced, or that ended in an answer the engine shows itself, does not.
bool shows_fallback(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return true;
    default:
      return false;
  }
}

std::string uri_of(ICoreWebView2NavigationStartingEventArgs* arguments) {
  LPWSTR uri = nullptr;
  if (FAILED(arguments->get_Uri(&uri))) return {};
  return take_co_text(uri);
}

}  // namespace

Result<void> Win32Webview::install_navigation() {
  if (auto ok = subscribe(&ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
                          IID_ICoreWebView2NavigationStartingEventHandler,
                          &Win32Webview::on_navigation_starting, "navigations");
      !ok)
    return ok;
  if (auto ok = subscribe(&ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
                          IID_ICoreWebView2ContentLoadingEventHandler, &Win32Webview::on_content_loading,
                          "content loads");
      !ok)
    return ok;
  if (auto ok = subscribe(&ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
                          IID_ICoreWebView2NavigationCompletedEventHandler,
                          &Win32Webview::on_navigation_completed, "completed navigations");
      !ok)
    return ok;
  if (auto ok =
          subscribe(&ICoreWebView2::add_SourceChanged, &ICoreWebView2::remove_SourceChanged,
                    IID_ICoreWebView2SourceChangedEventHandler, &Win32Webview::on_source_changed, "address");
      !ok)
    return ok;
  if (auto ok = subscribe(&ICoreWebView2::add_HistoryChanged, &ICoreWebView2::remove_HistoryChanged,
                          IID_ICoreWebView2HistoryChangedEventHandler, &Win32Webview::on_history_changed,
                          "history");
      !ok)
    return ok;
  if (auto ok = subscribe(&ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
                          IID_ICoreWebView2NewWindowRequestedEventHandler, &Win32Webview::on_new_window,
                          "new-window requests");
      !ok)
    return ok;
  return subscribe(&ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
                   IID_ICoreWebView2ProcessFailedEventHandler, &Win32Webview::on_process_failed,
                   "process failures");
}

// ---- Navigations ----

void Win32Webview::on_navigation_starting(ICoreWebView2*,
                                          ICoreWebView2NavigationStartingEventArgs* arguments) {
  if (arguments == nullptr) return;
  const std::string url = uri_of(arguments);
  // Each redirect hop comes here again with its own target, judged like the first.
  const bool allowed = !options_.allows_navigation || options_.allows_navigation(url);
  if (!allowed) {
    arguments->put_Cancel(TRUE);
    if (options_.on_refused_navigation) options_.on_refused_navigation(url);
    return;
  }
  UINT64 navigation = 0;
  if (FAILED(arguments->get_NavigationId(&navigation))) return;
  loading_url_ = url;
  load_started(navigation);
}

void Win32Webview::on_content_loading(ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* arguments) {
  if (arguments == nullptr) return;
  UINT64 navigation = 0;
  if (FAILED(arguments->get_NavigationId(&navigation))) return;
  load_started(navigation);
}

void Win32Webview::on_navigation_completed(ICoreWebView2*,
                                           ICoreWebView2NavigationCompletedEventArgs* arguments) {
  if (arguments == nullptr) return;
  UINT64 navigation = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(arguments->get_NavigationId(&navigation))) return;
  // A navigation replaced by a later one completes too; only the one reported ends the load.
  if (reported_navigation_ != navigation) return;
  arguments->get_IsSuccess(&success);
  arguments->get_WebErrorStatus(&status);
  const std::string url = std::exchange(loading_url_, {});
  load_finished();
  if (!success && shows_fallback(status)) show_fallback(url, FallbackReason::load_failed);
}

// The first report of a navigation starts its load; a load still reported as running ends first.
void Win32Webview::load_started(std::uint64_t navigation) {
  if (reported_navigation_ == navigation) return;
  if (reported_navigation_) load_finished();
  reported_navigation_ = navigation;
  if (options_.on_page_load) options_.on_page_load(PageLoadPhase::started);
}

void Win32Webview::load_finished() {
  if (!reported_navigation_) return;
  reported_navigation_.reset();
  if (options_.on_page_load) options_.on_page_load(PageLoadPhase::finished);
}

void Win32Webview::show_fallback(std::string_view url, FallbackReason why) {
  if (!options_.fallback_page || closed_) return;
  // The fallback is one of the shell's own pages; one of them that fails is not replaced again.
  if (why == FallbackReason::load_failed &&
      local_content_path(url, local_content_scheme, local_content_host_name).has_value())
    return;
  const std::string page = options_.fallback_page(url, why);
  if (!page.empty() && !closed_) navigate(page);
}

// ---- The document's address ----

void Win32Webview::note_document_url(ICoreWebView2* sender) {
  if (sender == nullptr) return;
  LPWSTR source = nullptr;
  if (SUCCEEDED(sender->get_Source(&source))) document_url_ = take_co_text(source);
}

void Win32Webview::on_source_changed(ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs*) {
  note_document_url(sender);
}

void Win32Webview::on_history_changed(ICoreWebView2* sender, IUnknown*) {
  note_document_url(sender);
}

// ---- New windows ----

void Win32Webview::on_new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* arguments) {
  if (arguments == nullptr) return;
  // Never a second window: the request is handled here, whatever becomes of its URL.
  arguments->put_Handled(TRUE);
  LPWSTR uri = nullptr;
  if (FAILED(arguments->get_Uri(&uri))) return;
  const std::string url = take_co_text(uri);
  if (!is_new_window_scheme(url)) return;
  if (options_.on_new_window) {
    options_.on_new_window(url);
  } else {
    host_.system_opener().open_url(url);
  }
}

// ---- A lost content process ----

// The first loss of the page's content process loads the document shown again (or the first page,
// when none was shown yet); a second loss soon after shows the fallback page instead
// (content_process_recovery.h).
// One line goes to the standard error stream either way. Other processes' failures (GPU, utilities,
// frames) are the runtime's own to recover from.
void Win32Webview::on_process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* arguments) {
  if (arguments == nullptr) return;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  if (FAILED(arguments->get_ProcessFailedKind(&kind))) return;
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    std::fprintf(stderr, "Corvan: the WebView2 browser process ended; the webview cannot show pages\n");
    std::fflush(stderr);
    return;
  }
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
      kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
    return;
  const char* why =
      kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ? "ended" : "stopped responding";
  const std::string shown = document_url_.empty() ? options_.url : document_url_;
  load_finished();  // its document is gone with it
  loading_url_.clear();
  if (recovery_.next(ContentProcessRecovery::Clock::now()) == RecoveryStep::show_fallback) {
    std::fprintf(stderr, "Corvan: the web content process %s again; showing the offline page\n", why);
    std::fflush(stderr);
    show_fallback(shown, FallbackReason::content_process_lost);
    return;
  }
  std::fprintf(stderr, "Corvan: the web content process %s; loading %s again\n", why, shown.c_str());
  std::fflush(stderr);
  if (document_url_.empty()) {
    navigate(shown);
  } else if (const HRESULT result = webview_->Reload(); FAILED(result)) {
    navigate(shown);
  }
}

}  // namespace corvan::host::win32
