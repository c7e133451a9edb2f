// A WebView2 webview of the host, in a Win32Window. One class, its concerns in five files:
//   host_webview.cpp          the environment and the controller: creation, size, focus, background,
//                             the current URL, script evaluation and the end
//   webview_app_shell.cpp     the settings, context menu, permissions and downloads of an application's
//                             webview
//   webview_scripts.cpp       the document-start scripts and the command channel
//   webview_local_content.cpp the local content origin (WebResourceRequested)
//   webview_navigation.cpp    navigations, new windows, page loads and process failures
// The policy behind them (loads, fallback page, new windows, process loss) is the webview core's
// (webview_core.h); this class turns the runtime's events into its reports.
//
// WebView2 creates the environment and the controller asynchronously, through completion handlers
// that the message loop runs on this thread. create() returns as soon as the runtime has been found
// and the environment's creation has started; the webview's operations made before the controller
// exists are kept and applied in order once it does (no nested message loop: the setup hook and the
// rest of the program keep running on the one loop, and the window paints its dark background
// meanwhile). A failure after create() has returned ends the host's loop with that failure, as a
// failed creation would have (after the runtime-missing message when that is the cause).
//
// Which document may call commands: WebMessageReceived of the webview carries only the top document's
// messages (a frame's go to the frame's own event, which this host does not follow), and a message
// counts when its source (the sending document's address, as the runtime reports it) is on the origin
// of the document shown now. The runtime does not order messages with the address changes a page makes
// (history.pushState), so an exact match of the address would drop a message sent right after one.
// The access check then sees the sending document's address.
//
// A lost browser process takes the webview with it: the environment and the controller are made anew
// and the page loaded again (start_over).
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
#include "platform/common/webview_core.h"
#include "platform/host.h"
#include "platform/win32/com_handler.h"
#include "platform/win32/com_ref.h"
#include "platform/win32/webview2_environment.h"

namespace corvan::host::win32 {

class Win32Host;
class Win32Window;

class Win32Webview final : public WebviewCore, public std::enable_shared_from_this<Win32Webview> {
 public:
  // Finds the runtime and starts creating the webview in the window.
  static Result<std::shared_ptr<Win32Webview>> create(Win32Host& host, Win32Window& window,
                                                      WebviewOptions options);
  ~Win32Webview() override;
  Win32Webview(const Win32Webview&) = delete;
  Win32Webview& operator=(const Win32Webview&) = delete;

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

 protected:
  void load_url(const std::string& url) override;
  void reload_document() override;
  void start_over(const std::string& url) override;

 private:
  Win32Webview(Win32Host& host, Win32Window& window, WebviewOptions options);

  // host_webview.cpp
  Result<void> begin_environment();
  void release_engine();
  void environment_ready(Result<ComRef<ICoreWebView2Environment>> environment);
  void controller_ready(Result<ComRef<ICoreWebView2Controller>> controller);
  Result<void> set_up_controller();
  void apply_background();
  void give_up(const Error& failure);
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
  void run_posted_command(const CommandMessage& message, const std::string& source);
  void answer(std::uint64_t id, const Result<nlohmann::json>& result);

  // webview_app_shell.cpp
  void apply_app_shell_settings();
  Result<void> install_app_shell_events();
  void on_permission_requested(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* arguments);
  void on_download_starting(ICoreWebView2DownloadStartingEventArgs& arguments);
  static void trim_context_menu(ICoreWebView2ContextMenuRequestedEventArgs& arguments);
  static void deny_frame_permissions(ICoreWebView2FrameCreatedEventArgs& arguments);

  // webview_local_content.cpp
  Result<void> install_local_content();
  void on_resource_requested(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* arguments);

  // webview_navigation.cpp
  Result<void> install_navigation();
  void on_navigation_starting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments);
  void on_content_loading(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* arguments);
  void on_navigation_completed(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* arguments);
  void on_source_changed(ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs*);
  void on_history_changed(ICoreWebView2* sender, IUnknown*);
  void on_new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* arguments);
  void on_process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* arguments);
  void navigate(const std::string& url);

  Win32Host& host_;
  Win32Window& window_;
  Rgba background_;
  ComRef<ICoreWebView2Environment> environment_;
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> webview_;
  std::vector<std::function<void()>> unsubscribers_;
  std::vector<std::string> main_frame_scripts_;  // the scripts to add, each behind the main-frame guard
  std::vector<std::string> queued_scripts_;      // evaluations asked for before the first navigation
  bool navigated_ = false;                       // the first URL has been asked for
  bool closed_ = false;
  std::string first_url_;                               // what the webview loads once its scripts are in
  std::string loading_url_;                             // the target of the navigation under way
  std::optional<std::uint64_t> error_page_navigation_;  // the navigation whose error page is loading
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
