#include "platform/gtk/host_webview.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/common/command_request.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/host_window.h"
#include "platform/gtk/local_scheme.h"
#include "platform/gtk/navigation_guard_protocol.h"
#include "platform/gtk/page_scripts.h"
#include "support/json.h"
#include "support/try.h"

namespace corvan::host::gtk {

namespace {

// A refusal the guard extension has not acknowledged by then (its process is stuck or gone) is
// settled by cancelling the navigation, whichever frame made it.
constexpr guint refusal_acknowledgement_limit_ms = 5000;

const char* request_uri(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

// A string member of the object the relay posted; none when absent or of another type.
std::optional<std::string> string_member(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return std::nullopt;
  GObjectPtr<JSCValue> member = adopt(jsc_value_object_get_property(object, name));
  if (!member || !jsc_value_is_string(member.get())) return std::nullopt;
  GCharPtr text(jsc_value_to_string(member.get()));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

void add_top_frame_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
  const std::string text(source);
  WebKitUserScript* script =
      world == nullptr ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
                       : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                          nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The guard extension's folder: beside the module (or program) that holds this code.
Result<std::filesystem::path> guard_extension_folder() {
  static const int anchor = 0;
  Dl_info info{};
  std::filesystem::path holder;
  if (::dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr &&
      std::string_view(info.dli_fname).find('/') != std::string_view::npos)
    holder = info.dli_fname;
  std::error_code error;
  if (holder.empty()) holder = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || holder.empty()) return fail("cannot find the program's folder");
  const auto folder = holder.parent_path() / navigation_guard::extension_folder_name;
  if (!std::filesystem::is_directory(folder, error))
    return fail("the web-process extension is missing: " + folder.string());
  return folder;
}

GObjectPtr<WebKitUserMessage> user_message(std::string_view name, std::string_view text) {
  const std::string name_text(name), value(text);
  return retain(webkit_user_message_new(name_text.c_str(), g_variant_new_string(value.c_str())));
}

Result<GObjectPtr<WebKitWebsiteDataManager>> make_data_manager(const WebviewOptions& options) {
  if (options.data_folder.empty()) return adopt(webkit_website_data_manager_new_ephemeral());
  const std::filesystem::path cache =
      options.cache_folder.empty() ? options.data_folder / "cache" : options.cache_folder;
  for (const auto& folder : {options.data_folder, cache}) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail("cannot create " + folder.string() + ": " + error.message());
  }
  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", options.data_folder.c_str(),
                                                       "base-cache-directory", cache.c_str(), nullptr));
  // Cookies stay in memory unless given a file; the profile must keep sign-ins across runs.
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               (options.data_folder / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

}  // namespace

namespace {

// While the web process does not answer, its hang is reported again this often (as WebView2 repeats
// its report), so that the policy can tell a sustained hang from a busy moment.
constexpr guint hang_report_interval_ms = 5000;

}  // namespace

GtkHostWebview::GtkHostWebview(GtkHost& host, GtkHostWindow& window, WebviewOptions options)
    : WebviewCore(host, window, std::move(options)), host_(host) {}

Result<std::unique_ptr<GtkHostWebview>> GtkHostWebview::create(GtkHost& host, GtkHostWindow& window,
                                                               WebviewOptions options) {
  std::unique_ptr<GtkHostWebview> webview(new GtkHostWebview(host, window, std::move(options)));
  TRY(webview->build());
  return webview;
}

Result<void> GtkHostWebview::build() {
  auto manager = TRY(make_data_manager(options()));
  auto guard_folder = TRY(guard_extension_folder());
  context_ = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_web_extensions_directory(context_.get(), guard_folder.c_str());
  register_local_content_scheme(context_.get(), host_);

  content_ = adopt(webkit_user_content_manager_new());
  const std::string handler(command_handler_name), world(host_world_name);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), handler.c_str(),
                                                                              world.c_str()))
    return fail("cannot register the command channel");
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_command), this);
  add_top_frame_script(content_.get(), command_relay_script(), world.c_str());
  add_top_frame_script(content_.get(), invoke_entry_script(), nullptr);
  for (const std::string& script : options().document_start_scripts)
    add_top_frame_script(content_.get(), script, nullptr);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                            "user-content-manager", content_.get(), nullptr));
  view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  (void)set_background_color(options().background);

  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_.get(), "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_.get(), "notify::uri", G_CALLBACK(on_uri_changed), this);
  g_signal_connect(view_.get(), "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  g_signal_connect(view_.get(), "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness_changed),
                   this);
  return {};
}

