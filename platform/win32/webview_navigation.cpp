// Navigations, new windows, page loads and process failures of a WebView2 webview: the runtime's
// events turned into the reports of the webview core, which holds the policy (webview_core.h).
//
// NavigationStarting comes for the main frame only (frames have their own event, which this host does
// not follow: their navigations are not judged), for every navigation and again for every redirect
// hop, with the same navigation id, before any request for it leaves; a refused one is cancelled there
// and completes with OPERATION_CANCELED (the document shown stays). A load is reported started when an
// allowed navigation begins (or, for a document that arrives without one, when its content starts
// loading); ContentLoading is its new document; NavigationCompleted ends it.
#include <utility>

#include "platform/win32/host_webview.h"
#include "platform/win32/win32_host.h"

namespace corvan::host::win32 {

namespace {

// Failures to reach a page: the network or the server failed, or its certificate did. Everything else
// that ends a navigation unsuccessfully leaves the page in place: a cancelled or replaced navigation,
// and CONNECTION_ABORTED, which the runtime reports for a navigation that became a download or was
// answered without content (204, 205) — showing the fallback there would make the launcher fetch the
// file again on every retry.
bool is_network_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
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

std::string source_of(ICoreWebView2* sender) {
  LPWSTR source = nullptr;
  if (sender == nullptr || FAILED(sender->get_Source(&source))) return {};
  return take_co_text(source);
}

// Whether a new-window request came from the top document: the frame it started in, when the runtime
// names it, has no parent. A runtime that cannot name it counts as a frame: nothing opens.
bool from_top_document(ICoreWebView2NewWindowRequestedEventArgs* arguments) {
  ComRef<ICoreWebView2NewWindowRequestedEventArgs3> named;
  if (FAILED(arguments->QueryInterface(IID_ICoreWebView2NewWindowRequestedEventArgs3,
                                       reinterpret_cast<void**>(named.put()))) ||
      !named)
    return false;
  ComRef<ICoreWebView2FrameInfo> frame;
  if (FAILED(named->get_OriginalSourceFrameInfo(frame.put())) || !frame) return false;
  auto frame2 = frame.query<ICoreWebView2FrameInfo2>(IID_ICoreWebView2FrameInfo2);
  if (!frame2) return false;
  COREWEBVIEW2_FRAME_KIND kind = COREWEBVIEW2_FRAME_KIND_UNKNOWN;
  return SUCCEEDED(frame2->get_FrameKind(&kind)) && kind == COREWEBVIEW2_FRAME_KIND_MAIN_FRAME;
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
  if (!judge_navigation(url)) {
    arguments->put_Cancel(TRUE);
    navigation_refused(url);
    return;
  }
  UINT64 navigation = 0;
  if (FAILED(arguments->get_NavigationId(&navigation))) return;
  loading_url_ = url;
  load_started(navigation);
}

void Win32Webview::on_content_loading(ICoreWebView2* sender,
                                      ICoreWebView2ContentLoadingEventArgs* arguments) {
  if (arguments == nullptr) return;
  UINT64 navigation = 0;
  if (FAILED(arguments->get_NavigationId(&navigation))) return;
  BOOL error_page = FALSE;
  if (SUCCEEDED(arguments->get_IsErrorPage(&error_page)) && error_page) error_page_navigation_ = navigation;
  load_started(navigation);
  document_committed(source_of(sender));
}

void Win32Webview::on_navigation_completed(ICoreWebView2*,
                                           ICoreWebView2NavigationCompletedEventArgs* arguments) {
  if (arguments == nullptr) return;
  UINT64 navigation = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(arguments->get_NavigationId(&navigation))) return;
  arguments->get_IsSuccess(&success);
  arguments->get_WebErrorStatus(&status);
  LoadEnd end = LoadEnd::completed;
  if (!success) {
    // Only a load that really failed falls back: the runtime's error page took its place, or the
    // network failed; the rest ended without a failure to show.
    const bool error_page = error_page_navigation_ == navigation;
    end = error_page || is_network_failure(status) ? LoadEnd::failed : LoadEnd::kept;
  }
  if (error_page_navigation_ == navigation) error_page_navigation_.reset();
  // A navigation replaced by a later one completes too; only the open load is ended.
  load_ended(navigation, end, loading_url_);
}

// ---- The document's address ----

void Win32Webview::on_source_changed(ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs*) {
  address_changed(source_of(sender));
}

void Win32Webview::on_history_changed(ICoreWebView2* sender, IUnknown*) {
  address_changed(source_of(sender));
}

// ---- New windows ----

void Win32Webview::on_new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* arguments) {
  if (arguments == nullptr) return;
  // Never a second window: the request is handled here, whatever becomes of its URL.
  arguments->put_Handled(TRUE);
  LPWSTR uri = nullptr;
  if (FAILED(arguments->get_Uri(&uri))) return;
  const std::string url = take_co_text(uri);
  BOOL user_initiated = FALSE;
  if (FAILED(arguments->get_IsUserInitiated(&user_initiated))) user_initiated = FALSE;
  new_window_requested(url, user_initiated != FALSE, from_top_document(arguments));
}

// ---- Process failures ----

// The failures of the page's own processes, by kind (webview_core.h); the other processes' (GPU,
// utilities, frames) are the runtime's own to recover from.
void Win32Webview::on_process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* arguments) {
  if (arguments == nullptr) return;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  if (FAILED(arguments->get_ProcessFailedKind(&kind))) return;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      process_lost(ProcessLoss::browser_exited);
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      process_lost(ProcessLoss::renderer_exited);
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      process_lost(ProcessLoss::renderer_unresponsive);
      return;
    default:
      return;
  }
}

}  // namespace corvan::host::win32
