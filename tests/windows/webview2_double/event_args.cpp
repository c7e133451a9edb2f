/*
 * Implements the event argument and response objects that the double passes to the shell's
 * handlers, along with the text helpers they share. Getters copy stored state into the caller's
 * out parameter after a null check, returning E_POINTER on null. Setters first report the call
 * over the channel with record_call and then store the value, so the test sees each choice the
 * shell made. A response collects its headers in a ResponseHeaders object, one at a time or by
 * parsing a header block. response_json turns a finished response into a JSON record with the body
 * as hexadecimal text.
 */
#include "event_args.h"

#include <cwchar>

#include "channel.h"
#include "platform/system/win32/wide_text.h"

namespace corvan::webview2_double {
namespace {

// Shared by the BOOL getters: a null out pointer gives E_POINTER and nothing is written.
HRESULT give_bool(bool state, BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = state ? TRUE : FALSE;
  return S_OK;
}

HRESULT give_id(UINT64 id, UINT64* value) {
  if (value == nullptr) return E_POINTER;
  *value = id;
  return S_OK;
}

}  // namespace

// A null text becomes an empty string, so a call record never holds null for a text argument.
std::string text_of(LPCWSTR text) {
  return text == nullptr ? std::string() : system::utf8_of(text);
}

// The copy comes from CoTaskMemAlloc, as COM out strings do, and the caller frees it with
// CoTaskMemFree. It includes the terminator, so "ab" takes 3 characters, 6 bytes.
HRESULT hand_out_text(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(copy, text.c_str(), text.size() + 1);
  *out = copy;
  return S_OK;
}

HRESULT NavigationStartingArgs::give(bool state, BOOL* value) {
  return give_bool(state, value);
}

HRESULT NavigationStartingArgs::put_Cancel(BOOL value) {
  // Recorded before the value is stored, so the test sees every put_Cancel, including one that
  // repeats the current value.
  record_call("ICoreWebView2NavigationStartingEventArgs::put_Cancel", {value != FALSE});
  cancel_ = value != FALSE;
  return S_OK;
}

HRESULT NavigationStartingArgs::get_NavigationId(UINT64* value) {
  return give_id(navigation_, value);
}

HRESULT ContentLoadingArgs::get_IsErrorPage(BOOL* value) {
  return give_bool(error_page_, value);
}
HRESULT ContentLoadingArgs::get_NavigationId(UINT64* value) {
  return give_id(navigation_, value);
}

HRESULT SourceChangedArgs::get_IsNewDocument(BOOL* value) {
  return give_bool(new_document_, value);
}

HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* value) {
  return give_bool(success_, value);
}
HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) {
  if (value == nullptr) return E_POINTER;
  *value = status_;
  return S_OK;
}
HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* value) {
  return give_id(navigation_, value);
}

// The runtime answers E_INVALIDARG when the message was not a string.
HRESULT WebMessageArgs::TryGetWebMessageAsString(LPWSTR* text) {
  // An empty text_ marks a message that was not a string. The out text is set to null so the
  // caller has nothing to free.
  if (!text_) {
    if (text != nullptr) *text = nullptr;
    return E_INVALIDARG;
  }
  return hand_out_text(*text_, text);
}

HRESULT NewWindowArgs::put_NewWindow(ICoreWebView2* window) {
  record_call("ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow", {window != nullptr});
  // Ref adds its own reference, so the window outlives the shell's release of it; a null window
  // clears the stored one.
  window_ = Ref<ICoreWebView2>(window);
  return S_OK;
}
HRESULT NewWindowArgs::get_NewWindow(ICoreWebView2** window) {
  return hand_out(window_.get(), window);
}
HRESULT NewWindowArgs::put_Handled(BOOL value) {
  record_call("ICoreWebView2NewWindowRequestedEventArgs::put_Handled", {value != FALSE});
  handled_ = value != FALSE;
  return S_OK;
}
HRESULT NewWindowArgs::get_Handled(BOOL* value) {
  return give_bool(handled_, value);
}
HRESULT NewWindowArgs::get_IsUserInitiated(BOOL* value) {
  return give_bool(user_initiated_, value);
}

HRESULT NewWindowArgs::get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** frame) {
  // Recorded before the null check, so even a call with a null out pointer appears in the record.
  record_call("ICoreWebView2NewWindowRequestedEventArgs3::get_OriginalSourceFrameInfo");
  if (frame == nullptr) return E_POINTER;
  *frame = new FrameInfo(from_main_frame_);
  return S_OK;
}

