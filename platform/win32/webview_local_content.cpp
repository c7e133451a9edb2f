// The local content origin of a WebView2 webview: requests to http://corvan.localhost (a reserved name
// under ".localhost", local_content_names.h) never leave the machine; WebResourceRequested answers
// each from the host's asset provider with its content type and content-security policy, and with
// 404 for any path it does not know.
#include <shlwapi.h>

#include <string>

#include "platform/common/local_content_path.h"
#include "platform/common/response_headers.h"
#include "platform/system/win32/wide_text.h"
#include "platform/win32/host_webview.h"
#include "platform/win32/local_content_names.h"
#include "platform/win32/win32_host.h"

namespace corvan::host::win32 {

namespace {

// One answer to a resource request. Its defaults are a 404 with an empty body and no headers, and
// local_answer sets every field explicitly.
struct LocalAnswer {
  int status = 404;
  const wchar_t* reason = L"Not Found";
  std::vector<std::uint8_t> body{};
  std::string headers{};
};

// Turns a request URL into an answer. A URL whose path local_content_path cannot extract gets a
// 404 with a short plain-text body, and so does a path the host does not serve; a served asset
// gets a 200 with its bytes, content type and content-security policy.
LocalAnswer local_answer(const Win32Host& host, std::string_view url) {
  const auto path = local_content_path(url, local_content_scheme, local_content_host_name);
  std::optional<Asset> asset;
  if (path) asset = host.serve(*path);
  // Both the unreadable URL and the unknown asset reach this branch, so they are answered alike.
  if (!asset) {
    static constexpr std::string_view not_found = "not found";
    return LocalAnswer{.status = 404,
                       .reason = L"Not Found",
                       .body = std::vector<std::uint8_t>(not_found.begin(), not_found.end()),
                       .headers = local_content_headers("text/plain", {})};
  }
  // The asset's bytes are moved rather than copied, since the local optional ends with this call.
  return LocalAnswer{.status = 200,
                     .reason = L"OK",
                     .body = std::move(asset->bytes),
                     .headers = local_content_headers(asset->content_type, asset->content_security_policy)};
}

}  // namespace

Result<void> Win32Webview::install_local_content() {
  const std::wstring filter = system::wide_of(std::string(local_content_scheme) + "://" +
                                              std::string(local_content_host_name) + "/*");
  if (const HRESULT result =
          webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      FAILED(result))
    return fail(webview2_error_text("cannot serve the local content", result));
  // The filter is added before the handler is subscribed; if adding it fails, no handler is
  // installed.
  return subscribe(&ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
                   IID_ICoreWebView2WebResourceRequestedEventHandler, &Win32Webview::on_resource_requested,
                   "resource requests");
}

void Win32Webview::on_resource_requested(ICoreWebView2*,
                                         ICoreWebView2WebResourceRequestedEventArgs* arguments) {
  // Only the environment can create a response, so without one the request gets no response from
  // here.
  if (arguments == nullptr || !environment_) return;
  ComRef<ICoreWebView2WebResourceRequest> request;
  if (FAILED(arguments->get_Request(request.put())) || !request) return;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return;
  const LocalAnswer answer = local_answer(host_, take_co_text(uri));
  // An empty body passes a null pointer with size zero. SHCreateMemStream copies the bytes into a
  // new stream, whose one reference adopt takes over.
  auto stream = ComRef<IStream>::adopt(SHCreateMemStream(answer.body.empty() ? nullptr : answer.body.data(),
                                                         static_cast<UINT>(answer.body.size())));
  if (!stream) return;
  const std::wstring headers = system::wide_of(answer.headers);
  ComRef<ICoreWebView2WebResourceResponse> response;
  if (FAILED(environment_->CreateWebResourceResponse(stream.get(), answer.status, answer.reason,
                                                     headers.c_str(), response.put())) ||
      !response)
    return;
  // Setting the response answers the request within the handler.
  arguments->put_Response(response.get());
}

}  // namespace corvan::host::win32
