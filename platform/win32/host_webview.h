// A WebView2 webview of the host, in a Win32Window. One class, its concerns in five files:
//   host_webview.cpp          the environment and the controller: creation, size, focus, background,
//                             the current URL, script evaluation and the end
//   webview_app_shell.cpp     the settings, context menu and permissions of an application's webview
//   webview_scripts.cpp       the document-start scripts and the command channel
//   webview_local_content.cpp the local content origin (WebResourceRequested)
//   webview_navigation.cpp    navigations, new windows, page loads and a lost content process
//
// WebView2 creates the environment and the controller asynchronously, through completion handlers
// that the message loop runs on this thread. create() returns as soon as the runtime has been found
// and the environment's creation has started; the webview's operations made before the controller
// exists are kept and applied in order once it does (no nested message loop: the setup hook and the
// rest of the program keep running on the one loop, and the window paints its dark background
// meanwhile). A failure after create() has returned ends the host's loop with that failure, as a
// failed creation would have (after the runtime-missing message when that is the cause).
//
// Which document may call commands: only messages whose source (the sending document's address, as the
// runtime reports it) equals the address of the main-frame document shown now, which SourceChanged
// and HistoryChanged keep current through same-document changes.
#pragma once

#include <WebView2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/command_message.h"
#include "platform/common/content_process_recovery.h"
#include "platform/host.h"
#include "platform/win32/com_handler.h"
#include "platform/win32/com_ref.h"
#include "platform/win32/webview2_environment.h"

namespace corvan::host::win32 {

class Win32Host;
class Win32Window;

class Win32Webview final : public Webview, public std::enable_shared_from_this<Win32Webview> {
 public:
  // Finds the runtime and starts creating the webview in the window.
  static WebView2Result<std::shared_ptr<Win32Webview>> create(Win32Host& host, Win32Window& window,
                                                              WebviewOptions options);
  ~Win32Webview() override;
  Win32Webview(const Win32Webview&) = delete;
  Win32Webview& operator=(const Win32Webview&) = delete;

  const std::string& label() const override { return label_; }
  Window& window() override;
  Result<std::string> url() const override;
  void evaluate_script(std::string_view script) override;
  Result<void> set_background_color(Rgba color) override;

  // ---- Told by the window ----
  // The client area changed (size, DPI): the webview fills it.
  void fit_to_window();
  // The window was activated: the keyboard focus goes into the page.
  void take_focus();
  // The window moved on the screen: the runtime places its popups (selects, IME, autofill) anew.
  void window_moved();
  // The window was minimised (false) or shown again (true): a hidden page is not rendered and the
  // runtime throttles it.
  void show_page(bool shown);
  // The window is being destroyed: every handler goes and the controller is closed.
  void close();

 private:
  Win32Webview(Win32Host& host, Win32Window& window, WebviewOptions options);

  // host_webview.cpp
  void environment_ready(WebView2Result<ComRef<ICoreWebView2Environment>> environment);
  void controller_ready(Result<ComRef<ICoreWebView2Controller>> controller);
  Result<void> set_up_controller();
  void apply_background();
  void give_up(const WebView2Failure& failure);
  void run_queued_scripts();
  // Registers an event handler that calls `method` while this webview lives; removed by close().
  template <typename Handler, typename Arguments>
  Result<void> subscribe(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler*, EventRegistrationToken*),
                         HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken),
                         const IID& handler_iid, void (Win32Webview::*method)(ICoreWebView2*, Arguments*),
                         std::string_view event_name);

  // webview_scripts.cpp
  Result<void> install_command_channel();
  void add_document_start_scripts();
  void add_script(std::size_t index);
  void scripts_added();
  void on_web_message(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments);
  void run_command(const CommandMessage& message, const std::string& page_url);

  // webview_app_shell.cpp
  void apply_app_shell_settings();
  Result<void> install_app_shell_events();
  void on_permission_requested(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* arguments);
  static void trim_context_menu(ICoreWebView2ContextMenuRequestedEventArgs& arguments);
  static void deny_frame_permissions(ICoreWebView2FrameCreatedEventArgs& arguments);

  // webview_local_content.cpp
  Result<void> install_local_content();
  void on_resource_requested(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* arguments);

  // webview_navigation.cpp
  Result<void> install_navigation();
  void on_navigation_starting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments);
  void on_content_loading(ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* arguments);
  void on_navigation_completed(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* arguments);
  void on_source_changed(ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs*);
  void on_history_changed(ICoreWebView2* sender, IUnknown*);
  void on_new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* arguments);
  void on_process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* arguments);
  void note_document_url(ICoreWebView2* sender);
  void load_started(std::uint64_t navigation);
  void load_finished();
  void show_fallback(std::string_view url, FallbackReason why);
  void navigate(const std::string& url);

  Win32Host& host_;
  Win32Window& window_;
  WebviewOptions options_;
  std::string label_;
  Rgba background_;
  ComRef<ICoreWebView2Environment> environment_;
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> webview_;
  std::vector<std::function<void()>> unsubscribers_;
  std::vector<std::string> main_frame_scripts_;  // the scripts to add, each behind the main-frame guard
  std::vector<std::string> queued_scripts_;      // evaluations asked for before the first navigation
  bool navigated_ = false;                       // the first URL has been asked for
  bool closed_ = false;
  std::string document_url_;  // the main-frame document shown now; "" before the first one
  std::optional<std::uint64_t> reported_navigation_;  // the navigation whose load was reported started
  std::string loading_url_;                           // the URL that navigation is loading
  ContentProcessRecovery recovery_;
};

template <typename Handler, typename Arguments>
Result<void> Win32Webview::subscribe(
    HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler*, EventRegistrationToken*),
    HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken), const IID& handler_iid,
    void (Win32Webview::*method)(ICoreWebView2*, Arguments*), std::string_view event_name) {
  auto handler = ComHandler<Handler>::make(
      handler_iid, [weak = weak_from_this(), method](ICoreWebView2* sender, Arguments* arguments) -> HRESULT {
        // Held for the call: a handler that ends the window must not end this object under it. Some
        // events come without arguments (HistoryChanged); each method checks its own.
        if (auto self = weak.lock(); self && !self->closed_) (self.get()->*method)(sender, arguments);
        return S_OK;
      });
  EventRegistrationToken token{};
  if (const HRESULT result = (webview_.get()->*add)(handler.get(), &token); FAILED(result))
    return fail(webview2_error_text("cannot follow the webview's " + std::string(event_name), result));
  unsubscribers_.push_back([webview = webview_, remove, token] { (webview.get()->*remove)(token); });
  return {};
}

}  // namespace corvan::host::win32
