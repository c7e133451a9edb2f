// The event arguments and web-resource objects the runtime hands to the shell's handlers, holding what
// the test's command gave and what the shell's handler set (Cancel, Handled, the response).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "com_object.h"
#include "defaults.h"

namespace corvan::webview2_double {

// A copy of the text the caller owns and frees with CoTaskMemFree, as the runtime's getters return.
HRESULT hand_out_text(const std::wstring& text, LPWSTR* out);

// The UTF-8 form of a text the shell passed in; an empty text for a null pointer.
std::string text_of(LPCWSTR text);

// Carries the URI, the user-initiated and redirect flags and the navigation id that the emulator's
// event gave. A handler may set Cancel, and after the handlers have run, LiveWebView::raise reads
// cancelled() into the event's answer as "cancel".
class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgsDefaults> {
 public:
  // Only the NavigationStartingEventArgs interface id is listed for Object. The same constructor
  // serves both the NavigationStarting and FrameNavigationStarting events.
  NavigationStartingArgs(std::wstring uri, bool user_initiated, bool redirected, UINT64 navigation)
      : Object({&IID_ICoreWebView2NavigationStartingEventArgs}),
        uri_(std::move(uri)),
        user_initiated_(user_initiated),
        redirected_(redirected),
        navigation_(navigation) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give(user_initiated_, value); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return give(redirected_, value); }
  // Reports the flag that put_Cancel stores. It is false until a handler sets it.
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give(cancel_, value); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override;
  // Read by the caller after firing to learn the handlers' verdict. Handlers cannot see it except
  // through get_Cancel.
  bool cancelled() const { return cancel_; }

 private:
  // Shared by the BOOL getters to write a C++ bool through the out pointer.
  static HRESULT give(bool state, BOOL* value);
  std::wstring uri_;
  bool user_initiated_;
  bool redirected_;
  // The same number is passed to the Starting, ContentLoading and Completed arguments of one
  // navigation. LiveWebView::raise reads "navigation" once per event and defaults it to 0, so a
  // handler can match the three events by this id.
  UINT64 navigation_;
  bool cancel_ = false;
};

// error_page defaults to false, so a caller that omits it reports an ordinary page rather than an
// error page.
class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgsDefaults> {
 public:
  explicit ContentLoadingArgs(UINT64 navigation, bool error_page = false)
      : Object({&IID_ICoreWebView2ContentLoadingEventArgs}),
        navigation_(navigation),
        error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override;

 private:
  UINT64 navigation_;
  bool error_page_;
};

// Holds only whether a new document came with the change. The new URI is not part of these
// arguments: raise stores it on the webview before firing, and handlers read it through
// get_Source.
class SourceChangedArgs final : public Object<ICoreWebView2SourceChangedEventArgsDefaults> {
 public:
  explicit SourceChangedArgs(bool new_document)
      : Object({&IID_ICoreWebView2SourceChangedEventArgs}), new_document_(new_document) {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override;

 private:
  bool new_document_;
};

// A read-only record of how one navigation ended: its success flag, its error status and the
// navigation id it belongs to.
class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgsDefaults> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 navigation)
      : Object({&IID_ICoreWebView2NavigationCompletedEventArgs}),
        success_(success),
        status_(status),
        navigation_(navigation) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override;

 private:
  bool success_;
  // raise casts this from the event's integer "status", which is 0 when the event has none.
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 navigation_;
};

// A message the page posted: its JSON text, and the string itself when the page posted a string.
class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgsDefaults> {
 public:
  // text is empty when the page posted something other than a string. raise fills it only when the
  // event has a string "string" member.
  WebMessageArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text)
      : Object({&IID_ICoreWebView2WebMessageReceivedEventArgs}),
        source_(std::move(source)),
        json_(std::move(json)),
        text_(std::move(text)) {}
  // Each call hands out a fresh copy, which the caller frees.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return hand_out_text(source_, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override { return hand_out_text(json_, json); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

 private:
  std::wstring source_;
  std::wstring json_;
  // Stays empty for non-string messages; TryGetWebMessageAsString answers from it.
  std::optional<std::wstring> text_;
};

