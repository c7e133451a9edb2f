/*
 * Stands in for the WebView2 runtime by forwarding the shell's calls to an external emulator and
 * turning the emulator's messages back into completions and events. create_live_environment starts
 * the command channel with run_live_message as its receiver and asks the emulator for an
 * environment. Every asynchronous call goes through live_call, which stores the call's completion
 * under the ticket from record_call_with_ticket until a "complete" message with that ticket
 * arrives. Creating a controller builds a LiveController, which holds one LiveWebView and owns a
 * LiveView, and publishes both through live_webview() and live_view(), so "event" messages reach
 * LiveWebView::raise and "Frame" data reaches the view. Events with a ticket are answered with the
 * handlers' choices. Close, or a browser-process failure, marks the webview closed, and its
 * guarded methods then return live_closed.
 */
#include "live_runtime.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "channel.h"
#include "event_args.h"
#include "live_view.h"
#include "platform/system/win32/wide_text.h"
#include "shared_parts.h"

namespace corvan::webview2_double {
namespace {

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE): the answer of the runtime's objects once the browser
// process has gone and the webview is closed.
const HRESULT live_closed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

using Completion = std::function<void(HRESULT, const std::wstring&)>;

// Completions waiting for the emulator, by ticket; used on the UI thread only.
std::map<std::int64_t, Completion>& live_completions() {
  // A function-local static, so the map is built on first use and lasts for the whole process. An
  // entry is erased when its completion runs.
  static std::map<std::int64_t, Completion> waiting;
  return waiting;
}

void live_call(const char* method, nlohmann::json arguments, Completion done) {
  // The call is recorded first to obtain its ticket, and the completion is stored under that
  // ticket. Completions run only from run_live_message on the same thread, so a reply cannot be
  // looked up before this assignment ends.
  live_completions()[record_call_with_ticket(method, std::move(arguments))] = std::move(done);
}

std::string live_text(LPCWSTR text) {
  // A null pointer becomes an empty string instead of being converted.
  return text == nullptr ? std::string() : system::utf8_of(text);
}

// A missing or non-string member gives an empty text. For example, {"uri": 5} yields L"".
std::wstring live_member(const nlohmann::json& message, const char* name) {
  auto member = message.find(name);
  return member != message.end() && member->is_string() ? system::wide_of(member->get<std::string>())
                                                        : std::wstring();
}

// Only a JSON true counts. A missing member, the string "true" or the number 1 all give false.
bool live_flag(const nlohmann::json& message, const char* name) {
  auto member = message.find(name);
  return member != message.end() && member->is_boolean() && member->get<bool>();
}

void live_answer(const nlohmann::json& event, nlohmann::json outcome) {
  auto ticket = event.find("ticket");
  // Events without a ticket expect no answer, so nothing is reported for them.
  if (ticket == event.end()) return;
  // The ticket is echoed back under "answer". For example, event {"ticket":7} with outcome
  // {"cancel":true} reports {"cancel":true,"answer":7}.
  outcome["answer"] = *ticket;
  report(outcome);
}

// The view of the controller the emulator's frames go to.
LiveView*& live_view() {
  // A raw pointer to the view owned by the current LiveController. The controller clears it in
  // Close and in its destructor, but only while it still points at that controller's own view.
  static LiveView* view = nullptr;
  return view;
}

// The webview the shell drives. Most calls are recorded for the test and succeed at once, while
// ExecuteScript and AddScriptToExecuteOnDocumentCreated complete later through live_call. Once
// closed_ is set, every method here except the remove_ ones returns live_closed.
class LiveWebView final : public Object<ICoreWebView2Defaults> {
 public:
  // The Settings object is made once and the same one is handed out by every get_Settings.
  LiveWebView() : Object({&IID_ICoreWebView2}), settings_(Ref<Settings>::adopt(new Settings())) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (closed_) return live_closed;
    return hand_out(settings_.get(), settings);
  }
  // The source is the one the last SourceChanged announced, as the runtime's property reads.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (closed_) return live_closed;
    return hand_out_text(source_, uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (closed_) return live_closed;
    // The closed check comes before the null check, so a closed webview answers live_closed even
    // for a null URI.
    if (uri == nullptr) return E_INVALIDARG;
    record_call("ICoreWebView2::Navigate", {live_text(uri)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (closed_) return live_closed;
    record_call("ICoreWebView2::Reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    if (closed_) return live_closed;
    if (script == nullptr) return E_INVALIDARG;
    // The Ref captured by the completion holds the handler until the emulator's reply comes, after
    // this method has returned.
    Ref<ICoreWebView2ExecuteScriptCompletedHandler> handler(done);
    live_call("ICoreWebView2::ExecuteScript", {live_text(script)},
              [handler](HRESULT result, const std::wstring& json) {
                // A null handler is allowed. The call is still recorded, and its result is
                // dropped.
                if (handler) handler->Invoke(result, json.c_str());
              });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    if (closed_) return live_closed;
    if (script == nullptr) return E_INVALIDARG;
    Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler(done);
    live_call("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", {live_text(script)},
              [handler](HRESULT result, const std::wstring& id) {
                if (handler) handler->Invoke(result, id.c_str());
              });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (closed_) return live_closed;
    if (json == nullptr) return E_INVALIDARG;
    record_call("ICoreWebView2::PostWebMessageAsJson", {live_text(json)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (closed_) return live_closed;
    if (text == nullptr) return E_INVALIDARG;
    record_call("ICoreWebView2::PostWebMessageAsString", {live_text(text)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (closed_) return live_closed;
    if (uri == nullptr) return E_INVALIDARG;
    // The resource context is sent as its integer value beside the URI filter.
    record_call("ICoreWebView2::AddWebResourceRequestedFilter", {live_text(uri), static_cast<int>(context)});
    return S_OK;
  }

// add_ is refused after close, but remove_ is not, so handlers can still be unsubscribed from a
// closed webview. Each generated method gives its list the recorded call name, built from the
// event name.
#define CORVAN_LIVE_EVENT(Event, Handler, list)                                                     \
  HRESULT STDMETHODCALLTYPE add_##Event(Handler* handler, EventRegistrationToken* token) override { \
    if (closed_) return live_closed;                                                                \
    return list.add("ICoreWebView2::add_" #Event, handler, token);                                  \
  }                                                                                                 \
  HRESULT STDMETHODCALLTYPE remove_##Event(EventRegistrationToken token) override {                 \
    return list.remove("ICoreWebView2::remove_" #Event, token);                                     \
  }
  // NavigationStarting and FrameNavigationStarting share a handler type but keep separate lists,
  // and raise picks one of them by the event name.
  CORVAN_LIVE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting_)
  CORVAN_LIVE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                    frame_navigation_starting_)
  CORVAN_LIVE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_)
  CORVAN_LIVE_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, source_changed_)
  CORVAN_LIVE_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler, history_changed_)
  CORVAN_LIVE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigation_completed_)
  CORVAN_LIVE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, web_message_received_)
  CORVAN_LIVE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_requested_)
  CORVAN_LIVE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                    web_resource_requested_)
  CORVAN_LIVE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
  // Subscribing is recorded; the emulator raises no permission requests yet.
  CORVAN_LIVE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permission_requested_)
