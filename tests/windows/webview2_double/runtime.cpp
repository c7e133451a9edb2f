// A test double of the WebView2 runtime: the loader's two entry points, the environment, controller,
// webview and settings, and the test's commands that drive them (channel.h).
//
// It checks our side of the contract only: which calls the shell makes, with which arguments, and what
// the shell does with the events the runtime would fire. It renders nothing, runs no script and loads
// nothing from the network; the order and form of its events follow Microsoft's documentation of the
// runtime, which only a real runtime can confirm (docs/windows-checklist.md). Completions run later on
// the UI thread, as the runtime's do. A method the shell calls that the double does not implement
// answers E_NOTIMPL and is reported, so the test sees it.
#include <cstdint>
#include <cwchar>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "channel.h"
#include "event_args.h"
#include "live_runtime.h"
#include "platform/system/win32/wide_text.h"
#include "shared_parts.h"
#include "support/json.h"

namespace corvan::webview2_double {
namespace {

nlohmann::json text_or_null(LPCWSTR text) {
  return text == nullptr ? nlohmann::json() : nlohmann::json(text_of(text));
}

// Whether a WebView2 filter ("*" matches any run of characters) matches the URI.
bool filter_matches(std::wstring_view filter, std::wstring_view uri) {
  if (filter.empty()) return uri.empty();
  if (filter.front() == L'*') {
    for (std::size_t skip = 0; skip <= uri.size(); ++skip) {
      if (filter_matches(filter.substr(1), uri.substr(skip))) return true;
    }
    return false;
  }
  return !uri.empty() && filter.front() == uri.front() && filter_matches(filter.substr(1), uri.substr(1));
}

// A frame inside the page: the shell may follow its permission requests.
class Frame final : public Object<ICoreWebView2Frame3Defaults> {
 public:
  Frame() : Object({&IID_ICoreWebView2Frame, &IID_ICoreWebView2Frame2, &IID_ICoreWebView2Frame3}) {}
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(
      ICoreWebView2FramePermissionRequestedEventHandler* handler, EventRegistrationToken* token) override {
    return permission_requested_.add("ICoreWebView2Frame3::add_PermissionRequested", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
    return permission_requested_.remove("ICoreWebView2Frame3::remove_PermissionRequested", token);
  }
  void request_permission(PermissionArgs& args) { permission_requested_.fire(this, &args); }

 private:
  Handlers<ICoreWebView2FramePermissionRequestedEventHandler> permission_requested_{
      "FramePermissionRequested"};
};

class WebView final : public Object<ICoreWebView2_11Defaults> {
 public:
  WebView()
      : Object({&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
                &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8,
                &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11}),
        settings_(Ref<Settings>::adopt(new Settings())) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    record_call("ICoreWebView2::get_Settings");
    return hand_out(settings_.get(), settings);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    record_call("ICoreWebView2::get_Source");
    return hand_out_text(source_, uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record_call("ICoreWebView2::Navigate", {text_of(uri)});
    if (uri == nullptr) return E_INVALIDARG;
    std::wstring target(uri);
    Ref<WebView> self(this);
    post_task([self, target] { self->navigate(target, {.user_initiated = false}); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record_call("ICoreWebView2::Reload");
    Ref<WebView> self(this);
    post_task([self] { self->navigate(self->source_, {.user_initiated = false}); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    record_call("ICoreWebView2::ExecuteScript", {text_of(script)});
    Ref<ICoreWebView2ExecuteScriptCompletedHandler> handler(done);
    if (handler) post_task([handler] { handler->Invoke(S_OK, L"null"); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    record_call("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", {text_of(script)});
    Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler(done);
    std::wstring id = L"script-" + std::to_wstring(++scripts_);
    if (handler) post_task([handler, id] { handler->Invoke(S_OK, id.c_str()); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    record_call("ICoreWebView2::PostWebMessageAsJson", {text_of(json)});
    return json == nullptr ? E_INVALIDARG : S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record_call("ICoreWebView2::AddWebResourceRequestedFilter",
                {text_or_null(uri), static_cast<int>(context)});
    if (uri == nullptr) return E_INVALIDARG;
    filters_.emplace_back(uri, context);
    return S_OK;
  }

#define CORVAN_DOUBLE_EVENT(Event, Handler, list)                                                   \
  HRESULT STDMETHODCALLTYPE add_##Event(Handler* handler, EventRegistrationToken* token) override { \
    return list.add("ICoreWebView2::add_" #Event, handler, token);                                  \
  }                                                                                                 \
  HRESULT STDMETHODCALLTYPE remove_##Event(EventRegistrationToken token) override {                 \
    return list.remove("ICoreWebView2::remove_" #Event, token);                                     \
  }
  CORVAN_DOUBLE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting_)
  CORVAN_DOUBLE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                      frame_navigation_starting_)
  CORVAN_DOUBLE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_)
  CORVAN_DOUBLE_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, source_changed_)
  CORVAN_DOUBLE_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler, history_changed_)
  CORVAN_DOUBLE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                      navigation_completed_)
  CORVAN_DOUBLE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, web_message_received_)
  CORVAN_DOUBLE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_requested_)
  CORVAN_DOUBLE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                      web_resource_requested_)
  CORVAN_DOUBLE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
  CORVAN_DOUBLE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler,
                      permission_requested_)
#undef CORVAN_DOUBLE_EVENT
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    return frame_created_.add("ICoreWebView2_4::add_FrameCreated", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) override {
    return frame_created_.remove("ICoreWebView2_4::remove_FrameCreated", token);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    return download_starting_.add("ICoreWebView2_4::add_DownloadStarting", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override {
    return download_starting_.remove("ICoreWebView2_4::remove_DownloadStarting", token);
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return context_menu_requested_.add("ICoreWebView2_11::add_ContextMenuRequested", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) override {
    return context_menu_requested_.remove("ICoreWebView2_11::remove_ContextMenuRequested", token);
  }

  const Settings& settings() const {
    return *settings_.get();
  }

  // A frame appears in the page: FrameCreated, with the frame kept for later requests. Its number.
  std::size_t create_frame() {
    frames_.push_back(Ref<Frame>::adopt(new Frame()));
    auto args = Ref<FrameCreatedArgs>::adopt(new FrameCreatedArgs(frames_.back().get()));
    frame_created_.fire(this, args.get());
    return frames_.size() - 1;
  }

  // A response the runtime turns into a download (an attachment, a type no page shows, a link with the
  // download attribute): DownloadStarting before anything is written. If not cancelled, the runtime saves
  // it into the default folder, showing its download UI unless the handler marked the event handled.
  nlohmann::json start_download(const std::wstring& uri) {
    auto args = Ref<DownloadStartingArgs>::adopt(new DownloadStartingArgs(uri));
    download_starting_.fire(this, args.get());
    return {{"cancelled", args->cancelled()}, {"handled", args->handled()}};
  }

  // A permission request, from the main frame or from frame `frame`: the frame's handlers first, then,
  // unless one of them marked it handled, the webview's (the runtime raises both for a frame).
  nlohmann::json request_permission(const std::wstring& uri, int kind, std::optional<std::size_t> frame) {
    auto args = Ref<PermissionArgs>::adopt(
        new PermissionArgs(uri, static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind), true));
    if (frame) {
      if (*frame >= frames_.size()) return {{"error", "no such frame"}};
      frames_[*frame]->request_permission(*args.get());
    }
    if (!args->handled()) permission_requested_.fire(this, args.get());
    return {{"state", static_cast<int>(args->state())}, {"handled", args->handled()}};
  }

  // The context menu with the given items ([name, kind] pairs), as the page's right click opens it: the
  // items left after ContextMenuRequested, in order ([name, kind]).
  nlohmann::json open_context_menu(const nlohmann::json& entries) {
    auto items = Ref<ContextMenuItems>::adopt(new ContextMenuItems());
    for (const auto& entry : entries) {
      items->append(Ref<ContextMenuItem>::adopt(
          new ContextMenuItem(system::wide_of(entry.at(0).get<std::string>()),
                              static_cast<COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND>(entry.at(1).get<int>()))));
    }
    auto args = Ref<ContextMenuArgs>::adopt(new ContextMenuArgs(items));
    context_menu_requested_.fire(this, args.get());
    nlohmann::json left = nlohmann::json::array();
    for (const auto& item : items->items())
      left.push_back({system::utf8_of(item->name()), static_cast<int>(item->kind())});
    return left;
  }

  // How the answer to a navigation's last request ends it.
  enum class Ending {
    document,    // a document: it replaces the one shown
    no_content,  // a download, or a 204/205 answer: no document, the shown one stays
    failure,     // the request failed (its status below); the built-in error page shows when enabled
  };

  struct Navigation {
    bool frame = false;
    bool user_initiated = true;
    std::vector<std::wstring> redirects{};  // the hops the server redirects the navigation through
    Ending ending = Ending::document;
    COREWEBVIEW2_WEB_ERROR_STATUS failure = COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
  };

  // A navigation in the runtime's documented order: NavigationStarting (FrameNavigationStarting for a
  // frame), and again for every redirect hop with the same navigation id and IsRedirected; a cancelled
  // main-frame navigation or hop completes unsuccessfully (OPERATION_CANCELED) and the document shown
  // stays. Otherwise the document's request to the shell's resource handler when a filter matches, then
  // by the ending: SourceChanged, ContentLoading, HistoryChanged and NavigationCompleted for a document
  // (the error page's, marked IsErrorPage, after a failure while the built-in error page is on);
  // NavigationCompleted alone, unsuccessful, for no content (CONNECTION_ABORTED, as the runtime reports
  // a download or a 204) and for a failure without the error page.
  nlohmann::json navigate(const std::wstring& uri, Navigation navigation) {
    UINT64 id = ++navigations_;
    nlohmann::json outcome = {
        {"event", "navigation"}, {"url", system::utf8_of(uri)}, {"frame", navigation.frame}};
    std::vector<std::wstring> targets{uri};
    targets.insert(targets.end(), navigation.redirects.begin(), navigation.redirects.end());
    outcome["cancelled"] = false;
    for (std::size_t hop = 0; hop < targets.size(); ++hop) {
      auto starting = Ref<NavigationStartingArgs>::adopt(
          new NavigationStartingArgs(targets[hop], navigation.user_initiated, hop > 0, id));
      (navigation.frame ? frame_navigation_starting_ : navigation_starting_).fire(this, starting.get());
      if (!starting->cancelled()) continue;
      outcome["cancelled"] = true;
      outcome["cancelled_at"] = system::utf8_of(targets[hop]);
      if (navigation.frame) return finish(outcome);
      complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id);
      return finish(outcome);
    }
    if (navigation.frame) return finish(outcome);
    const std::wstring& target = targets.back();
    if (matches_filter(target, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)) {
      outcome["response"] = request(target, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    }
    BOOL error_page_enabled = TRUE;
    settings_->get_IsBuiltInErrorPageEnabled(&error_page_enabled);
    if (navigation.ending == Ending::no_content ||
        (navigation.ending == Ending::failure && !error_page_enabled)) {
      complete(false,
               navigation.ending == Ending::no_content ? COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED
                                                       : navigation.failure,
               id);
      return finish(outcome);
    }
    const bool error_page = navigation.ending == Ending::failure;
    source_ = target;
    auto changed = Ref<SourceChangedArgs>::adopt(new SourceChangedArgs(true));
    source_changed_.fire(this, changed.get());
    auto loading = Ref<ContentLoadingArgs>::adopt(new ContentLoadingArgs(id, error_page));
    content_loading_.fire(this, loading.get());
    history_changed_.fire(this, static_cast<IUnknown*>(nullptr));
    if (error_page) {
      complete(false, navigation.failure, id);
    } else {
      complete(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id);
    }
    return finish(outcome);
  }

  void complete(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id) {
    auto completed = Ref<NavigationCompletedArgs>::adopt(new NavigationCompletedArgs(success, status, id));
    navigation_completed_.fire(this, completed.get());
  }

  // A change of address within the document (pushState, a fragment): SourceChanged without a new
  // document, then HistoryChanged.
  void change_address(const std::wstring& uri) {
    source_ = uri;
    auto changed = Ref<SourceChangedArgs>::adopt(new SourceChangedArgs(false));
    source_changed_.fire(this, changed.get());
    history_changed_.fire(this, static_cast<IUnknown*>(nullptr));
  }

  // Asks the shell's resource handler for the URI, as the runtime does for a filtered request; the
  // outcome holds the response the handler set, or "response": null when it set none.
  nlohmann::json request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    auto args = Ref<WebResourceRequestedArgs>::adopt(new WebResourceRequestedArgs(uri, context));
    web_resource_requested_.fire(this, args.get());
    auto* response = dynamic_cast<Response*>(args->response());
    if (response == nullptr) return nullptr;
    return response_json(*response);
  }

  void post_message(const std::wstring& source, const std::wstring& json, std::optional<std::wstring> text) {
    auto args = Ref<WebMessageArgs>::adopt(new WebMessageArgs(source, json, std::move(text)));
    web_message_received_.fire(this, args.get());
  }

  nlohmann::json request_new_window(const std::wstring& uri, bool user_initiated, bool from_main_frame) {
    auto args = Ref<NewWindowArgs>::adopt(new NewWindowArgs(uri, user_initiated, from_main_frame));
    new_window_requested_.fire(this, args.get());
    return {{"handled", args->handled()}, {"new_window", args->window_given()}};
  }

  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto args = Ref<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind));
    process_failed_.fire(this, args.get());
  }

 private:
  bool matches_filter(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
    for (const auto& [filter, filtered] : filters_) {
      if ((filtered == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filtered == context) &&
          filter_matches(filter, uri)) {
        return true;
      }
    }
    return false;
  }
  static nlohmann::json finish(nlohmann::json outcome) {
    report(outcome);
    return outcome;
  }

  Ref<Settings> settings_;
  std::wstring source_ = L"about:blank";
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
  UINT64 navigations_ = 0;
  int scripts_ = 0;
  std::vector<Ref<Frame>> frames_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_{"NavigationStarting"},
      frame_navigation_starting_{"FrameNavigationStarting"};
  Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading_{"ContentLoading"};
  Handlers<ICoreWebView2SourceChangedEventHandler> source_changed_{"SourceChanged"};
  Handlers<ICoreWebView2HistoryChangedEventHandler> history_changed_{"HistoryChanged"};
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_{"NavigationCompleted"};
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_{"WebMessageReceived"};
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_{"NewWindowRequested"};
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_{"WebResourceRequested"};
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_{"ProcessFailed"};
  Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested_{"PermissionRequested"};
  Handlers<ICoreWebView2FrameCreatedEventHandler> frame_created_{"FrameCreated"};
  Handlers<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_requested_{"ContextMenuRequested"};
  Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting_{"DownloadStarting"};
};