// The frame a request came from: the top document (a main frame, no parent) or a frame inside it.
class FrameInfo final : public Object<ICoreWebView2FrameInfo2Defaults> {
 public:
  // main_frame decides the kind that get_FrameKind reports and whether get_ParentFrameInfo has a
  // parent to give.
  explicit FrameInfo(bool main_frame)
      : Object({&IID_ICoreWebView2FrameInfo, &IID_ICoreWebView2FrameInfo2}), main_frame_(main_frame) {}
  HRESULT STDMETHODCALLTYPE get_FrameKind(COREWEBVIEW2_FRAME_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_ParentFrameInfo(ICoreWebView2FrameInfo** parent) override;

 private:
  bool main_frame_;
};

// The URI and user flag come from the emulator's event. from_main_frame stays at its default of
// true when raise builds these arguments, because raise passes only the URI and the user flag. A
// handler may set Handled and supply a NewWindow webview.
class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs3Defaults> {
 public:
  explicit NewWindowArgs(std::wstring uri, bool user_initiated = true, bool from_main_frame = true)
      : Object({&IID_ICoreWebView2NewWindowRequestedEventArgs, &IID_ICoreWebView2NewWindowRequestedEventArgs2,
                &IID_ICoreWebView2NewWindowRequestedEventArgs3}),
        uri_(std::move(uri)),
        user_initiated_(user_initiated),
        from_main_frame_(from_main_frame) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** frame) override;
  bool handled() const { return handled_; }
  // True when window_ holds a webview, which happens only through put_NewWindow. raise reports it
  // as "new_window".
  bool window_given() const { return static_cast<bool>(window_); }

 private:
  std::wstring uri_;
  bool user_initiated_;
  bool from_main_frame_;
  bool handled_ = false;
  // Empty until a handler supplies a webview. The Ref keeps that webview for as long as the
  // arguments live.
  Ref<ICoreWebView2> window_;
};