#undef CORVAN_LIVE_EVENT

  // One event of the emulator, raised to the shell's handlers; answered when it carries a ticket.
  void raise(const nlohmann::json& event) {
    // A missing "event" gives an empty name, which falls through to the final branch.
    const std::string name = event.value("event", "");
    // Defaults to 0 when the event carries no navigation id. Every navigation event of one message
    // gets this same value.
    const UINT64 navigation = event.value("navigation", UINT64{0});
    if (name == "NavigationStarting" || name == "FrameNavigationStarting") {
      auto args = Ref<NavigationStartingArgs>::adopt(new NavigationStartingArgs(
          live_member(event, "uri"), live_flag(event, "user"), live_flag(event, "redirected"), navigation));
      (name == "NavigationStarting" ? navigation_starting_ : frame_navigation_starting_)
          .fire(this, args.get());
      // Cancel is read only after all handlers have run, so the answer carries their final choice.
      live_answer(event, {{"cancel", args->cancelled()}});
    } else if (name == "SourceChanged") {
      // Stored before firing, so a handler that calls get_Source already sees the new URI.
      source_ = live_member(event, "source");
      auto args = Ref<SourceChangedArgs>::adopt(new SourceChangedArgs(live_flag(event, "new_document")));
      source_changed_.fire(this, args.get());
    } else if (name == "ContentLoading") {
      auto args =
          Ref<ContentLoadingArgs>::adopt(new ContentLoadingArgs(navigation, live_flag(event, "error_page")));
      content_loading_.fire(this, args.get());
    } else if (name == "HistoryChanged") {
      // HistoryChanged has no arguments object, so handlers receive a null IUnknown.
      history_changed_.fire(this, static_cast<IUnknown*>(nullptr));
    } else if (name == "NavigationCompleted") {
      auto args = Ref<NavigationCompletedArgs>::adopt(new NavigationCompletedArgs(
          live_flag(event, "success"), static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(event.value("status", 0)),
          navigation));
      navigation_completed_.fire(this, args.get());
    } else if (name == "WebMessageReceived") {
      std::optional<std::wstring> text;
      if (auto member = event.find("string"); member != event.end() && member->is_string())
        text = system::wide_of(member->get<std::string>());
      auto args = Ref<WebMessageArgs>::adopt(
          new WebMessageArgs(live_member(event, "source"), live_member(event, "json"), std::move(text)));
      web_message_received_.fire(this, args.get());
    } else if (name == "WebResourceRequested") {
      auto args = Ref<WebResourceRequestedArgs>::adopt(new WebResourceRequestedArgs(
          live_member(event, "uri"),
          static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(event.value("context", 0)),
          live_member(event, "method")));
      web_resource_requested_.fire(this, args.get());
      // Gives null when no handler put a response, or when the response is not this file's
      // Response type. The answer then carries "response": null.
      auto* response = dynamic_cast<Response*>(args->response());
      live_answer(event, {{"response", response == nullptr ? nlohmann::json() : response_json(*response)}});
    } else if (name == "NewWindowRequested") {
      auto args =
          Ref<NewWindowArgs>::adopt(new NewWindowArgs(live_member(event, "uri"), live_flag(event, "user")));
      new_window_requested_.fire(this, args.get());
      live_answer(event, {{"handled", args->handled()}, {"new_window", args->window_given()}});
    } else if (name == "Frame") {
      // "Frame" is display data rather than a webview event. Its "data" string goes to the current
      // view and is dropped when there is none; no answer is sent.
      if (live_view() != nullptr) live_view()->show_frame(event.value("data", std::string()));
    } else if (name == "ProcessFailed") {
      const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(event.value("kind", 0));
      auto args = Ref<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind));
      process_failed_.fire(this, args.get());
      // "The WebView automatically moves to the Closed state" when the browser process has gone.
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) closed_ = true;
    } else {
      live_answer(event, nlohmann::json::object());  // an event this webview does not raise
    }
  }

  // Only sets the flag. The handler lists and settings stay as they were.
  void close() {
    closed_ = true;
  }

 private:
  Ref<Settings> settings_;
  // Starts at about:blank and changes only on a SourceChanged event; Navigate does not change it.
  std::wstring source_ = L"about:blank";
  bool closed_ = false;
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
  // Only subscriptions reach this list; raise has no branch that fires it.
  Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested_{"PermissionRequested"};
};