GtkHostWebview::~GtkHostWebview() {
  stop_hang_reports();
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  // Navigations still held for the extension are cancelled; their acknowledgements find no webview.
  for (PendingRefusal* pending : std::exchange(pending_refusals_, {})) release(*pending, false);
}

void GtkHostWebview::load_first_url() {
  load_url(options().url);
}

void GtkHostWebview::load_url(const std::string& url) {
  provisional_ = true;  // the view reports the requested URL at once; it is not a document yet
  webkit_web_view_load_uri(view_.get(), url.c_str());
}

void GtkHostWebview::evaluate_script(std::string_view script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

Result<void> GtkHostWebview::set_background_color(Rgba color) {
  const GdkRGBA rgba{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
  webkit_web_view_set_background_color(view_.get(), &rgba);
  return {};
}

// ---- Navigation ----

// A navigation held until the guard extension has its refusal. Owned by the acknowledgement callback,
// which always comes (with an error when the page went away first).
struct GtkHostWebview::PendingRefusal {
  GtkHostWebview* webview;  // null once released
  WebKitPolicyDecision* decision;
  guint timeout = 0;
};

gboolean GtkHostWebview::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) noexcept {
  auto* webview = static_cast<GtkHostWebview*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string url = request_uri(webkit_navigation_action_get_request(action));
      if (webview->judge_navigation(url)) return FALSE;  // the engine proceeds
      webview->hold_until_guarded(decision, url);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      webview->new_window(action);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Only a web process that never heard of a refusal lets such a request leave; its document is
      // still kept out of the window.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const std::string url = request_uri(webkit_response_policy_decision_get_request(response));
      if (webview->judge_navigation(url)) return FALSE;
      webkit_policy_decision_ignore(decision);
      webview->refused_navigation(url);
      return TRUE;
    }
  }
  return FALSE;
}

void GtkHostWebview::hold_until_guarded(WebKitPolicyDecision* decision, std::string_view url) {
  auto* pending = new PendingRefusal{this, WEBKIT_POLICY_DECISION(g_object_ref(decision))};
  pending->timeout = g_timeout_add(refusal_acknowledgement_limit_ms, on_refusal_timeout, pending);
  pending_refusals_.push_back(pending);
  auto message = user_message(navigation_guard::refuse_message, url);
  webkit_web_view_send_message_to_page(view_.get(), message.get(), nullptr, on_refusal_acknowledged, pending);
}

void GtkHostWebview::release(PendingRefusal& pending, bool proceed) {
  if (pending.webview == nullptr) return;
  std::erase(pending_refusals_, &pending);
  if (pending.timeout != 0) g_source_remove(pending.timeout);
  pending.timeout = 0;
  if (proceed) {
    webkit_policy_decision_use(pending.decision);
  } else {
    webkit_policy_decision_ignore(pending.decision);
  }
  g_object_unref(pending.decision);
  pending.decision = nullptr;
  pending.webview = nullptr;
}

void GtkHostWebview::on_refusal_acknowledged(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<PendingRefusal> pending(static_cast<PendingRefusal*>(data));
  GError* error = nullptr;
  GObjectPtr<WebKitUserMessage> reply =
      adopt(webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error));
  const bool acknowledged = error == nullptr && reply != nullptr;
  g_clear_error(&error);
  // The extension holds the refusal now: the navigation may go on, and the main frame's request for
  // it will be stopped before it leaves. Without the acknowledgement it is cancelled outright.
  if (pending->webview != nullptr) pending->webview->release(*pending, acknowledged);
}