// Carries only the failure kind. raise itself decides whether that kind closes the webview.
class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgsDefaults> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object({&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Headers are kept as an ordered vector of pairs rather than a map, so insertion order is kept and
// one name can appear in several entries.
class ResponseHeaders final : public Object<ICoreWebView2HttpResponseHeadersDefaults> {
 public:
  ResponseHeaders() : Object({&IID_ICoreWebView2HttpResponseHeaders}) {}
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override;
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  // Adds the lines of a CRLF-separated "Name: value" block, as CreateWebResourceResponse takes them.
  void append_block(std::wstring_view block);
  // Gives the pairs in their stored order, for building the [name, value] list of a response's
  // JSON.
  const std::vector<std::pair<std::wstring, std::wstring>>& all() const { return headers_; }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
};

// A response made by CreateWebResourceResponse with its content stream, status, reason and header
// block. A handler can replace the content, status and reason through the put_ methods before the
// runtime reads them back.
class Response final : public Object<ICoreWebView2WebResourceResponseDefaults> {
 public:
  Response(IStream* content, int status, std::wstring reason);
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    return hand_out(content_.get(), content);
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    return hand_out(headers_.get(), headers);
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    return hand_out_text(reason_, reason);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;
  // Used by CreateWebResourceResponse to append the caller's header block before the response is
  // handed out.
  ResponseHeaders& headers() { return *headers_.get(); }
  // status() and reason() give the current values, including any changes made by a handler.
  int status() const { return status_; }
  const std::wstring& reason() const { return reason_; }
  // Reads the content stream to its end (from where it stands, as the runtime does); empty without one.
  std::string read_body();

 private:
  // May hold no stream; read_body then gives an empty body.
  Ref<IStream> content_;
  int status_;
  std::wstring reason_;
  // Handed out through get_Headers and also reached directly by headers().
  Ref<ResponseHeaders> headers_;
};

// What a response the shell's handler set holds: status, reason, headers ([name, value] pairs) and the
// body in hexadecimal ("body_hex"); its content stream is read to the end.
nlohmann::json response_json(Response& response);

// The request as the event gave it. The method defaults to GET when the emulator's event omits it,
// through WebResourceRequestedArgs' default.
class Request final : public Object<ICoreWebView2WebResourceRequestDefaults> {
 public:
  explicit Request(std::wstring uri, std::wstring method = L"GET")
      : Object({&IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)), method_(std::move(method)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return hand_out_text(method_, method); }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;

 private:
  std::wstring uri_;
  std::wstring method_;
};

// Builds its own Request from the event's URI and method. The response stays empty until a handler
// puts one, and raise reads it back through response() after firing.
class WebResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgsDefaults> {
 public:
  WebResourceRequestedArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                           std::wstring method = L"GET")
      : Object({&IID_ICoreWebView2WebResourceRequestedEventArgs}),
        request_(Ref<Request>::adopt(new Request(std::move(uri), std::move(method)))),
        context_(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return hand_out(request_.get(), request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    return hand_out(response_.get(), response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
  // Returns the raw pointer without handing out a reference, so it is only good while these
  // arguments hold the response. raise casts it to Response, so a response from some other source
  // reads as null.
  ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

 private:
  Ref<Request> request_;
  // Held as the interface type, so put_Response can accept any ICoreWebView2WebResourceResponse,
  // not only this file's Response.
  Ref<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// A page's request for a permission; the frame's handlers see it first, then the webview's unless one
// of the frame's marked it handled.
class PermissionArgs final : public Object<ICoreWebView2PermissionRequestedEventArgs2Defaults> {
 public:
  // The state starts at DEFAULT and Handled starts false, so a request no handler touches reports
  // the default state.
  PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated)
      : Object({&IID_ICoreWebView2PermissionRequestedEventArgs,
                &IID_ICoreWebView2PermissionRequestedEventArgs2}),
        uri_(std::move(uri)),
        kind_(kind),
        user_initiated_(user_initiated) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override;
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
  // state() and handled() let the caller read the handlers' outcome once firing is done.
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }
  bool handled() const { return handled_; }

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  bool user_initiated_;
  // COREWEBVIEW2_PERMISSION_STATE_DEFAULT until a handler calls put_State.
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  bool handled_ = false;
};

// One entry of the runtime's context menu: its unlocalised name and its kind.
class ContextMenuItem final : public Object<ICoreWebView2ContextMenuItemDefaults> {
 public:
  // The name and kind are fixed when the item is made; only the collection holding the item can
  // change.
  ContextMenuItem(std::wstring name, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind)
      : Object({&IID_ICoreWebView2ContextMenuItem}), name_(std::move(name)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override { return hand_out_text(name_, name); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* kind) override;
  const std::wstring& name() const { return name_; }
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind() const { return kind_; }

 private:
  std::wstring name_;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_;
};

// An ordered list of items. RemoveValueAtIndex lets a handler drop entries, and items() shows what
// is left once the handlers have run.
class ContextMenuItems final : public Object<ICoreWebView2ContextMenuItemCollectionDefaults> {
 public:
  ContextMenuItems() : Object({&IID_ICoreWebView2ContextMenuItemCollection}) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override;
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** item) override;
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override;
  // Builds the menu before the event is raised. Items are kept in the order appended.
  void append(Ref<ContextMenuItem> item) { items_.push_back(std::move(item)); }
  const std::vector<Ref<ContextMenuItem>>& items() const { return items_; }

 private:
  std::vector<Ref<ContextMenuItem>> items_;
};

// Hands the handler the menu collection it was made with, so entries a handler removes are gone
// from that collection.
class ContextMenuArgs final : public Object<ICoreWebView2ContextMenuRequestedEventArgsDefaults> {
 public:
  explicit ContextMenuArgs(Ref<ContextMenuItems> items)
      : Object({&IID_ICoreWebView2ContextMenuRequestedEventArgs}), items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) override {
    return hand_out(items_.get(), items);
  }

 private:
  Ref<ContextMenuItems> items_;
};

// Gives the handler the new frame. The Ref keeps the frame while the arguments live.
class FrameCreatedArgs final : public Object<ICoreWebView2FrameCreatedEventArgsDefaults> {
 public:
  explicit FrameCreatedArgs(ICoreWebView2Frame* frame)
      : Object({&IID_ICoreWebView2FrameCreatedEventArgs}), frame_(frame) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) override {
    return hand_out(frame_.get(), frame);
  }

 private:
  Ref<ICoreWebView2Frame> frame_;
};

// A download about to start (ICoreWebView2_4's DownloadStarting): its operation gives the URL, and the
// handler may cancel it before anything is written.
class DownloadOperation final : public Object<ICoreWebView2DownloadOperationDefaults> {
 public:
  // Only the URI is held. The operation exists to answer get_Uri for a DownloadStarting handler.
  explicit DownloadOperation(std::wstring uri) : Object({&IID_ICoreWebView2DownloadOperation}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_text(uri_, uri); }

 private:
  std::wstring uri_;
};

// Builds its own DownloadOperation from the URI. Cancel and Handled start false, and cancelled()
// and handled() expose a handler's choices after firing.
class DownloadStartingArgs final : public Object<ICoreWebView2DownloadStartingEventArgsDefaults> {
 public:
  explicit DownloadStartingArgs(std::wstring uri)
      : Object({&IID_ICoreWebView2DownloadStartingEventArgs}),
        operation_(Ref<DownloadOperation>::adopt(new DownloadOperation(std::move(uri)))) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    return hand_out(operation_.get(), operation);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
  bool cancelled() const { return cancelled_; }
  bool handled() const { return handled_; }

 private:
  Ref<DownloadOperation> operation_;
  bool cancelled_ = false;
  bool handled_ = false;
};

}  // namespace corvan::webview2_double