// The one webview of the process, which the test's commands drive.
Ref<WebView>& current_webview() {
  static Ref<WebView> webview;
  return webview;
}

// The value of WEBVIEW2_DEFAULT_BACKGROUND_COLOR when the environment was created: eight hexadecimal
// digits, alpha first, with an optional "0x"; fewer digits leave the alpha 0. None when unset or not hex.
std::optional<COREWEBVIEW2_COLOR>& first_frame_color() {
  static std::optional<COREWEBVIEW2_COLOR> color;
  return color;
}

std::optional<COREWEBVIEW2_COLOR> color_of_variable(const std::wstring& text) {
  std::wstring digits = text;
  if (digits.starts_with(L"0x") || digits.starts_with(L"0X")) digits.erase(0, 2);
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (wchar_t digit : digits) {
    const int nibble = digit >= L'0' && digit <= L'9'   ? digit - L'0'
                       : digit >= L'a' && digit <= L'f' ? digit - L'a' + 10
                       : digit >= L'A' && digit <= L'F' ? digit - L'A' + 10
                                                        : -1;
    if (nibble < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(nibble);
  }
  return COREWEBVIEW2_COLOR{.A = static_cast<BYTE>(value >> 24),
                            .R = static_cast<BYTE>(value >> 16),
                            .G = static_cast<BYTE>(value >> 8),
                            .B = static_cast<BYTE>(value)};
}

class Controller final : public Object<ICoreWebView2Controller2Defaults> {
 public:
  explicit Controller(HWND parent)
      : Object({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}),
        parent_(parent),
        webview_(Ref<WebView>::adopt(new WebView())),
        background_(first_frame_color().value_or(COREWEBVIEW2_COLOR{255, 255, 255, 255})) {}

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    record_call("ICoreWebView2Controller::get_CoreWebView2");
    return hand_out(webview_.get(), webview);
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (visible == nullptr) return E_POINTER;
    *visible = visible_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record_call("ICoreWebView2Controller::put_IsVisible", {visible != FALSE});
    visible_ = visible != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (bounds == nullptr) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record_call("ICoreWebView2Controller::put_Bounds",
                {bounds.left, bounds.top, bounds.right, bounds.bottom});
    bounds_ = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    record_call("ICoreWebView2Controller::MoveFocus", {static_cast<int>(reason)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record_call("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record_call("ICoreWebView2Controller::Close");
    if (current_webview().get() == webview_.get()) current_webview() = Ref<WebView>();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    if (color == nullptr) return E_POINTER;
    *color = background_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    record_call("ICoreWebView2Controller2::put_DefaultBackgroundColor", {color.A, color.R, color.G, color.B});
    background_ = color;
    return S_OK;
  }
  WebView* webview() const { return webview_.get(); }
  HWND parent() const { return parent_; }
  nlohmann::json state() const {
    return {{"visible", visible_},
            {"background", {background_.A, background_.R, background_.G, background_.B}}};
  }

 private:
  HWND parent_;
  Ref<WebView> webview_;
  bool visible_ = true;
  RECT bounds_{};
  COREWEBVIEW2_COLOR background_;
};

// The controller of the one webview, for the test's window actions.
Ref<Controller>& current_controller() {
  static Ref<Controller> controller;
  return controller;
}

// What a user does to the shell's window, done to the webview's parent: moving it, minimising and
// restoring it, closing it.
nlohmann::json act_on_window(const std::string& action) {
  Ref<Controller> controller = current_controller();
  if (!controller) return {{"error", "no controller"}};
  HWND window = controller->parent();
  if (!IsWindow(window)) return {{"error", "the window is gone"}};
  if (action == "move") {
    RECT frame{};
    GetWindowRect(window, &frame);
    SetWindowPos(window, nullptr, frame.left + 24, frame.top + 16, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (action == "minimize") {
    ShowWindow(window, SW_MINIMIZE);
  } else if (action == "restore") {
    ShowWindow(window, SW_RESTORE);
  } else if (action == "close") {
    PostMessageW(window, WM_CLOSE, 0, 0);
  } else {
    return {{"error", "unknown window action"}};
  }
  nlohmann::json outcome = controller->state();
  RECT frame{};
  if (GetWindowRect(window, &frame)) outcome["frame"] = {frame.left, frame.top, frame.right, frame.bottom};
  return outcome;
}

class Environment final : public Object<ICoreWebView2EnvironmentDefaults> {
 public:
  Environment() : Object({&IID_ICoreWebView2Environment}) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    record_call("ICoreWebView2Environment::CreateCoreWebView2Controller", {IsWindow(parent) != FALSE});
    if (done == nullptr) return E_INVALIDARG;
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler(done);
    post_task([handler, parent] {
      auto controller = Ref<Controller>::adopt(new Controller(parent));
      current_webview() = Ref<WebView>(controller->webview());
      current_controller() = controller;
      handler->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    record_call("ICoreWebView2Environment::CreateWebResourceResponse",
                {content != nullptr, status, text_or_null(reason), text_or_null(headers)});
    if (response == nullptr) return E_POINTER;
    auto* created = new Response(content, status, reason == nullptr ? L"" : reason);
    if (headers != nullptr) created->headers().append_block(headers);
    *response = created;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
};

constexpr const wchar_t* browser_version = L"120.0.2210.91";

HRESULT STDMETHODCALLTYPE Environment::get_BrowserVersionString(LPWSTR* version) {
  record_call("ICoreWebView2Environment::get_BrowserVersionString");
  return hand_out_text(browser_version, version);
}

std::wstring wide_member(const nlohmann::json& command, const char* name) {
  auto member = command.find(name);
  return member != command.end() && member->is_string() ? system::wide_of(member->get<std::string>()) : L"";
}

bool flag(const nlohmann::json& command, const char* name) {
  auto member = command.find(name);
  return member != command.end() && member->is_boolean() && member->get<bool>();
}

// One command of the test, on the UI thread. The answer names the command's id and carries its outcome.
void run_command(const nlohmann::json& command) {
  nlohmann::json answer = {{"done", command.value("id", nlohmann::json())}};
  std::string action = command.value("do", "");
  Ref<WebView> webview = current_webview();
  if (!webview) {
    answer["error"] = "no webview";
  } else if (action == "navigate") {
    WebView::Navigation navigation{.frame = flag(command, "frame"), .user_initiated = flag(command, "user")};
    if (auto hops = command.find("redirects"); hops != command.end() && hops->is_array()) {
      for (const auto& hop : *hops) {
        if (hop.is_string()) navigation.redirects.push_back(system::wide_of(hop.get<std::string>()));
      }
    }
    const std::string ending = command.value("ends", "document");
    if (ending == "no_content") navigation.ending = WebView::Ending::no_content;
    if (ending == "failure") {
      navigation.ending = WebView::Ending::failure;
      navigation.failure = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(
          command.value("status", static_cast<int>(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT)));
    }
    answer["outcome"] = webview->navigate(wide_member(command, "url"), std::move(navigation));
  } else if (action == "address") {
    webview->change_address(wide_member(command, "url"));
  } else if (action == "request") {
    answer["response"] =
        webview->request(wide_member(command, "url"), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  } else if (action == "message" && flag(command, "frame")) {
    // A frame's postMessage raises the frame's own WebMessageReceived (ICoreWebView2Frame2), never the
    // webview's; the shell follows no frame's events, so the message reaches nobody.
    answer["outcome"] = {{"event", "frame_message"}, {"delivered", false}};
  } else if (action == "message") {
    auto text = command.find("string");
    if (text != command.end() && text->is_string()) {
      webview->post_message(wide_member(command, "source"), system::wide_of(corvan::canonical_json(*text)),
                            system::wide_of(text->get<std::string>()));
    } else {
      webview->post_message(wide_member(command, "source"), wide_member(command, "json"), std::nullopt);
    }
  } else if (action == "new_window") {
    // As a link click in the top document unless the command says otherwise.
    const bool user = command.value("user", true);
    const bool main_frame = command.value("main_frame", true);
    answer["outcome"] = webview->request_new_window(wide_member(command, "url"), user, main_frame);
  } else if (action == "download") {
    answer["outcome"] = webview->start_download(wide_member(command, "url"));
  } else if (action == "settings") {
    answer["settings"] = webview->settings().values();
  } else if (action == "frame") {
    answer["frame"] = webview->create_frame();
  } else if (action == "permission") {
    std::optional<std::size_t> frame;
    if (auto member = command.find("frame"); member != command.end() && member->is_number_unsigned())
      frame = member->get<std::size_t>();
    answer["outcome"] =
        webview->request_permission(wide_member(command, "uri"), command.value("kind", 0), frame);
  } else if (action == "context_menu") {
    answer["items"] = webview->open_context_menu(command.value("items", nlohmann::json::array()));
  } else if (action == "window") {
    answer["outcome"] = act_on_window(command.value("act", ""));
  } else if (action == "process_failed") {
    const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(command.value("kind", 0));
    webview->fail_process(kind);
    // The browser process took the webview with it: it no longer takes commands, and the shell has to
    // make a new environment and controller.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED &&
        current_webview().get() == webview.get())
      current_webview() = Ref<WebView>();
  } else {
    answer["error"] = "unknown command";
  }
  report(answer);
}

}  // namespace

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  wchar_t value[64]{};
  const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  if (length == 0 || length >= std::size(value)) return std::nullopt;
  return std::wstring(value, length);
}

HRESULT unimplemented(const char* method) {
  report({{"unimplemented", method}});
  return E_NOTIMPL;
}

}  // namespace corvan::webview2_double

using namespace corvan::webview2_double;

STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  if (live_mode()) {
    if (done == nullptr) return E_INVALIDARG;
    return create_live_environment(done);
  }
  const std::optional<std::wstring> color = environment_variable(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR");
  record_call("CreateCoreWebView2EnvironmentWithOptions",
              {text_or_null(browser_folder), text_or_null(user_data_folder), options != nullptr,
               color ? nlohmann::json(corvan::system::utf8_of(*color)) : nlohmann::json()});
  if (done == nullptr) return E_INVALIDARG;
  first_frame_color() = color ? color_of_variable(*color) : std::nullopt;
  start_commands(run_command);
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler(done);
  // The runtime found at first may be unusable when the environment is made (removed meanwhile, or
  // broken): the creation then completes with the failure, which the test names in this variable.
  const std::optional<std::wstring> failure =
      environment_variable(L"CORVAN_WEBVIEW2_DOUBLE_ENVIRONMENT_FAILURE");
  const HRESULT outcome = failure ? static_cast<HRESULT>(std::wcstoul(failure->c_str(), nullptr, 16)) : S_OK;
  post_task([handler, outcome] {
    if (FAILED(outcome)) {
      handler->Invoke(outcome, nullptr);
      return;
    }
    auto environment = Ref<Environment>::adopt(new Environment());
    handler->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  record_call("GetAvailableCoreWebView2BrowserVersionString", {text_or_null(browser_folder)});
  if (version == nullptr) return E_POINTER;
  return hand_out_text(browser_version, version);
}