gboolean GtkHostWebview::on_refusal_timeout(gpointer data) noexcept {
  auto* pending = static_cast<PendingRefusal*>(data);
  pending->timeout = 0;  // this source ends here
  if (pending->webview != nullptr) pending->webview->release(*pending, false);
  return G_SOURCE_REMOVE;
}

void GtkHostWebview::refused_navigation(std::string_view url) {
  navigation_refused(url);
}

gboolean GtkHostWebview::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) noexcept {
  auto* webview = static_cast<GtkHostWebview*>(self);
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (name == nullptr || parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
    return FALSE;
  const std::string_view url = g_variant_get_string(parameters, nullptr);
  if (name == navigation_guard::refused_message) {
    webview->refused_navigation(url);
    return TRUE;
  }
  if (name == navigation_guard::started_message) {
    webview->navigation_started();
    return TRUE;
  }
  return FALSE;
}

GtkWidget* GtkHostWebview::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) noexcept {
  static_cast<GtkHostWebview*>(self)->new_window(action);
  return nullptr;  // no second window, ever
}

// WebKitGTK tells whether the user's gesture led to the request, but not which frame made it: only
// the gesture is checked here (a frame's request with the user's click inside the frame passes).
void GtkHostWebview::new_window(WebKitNavigationAction* action) {
  new_window_requested(request_uri(webkit_navigation_action_get_request(action)),
                       webkit_navigation_action_is_user_gesture(action) != FALSE, true);
}

// ---- Loads and the document's address ----

// The first request of an allowed main-frame navigation has left: the page is loading from now on.
void GtkHostWebview::navigation_started() {
  load_started(++navigations_);
}

void GtkHostWebview::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept {
  auto* webview = static_cast<GtkHostWebview*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
      webview->provisional_ = true;
      break;
    case WEBKIT_LOAD_COMMITTED: {
      webview->provisional_ = false;
      const char* uri = webkit_web_view_get_uri(view);
      webview->document_token_.clear();  // the new document's relay names itself next
      // A document the engine brought back without a request (from its page cache) starts here.
      webview->document_committed(uri != nullptr ? uri : "");
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      webview->provisional_ = false;
      webview->end_open_load(LoadEnd::completed);
      break;
  }
}

gboolean GtkHostWebview::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                        gpointer self) noexcept {
  auto* webview = static_cast<GtkHostWebview*>(self);
  const std::string url = failing_uri != nullptr ? failing_uri : "";
  // A refused navigation, one the policy or the guard stopped, or one replaced by another, is no
  // failure to show the user: the document shown stays. So for a page the engine will not show (its
  // type, a download, its scheme, a port it never connects to): it fails alike each time, and a
  // fallback that returns to it would only fail again.
  const bool refused =
      error != nullptr && g_quark_to_string(error->domain) == navigation_guard::refused_error_domain;
  const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  const bool policy = error != nullptr && error->domain == WEBKIT_POLICY_ERROR;
  // A page that could not be fetched (no network, server down, TLS error) shows the fallback page.
  // Never the engine's error text.
  webview->end_open_load(refused || cancelled || policy ? LoadEnd::kept : LoadEnd::failed, url);
  return TRUE;
}

void GtkHostWebview::on_uri_changed(GObject*, GParamSpec*, gpointer self) noexcept {
  // Outside a navigation the address changes only within the document (history.pushState, fragments).
  auto* webview = static_cast<GtkHostWebview*>(self);
  if (webview->provisional_ || webview->document_url().empty()) return;
  const char* uri = webkit_web_view_get_uri(webview->view_.get());
  if (uri != nullptr) webview->address_changed(uri);
}

// ---- A lost or hanging web content process ----

void GtkHostWebview::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                           gpointer self) noexcept {
  // Crashed, out of memory or ended: the page is gone alike, and the policy is the same.
  static_cast<GtkHostWebview*>(self)->lost_process();
}

