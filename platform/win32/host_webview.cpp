#include "platform/win32/host_webview.h"

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <utility>

#include "platform/common/main_frame_script.h"
#include "platform/system/win32/wide_text.h"
#include "platform/win32/com_handler.h"
#include "platform/win32/host_window.h"
#include "platform/win32/runtime_missing_dialog.h"
#include "platform/win32/win32_host.h"
#include "support/try.h"

namespace corvan::host::win32 {

namespace {

// WebView2 paints a background either opaque or fully transparent (the window's colour then shows).
COREWEBVIEW2_COLOR webview2_color(Rgba color) {
  return COREWEBVIEW2_COLOR{
      .A = static_cast<BYTE>(color.alpha == 0 ? 0 : 255), .R = color.red, .G = color.green, .B = color.blue};
}

// The colour of the webview's very first frame. DefaultBackgroundColor can be set only once the
// controller exists, after the runtime has already painted; the runtime reads this variable when it
// creates the webview and starts with its colour instead of white: eight hexadecimal digits, alpha
// first (AARRGGBB).
constexpr wchar_t first_frame_color_variable[] = L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR";

void announce_first_frame_color(Rgba color) {
  const COREWEBVIEW2_COLOR opaque_or_clear = webview2_color(color);
  wchar_t value[9]{};
  std::swprintf(value, std::size(value), L"%02X%02X%02X%02X", opaque_or_clear.A, opaque_or_clear.R,
                opaque_or_clear.G, opaque_or_clear.B);
  SetEnvironmentVariableW(first_frame_color_variable, value);
}

}  // namespace

Win32Webview::Win32Webview(Win32Host& host, Win32Window& window, WebviewOptions options)
    : WebviewCore(host, window, std::move(options)),
      host_(host),
      window_(window),
      background_(this->options().background),
      first_url_(this->options().url) {}

Result<std::shared_ptr<Win32Webview>> Win32Webview::create(Win32Host& host, Win32Window& window,
                                                           WebviewOptions options) {
  TRY(find_webview2_runtime());
  std::shared_ptr<Win32Webview> webview(new Win32Webview(host, window, std::move(options)));
  announce_first_frame_color(webview->background_);
  TRY(webview->begin_environment());
  return webview;
}

// The handler holds the webview weakly: a window destroyed meanwhile leaves nothing to finish. Its work
// waits for the loop, so that it never runs inside create() (a runtime may complete at once), before
// the window holds its webview.
Result<void> Win32Webview::begin_environment() {
  Win32Host& host = host_;
  return create_webview2_environment(
      options().data_folder,
      [&host, weak = weak_from_this()](Result<ComRef<ICoreWebView2Environment>> ready) {
        host.post([weak, ready = std::move(ready)]() mutable {
          if (auto self = weak.lock()) self->environment_ready(std::move(ready));
        });
      });
}

Win32Webview::~Win32Webview() {
  close();
}

// ---- Creation ----

void Win32Webview::environment_ready(Result<ComRef<ICoreWebView2Environment>> environment) {
  if (closed_ || environment_) return;
  if (!environment) {
    give_up(environment.error());
    return;
  }
  environment_ = std::move(*environment);
  auto started =
      create_webview2_controller(*environment_.get(), window_.handle(),
                                 [weak = weak_from_this()](Result<ComRef<ICoreWebView2Controller>> ready) {
                                   if (auto self = weak.lock()) self->controller_ready(std::move(ready));
                                 });
  if (!started) give_up(started.error());
}

void Win32Webview::controller_ready(Result<ComRef<ICoreWebView2Controller>> controller) {
  if (controller_) return;
  if (!controller) {
    if (!closed_) give_up(controller.error());
    return;
  }
  controller_ = std::move(*controller);
  if (closed_) {  // the window went while the controller was being made
    controller_->Close();
    controller_.reset();
    return;
  }
  if (auto set_up = set_up_controller(); !set_up) {
    give_up(set_up.error());
    return;
  }
  fit_to_window();
  show_page(IsIconic(window_.handle()) == FALSE);
  if (GetActiveWindow() == window_.handle()) take_focus();
  // The page's first document loads once its document-start scripts are in place.
  add_document_start_scripts();
}

Result<void> Win32Webview::set_up_controller() {
  if (const HRESULT result = controller_->get_CoreWebView2(webview_.put()); FAILED(result) || !webview_)
    return fail(webview2_error_text("the webview has no core", FAILED(result) ? result : E_POINTER));
  apply_background();
  apply_app_shell_settings();
  if (auto installed = install_app_shell_events(); !installed) return installed;
  if (auto installed = install_local_content(); !installed) return installed;
  if (auto installed = install_navigation(); !installed) return installed;
  return install_command_channel();
}

// A failure once create() has returned: the webview cannot come, so the program ends as a failed
// creation ends it; a missing runtime is told to the user first, alone on the screen.
void Win32Webview::give_up(const Error& failure) {
  if (closed_) return;
  std::fprintf(stderr, "Corvan: %s\n", failure.message.c_str());
  std::fflush(stderr);
  if (failure.kind == ErrorKind::runtime_missing) {
    ShowWindow(window_.handle(), SW_HIDE);
    (void)show_webview_runtime_missing(host_.system_opener());
  }
  host_.abandon(failure);
}

// ---- Size, focus, background ----

void Win32Webview::fit_to_window() {
  if (!controller_ || closed_) return;
  RECT client{};
  if (GetClientRect(window_.handle(), &client)) controller_->put_Bounds(client);
}

void Win32Webview::take_focus() {
  if (controller_ && !closed_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void Win32Webview::window_moved() {
  if (controller_ && !closed_) controller_->NotifyParentWindowPositionChanged();
}

void Win32Webview::show_page(bool shown) {
  if (controller_ && !closed_) controller_->put_IsVisible(shown ? TRUE : FALSE);
}

Result<void> Win32Webview::set_background_color(Rgba color) {
  background_ = color;
  if (controller_) apply_background();
  return {};
}

void Win32Webview::apply_background() {
  // The colour of the first frame, before the page paints, and of the page's transparent parts.
  auto controller2 = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2);
  if (controller2) controller2->put_DefaultBackgroundColor(webview2_color(background_));
}

// ---- The document ----

void Win32Webview::evaluate_script(std::string_view script) {
  if (closed_) return;
  if (!navigated_) {
    queued_scripts_.emplace_back(script);
    return;
  }
  auto done = ComHandler<ICoreWebView2ExecuteScriptCompletedHandler>::make(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, nullptr);  // not awaited; errors ignored
  webview_->ExecuteScript(system::wide_of(script).c_str(), done.get());
}

void Win32Webview::run_queued_scripts() {
  for (const std::string& script : std::exchange(queued_scripts_, {})) evaluate_script(script);
}

void Win32Webview::load_url(const std::string& url) {
  if (!closed_ && webview_) navigate(url);
}

void Win32Webview::reload_document() {
  if (closed_ || !webview_) return;
  if (FAILED(webview_->Reload())) navigate(shown_or_first_url());
}

// The browser process is gone and its webview closed with it: everything made from it goes, and a new
// environment and controller are made; the URL loads once the page's scripts are in place again.
void Win32Webview::start_over(const std::string& url) {
  if (closed_) return;
  release_engine();
  first_url_ = url;
  navigated_ = false;
  if (auto started = begin_environment(); !started) give_up(started.error());
}

void Win32Webview::navigate(const std::string& url) {
  const auto wide = system::strict_wide_of(url);
  if (!wide) return;
  if (const HRESULT result = webview_->Navigate(wide->c_str()); FAILED(result)) {
    std::fprintf(stderr, "Corvan: %s\n", webview2_error_text("cannot load " + url, result).c_str());
    std::fflush(stderr);
  }
}

// ---- The end ----

void Win32Webview::close() {
  if (closed_) return;
  closed_ = true;
  queued_scripts_.clear();
  release_engine();
}

void Win32Webview::release_engine() {
  for (const auto& unsubscribe : std::exchange(unsubscribers_, {})) unsubscribe();
  webview_.reset();
  if (controller_) controller_->Close();
  controller_.reset();
  environment_.reset();
}

}  // namespace corvan::host::win32