HRESULT FrameInfo::get_FrameKind(COREWEBVIEW2_FRAME_KIND* kind) {
  if (kind == nullptr) return E_POINTER;
  *kind = main_frame_ ? COREWEBVIEW2_FRAME_KIND_MAIN_FRAME : COREWEBVIEW2_FRAME_KIND_IFRAME;
  return S_OK;
}

HRESULT FrameInfo::get_ParentFrameInfo(ICoreWebView2FrameInfo** parent) {
  if (parent == nullptr) return E_POINTER;
  *parent = main_frame_ ? nullptr : new FrameInfo(true);
  return S_OK;
}

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  if (kind == nullptr) return E_POINTER;
  *kind = kind_;
  return S_OK;
}

HRESULT ResponseHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) {
  // Recorded before validation, so a null name or value still appears, as an empty string,
  // although the call fails with E_INVALIDARG.
  record_call("ICoreWebView2HttpResponseHeaders::AppendHeader", {text_of(name), text_of(value)});
  if (name == nullptr || value == nullptr) return E_INVALIDARG;
  // Appended, not replaced. Two AppendHeader calls with the same name keep both, and GetHeader
  // then finds the first.
  headers_.emplace_back(name, value);
  return S_OK;
}

HRESULT ResponseHeaders::Contains(LPCWSTR name, BOOL* contains) {
  if (name == nullptr) return E_INVALIDARG;
  bool found = false;
  // Compared without regard to case, so content-type matches Content-Type.
  for (const auto& header : headers_) found = found || _wcsicmp(header.first.c_str(), name) == 0;
  return give_bool(found, contains);
}

HRESULT ResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  if (name == nullptr) return E_INVALIDARG;
  for (const auto& header : headers_) {
    if (_wcsicmp(header.first.c_str(), name) == 0) return hand_out_text(header.second, value);
  }
  // A header that was never added gives this error and leaves value untouched.
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// Splits on CRLF: "Content-Type: text/html\r\nX: 1" yields (Content-Type, text/html) and (X, 1). A
// line without a colon is skipped, and only spaces right after the colon are removed, not tabs or
// trailing ones.
void ResponseHeaders::append_block(std::wstring_view block) {
  while (!block.empty()) {
    std::size_t end = block.find(L"\r\n");
    std::wstring_view line = block.substr(0, end);
    // With no CRLF left, the rest is the last line and the block becomes empty. A block ending in
    // CRLF likewise leaves an empty rest, which ends the loop.
    block = end == std::wstring_view::npos ? std::wstring_view() : block.substr(end + 2);
    std::size_t colon = line.find(L':');
    if (colon == std::wstring_view::npos) continue;
    std::wstring_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == L' ') value.remove_prefix(1);
    headers_.emplace_back(std::wstring(line.substr(0, colon)), std::wstring(value));
  }
}

Response::Response(IStream* content, int status, std::wstring reason)
    : Object({&IID_ICoreWebView2WebResourceResponse}),
      content_(content),
      status_(status),
      reason_(std::move(reason)),
      headers_(Ref<ResponseHeaders>::adopt(new ResponseHeaders())) {}

HRESULT Response::put_Content(IStream* content) {
  record_call("ICoreWebView2WebResourceResponse::put_Content", {content != nullptr});
  // A null stream clears the content, and read_body then returns an empty body.
  content_ = Ref<IStream>(content);
  return S_OK;
}
HRESULT Response::get_StatusCode(int* status) {
  if (status == nullptr) return E_POINTER;
  *status = status_;
  return S_OK;
}
HRESULT Response::put_StatusCode(int status) {
  record_call("ICoreWebView2WebResourceResponse::put_StatusCode", {status});
  status_ = status;
  return S_OK;
}
HRESULT Response::put_ReasonPhrase(LPCWSTR reason) {
  record_call("ICoreWebView2WebResourceResponse::put_ReasonPhrase", {text_of(reason)});
  // A null reason is stored as an empty one.
  reason_ = reason == nullptr ? std::wstring() : std::wstring(reason);
  return S_OK;
}