// The webview the emulator's events go to (one per process, as the shell makes one).
Ref<LiveWebView>& live_webview() {
  // Set by the controller-creation completion and cleared by Close. run_live_message reads it for
  // each event.
  static Ref<LiveWebView> webview;
  return webview;
}

// Owns one LiveWebView and one LiveView for its parent window. Visibility, bounds and background
// are recorded for the test, stored here, and, where the view supports it, applied to the view.
class LiveController final : public Object<ICoreWebView2Controller2Defaults> {
 public:
  explicit LiveController(HWND parent)
      : Object({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}),
        parent_(parent),
        webview_(Ref<LiveWebView>::adopt(new LiveWebView())),
        view_(std::make_unique<LiveView>(parent)) {
    // Publishes the view globally so "Frame" events reach it. A later controller replaces the
    // published view.
    live_view() = view_.get();
  }
  ~LiveController() override {
    // The view is cleared only while it is still this controller's, so a newer controller's view
    // stays published.
    if (live_view() == view_.get()) live_view() = nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    return hand_out(webview_.get(), webview);
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (visible == nullptr) return E_POINTER;
    *visible = visible_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    // The call is recorded even after Close. At that point view_ is empty, hence the null checks
    // on view_.
    record_call("ICoreWebView2Controller::put_IsVisible", {visible != FALSE});
    visible_ = visible != FALSE;
    if (view_) view_->set_visible(visible_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (bounds == nullptr) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  // The bounds are the page's viewport, in the parent window's client pixels.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record_call("ICoreWebView2Controller::put_Bounds",
                {bounds.left, bounds.top, bounds.right, bounds.bottom});
    // Only stored and recorded; nothing here moves or resizes the view.
    bounds_ = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    record_call("ICoreWebView2Controller::MoveFocus", {static_cast<int>(reason)});
    if (view_) view_->focus();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record_call("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record_call("ICoreWebView2Controller::Close");
    // The webview is closed first so its calls fail. Next the global webview is dropped, so later
    // events get empty answers. Last the global view pointer is cleared before the view is
    // destroyed, so no "Frame" event reaches a destroyed view.
    webview_->close();
    if (live_webview().get() == webview_.get()) live_webview() = Ref<LiveWebView>();
    if (live_view() == view_.get()) live_view() = nullptr;
    view_.reset();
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
    // RGB takes only the red, green and blue channels, so the view's background ignores color.A,
    // which is kept only in background_ and in the record.
    if (view_) view_->set_background(RGB(color.R, color.G, color.B));
    return S_OK;
  }
  LiveWebView* webview() const { return webview_.get(); }

 private:
  HWND parent_;
  Ref<LiveWebView> webview_;
  std::unique_ptr<LiveView> view_;
  bool visible_ = true;
  RECT bounds_{};
  // The fields are A, R, G, B, all 255: opaque white.
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

class LiveEnvironment final : public Object<ICoreWebView2EnvironmentDefaults> {
 public:
  LiveEnvironment() : Object({&IID_ICoreWebView2Environment}) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    // A null handler is rejected before anything is recorded.
    if (done == nullptr) return E_INVALIDARG;
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler(done);
    // The emulator receives one argument: whether the parent handle names an existing window.
    live_call("ICoreWebView2Environment::CreateCoreWebView2Controller", {IsWindow(parent) != FALSE},
              [handler, parent](HRESULT result, const std::wstring&) {
                if (FAILED(result)) {
                  // On failure the handler gets a null controller and nothing is built.
                  handler->Invoke(result, nullptr);
                  return;
                }
                auto controller = Ref<LiveController>::adopt(new LiveController(parent));
                // Published before the handler runs, so events the emulator sends from then on
                // find this webview.
                live_webview() = Ref<LiveWebView>(controller->webview());
                handler->Invoke(S_OK, controller.get());
              });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    // A null reason becomes an empty one. Status and content are taken as given.
    auto* created = new Response(content, status, reason == nullptr ? L"" : reason);
    // The header block is parsed only when one is given; otherwise the response starts with no
    // headers.
    if (headers != nullptr) created->headers().append_block(headers);
    *response = created;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return hand_out_text(version_, version);
  }

 private:
  // A fixed version text, reported by get_BrowserVersionString.
  std::wstring version_ = L"emulator";
};

// One line of the emulator, on the UI thread: a completion or an event.
void run_live_message(const nlohmann::json& message) {
  // Completions are recognised by an integer "complete" ticket. A ticket with no waiting
  // completion is ignored.
  if (auto ticket = message.find("complete"); ticket != message.end() && ticket->is_number_integer()) {
    auto waiting = live_completions().find(ticket->get<std::int64_t>());
    if (waiting == live_completions().end()) return;
    // The completion is taken out and its entry erased before it runs, so each ticket completes at
    // most once, and the callback may itself start new live_calls.
    Completion done = std::move(waiting->second);
    live_completions().erase(waiting);
    // A missing "hresult" gives 0, which is S_OK. "result" carries the text the completion passes
    // on, such as a script's JSON result.
    done(static_cast<HRESULT>(message.value("hresult", std::int64_t{0})), live_member(message, "result"));
    return;
  }
  if (!message.contains("event")) return;
  // The local Ref keeps the webview alive through raise, even if a handler calls Close, which
  // empties live_webview().
  Ref<LiveWebView> webview = live_webview();
  if (webview) {
    webview->raise(message);
  } else {
    // Before any controller exists, or after Close, ticketed events get an empty outcome.
    live_answer(message, nlohmann::json::object());
  }
}

}  // namespace

// Starts the channel before the first call is recorded, so the emulator's reply has a receiver.
// Returns S_OK at once; the environment, or the failure, arrives later through the handler.
HRESULT create_live_environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  start_commands(run_live_message);
  // Keeps the handler for the completion, which runs after this function has returned.
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler(done);
  live_call("CreateCoreWebView2EnvironmentWithOptions", nlohmann::json::array(),
            [handler](HRESULT result, const std::wstring&) {
              if (FAILED(result)) {
                handler->Invoke(result, nullptr);
                return;
              }
              // A new environment is made for each successful completion and passed to the
              // handler.
              auto environment = Ref<LiveEnvironment>::adopt(new LiveEnvironment());
              handler->Invoke(S_OK, environment.get());
            });
  return S_OK;
}

}  // namespace corvan::webview2_double