void GtkHostWebview::lost_process() {
  // Its navigations and its document are gone with it.
  for (PendingRefusal* pending : std::exchange(pending_refusals_, {})) release(*pending, false);
  provisional_ = false;
  document_token_.clear();
  stop_hang_reports();
  process_lost(ProcessLoss::renderer_exited);
}

// WebKit tells when the web process stops answering and when it answers again; the policy hears of a
// hang again every few seconds while it lasts.
void GtkHostWebview::on_responsiveness_changed(GObject*, GParamSpec*, gpointer self) noexcept {
  auto* webview = static_cast<GtkHostWebview*>(self);
  if (webkit_web_view_get_is_web_process_responsive(webview->view_.get())) {
    webview->stop_hang_reports();
    webview->process_lost(ProcessLoss::renderer_responsive);
    return;
  }
  webview->process_lost(ProcessLoss::renderer_unresponsive);
  if (webview->hang_reports_ == 0)
    webview->hang_reports_ = g_timeout_add(hang_report_interval_ms, on_still_unresponsive, webview);
}

gboolean GtkHostWebview::on_still_unresponsive(gpointer self) noexcept {
  auto* webview = static_cast<GtkHostWebview*>(self);
  if (webkit_web_view_get_is_web_process_responsive(webview->view_.get())) {
    webview->hang_reports_ = 0;
    return G_SOURCE_REMOVE;
  }
  webview->process_lost(ProcessLoss::renderer_unresponsive);
  return G_SOURCE_CONTINUE;
}

void GtkHostWebview::stop_hang_reports() {
  if (hang_reports_ == 0) return;
  g_source_remove(hang_reports_);
  hang_reports_ = 0;
}

// ---- Commands ----

Result<nlohmann::json> GtkHostWebview::handle_command(std::string_view request_text,
                                                      std::string_view sender_url,
                                                      std::string_view sender_token) {
  auto request = TRY(parse_command_request(request_text));
  // Only the document shown now may call: a message that was under way while another document
  // replaced it must not be taken for a call of the new one.
  if (document_token_.empty() || sender_token != document_token_)
    return fail("Command " + request.command + " refused: the calling document is no longer shown");
  // The relay reports the document's real address, which follows it through same-document changes.
  address_changed(sender_url);
  return run_command(std::move(request.command), std::move(request.args), std::string(sender_url));
}

// A relay names its document once it runs, and again when the engine shows the document anew from its
// page cache. The first name after a commit is the new document's.
void GtkHostWebview::greet(std::string_view token, std::string_view url) {
  if (!document_token_.empty() || token.empty()) return;
  document_token_ = std::string(token);
  address_changed(url);
}

gboolean GtkHostWebview::on_command(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self) noexcept {
  auto* webview = static_cast<GtkHostWebview*>(self);
  const auto sender_url = string_member(message, "url");
  const auto sender_token = string_member(message, "document");
  if (!sender_url || !sender_token) {
    webkit_script_message_reply_return_error_message(reply, "malformed command message");
    return TRUE;
  }
  const auto request = string_member(message, "request");
  if (!request) {  // the relay naming its document
    webview->greet(*sender_token, *sender_url);
    GObjectPtr<JSCValue> none = adopt(jsc_value_new_null(jsc_value_get_context(message)));
    webkit_script_message_reply_return_value(reply, none.get());
    return TRUE;
  }
  const auto result = webview->handle_command(*request, *sender_url, *sender_token);
  if (!result) {
    webkit_script_message_reply_return_error_message(reply, result.error().message.c_str());
    return TRUE;
  }
  const std::string value = canonical_json(*result);
  GObjectPtr<JSCValue> text = adopt(jsc_value_new_string(jsc_value_get_context(message), value.c_str()));
  webkit_script_message_reply_return_value(reply, text.get());
  return TRUE;
}

}  // namespace corvan::host::gtk