// Reads from the stream's current position in 4096-byte chunks until a read fails or returns
// nothing, keeping any bytes a failing read still delivered. A second call finds only what the
// first left.
std::string Response::read_body() {
  std::string body;
  if (!content_) return body;
  char buffer[4096];
  for (;;) {
    ULONG read = 0;
    HRESULT result = content_->Read(buffer, sizeof buffer, &read);
    body.append(buffer, read);
    if (FAILED(result) || read == 0) break;
  }
  return body;
}

nlohmann::json response_json(Response& response) {
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& [name, value] : response.headers().all()) {
    // Headers become [name, value] pairs in the order they were added.
    headers.push_back({system::utf8_of(name), system::utf8_of(value)});
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  // Two lower-case hex digits per byte: the body "<p>" becomes "3c703e".
  for (unsigned char byte : response.read_body()) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return {{"status", response.status()},
          {"reason", system::utf8_of(response.reason())},
          {"headers", headers},
          {"body_hex", hex}};
}

HRESULT Request::get_Content(IStream** content) {
  if (content == nullptr) return E_POINTER;
  *content = nullptr;  // a GET carries no body
  return S_OK;
}

HRESULT WebResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
  record_call("ICoreWebView2WebResourceRequestedEventArgs::put_Response", {response != nullptr});
  // Ref adds a reference, so the response stays alive after the shell releases its own; a null
  // response clears the stored one.
  response_ = Ref<ICoreWebView2WebResourceResponse>(response);
  return S_OK;
}

HRESULT WebResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  if (context == nullptr) return E_POINTER;
  *context = context_;
  return S_OK;
}

HRESULT PermissionArgs::get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) {
  if (kind == nullptr) return E_POINTER;
  *kind = kind_;
  return S_OK;
}
HRESULT PermissionArgs::get_IsUserInitiated(BOOL* value) {
  return give_bool(user_initiated_, value);
}
HRESULT PermissionArgs::get_State(COREWEBVIEW2_PERMISSION_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}
HRESULT PermissionArgs::put_State(COREWEBVIEW2_PERMISSION_STATE state) {
  // The state is recorded as its integer value, since the JSON record carries no enum names.
  record_call("ICoreWebView2PermissionRequestedEventArgs::put_State", {static_cast<int>(state)});
  state_ = state;
  return S_OK;
}
HRESULT PermissionArgs::get_Handled(BOOL* value) {
  return give_bool(handled_, value);
}
HRESULT PermissionArgs::put_Handled(BOOL value) {
  record_call("ICoreWebView2PermissionRequestedEventArgs2::put_Handled", {value != FALSE});
  handled_ = value != FALSE;
  return S_OK;
}

HRESULT DownloadStartingArgs::get_Cancel(BOOL* value) {
  return give_bool(cancelled_, value);
}
HRESULT DownloadStartingArgs::put_Cancel(BOOL value) {
  record_call("ICoreWebView2DownloadStartingEventArgs::put_Cancel", {value != FALSE});
  cancelled_ = value != FALSE;
  return S_OK;
}
HRESULT DownloadStartingArgs::get_Handled(BOOL* value) {
  return give_bool(handled_, value);
}
HRESULT DownloadStartingArgs::put_Handled(BOOL value) {
  record_call("ICoreWebView2DownloadStartingEventArgs::put_Handled", {value != FALSE});
  handled_ = value != FALSE;
  return S_OK;
}

HRESULT ContextMenuItem::get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* kind) {
  if (kind == nullptr) return E_POINTER;
  *kind = kind_;
  return S_OK;
}

HRESULT ContextMenuItems::get_Count(UINT32* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<UINT32>(items_.size());
  return S_OK;
}
HRESULT ContextMenuItems::GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** item) {
  if (item == nullptr) return E_POINTER;
  *item = nullptr;
  // Valid indexes run from 0 to the count minus one, so an index equal to the count is rejected.
  if (index >= items_.size()) return E_INVALIDARG;
  // hand_out adds a reference for the caller while the collection keeps its own.
  return hand_out(items_[index].get(), item);
}
HRESULT ContextMenuItems::RemoveValueAtIndex(UINT32 index) {
  // Recorded before the bounds check, so a rejected index still appears in the record.
  record_call("ICoreWebView2ContextMenuItemCollection::RemoveValueAtIndex", {index});
  if (index >= items_.size()) return E_INVALIDARG;
  // Later items move down one place: removing index 1 from [a, b, c] leaves [a, c].
  items_.erase(items_.begin() + index);
  return S_OK;
}

}  // namespace corvan::webview2_double
