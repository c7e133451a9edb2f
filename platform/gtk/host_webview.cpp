#include "platform/gtk/host_webview.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/common/command_dispatch.h"
#include "platform/common/command_request.h"
#include "platform/common/new_window_scheme.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/host_window.h"
#include "platform/gtk/local_scheme.h"
#include "platform/gtk/page_scripts.h"
#include "support/json.h"

namespace corvan::host::gtk {

namespace {

// Schemes the engine loads itself; a navigation to one of them is judged at its response.
bool engine_loads(std::string_view url) {
  static constexpr std::array<std::string_view, 6> loaded{"http", "https", "file", "data", "blob", "about"};
  const auto scheme = url_scheme(url);
  if (!scheme) return false;
  return *scheme == local_content_scheme || std::ranges::find(loaded, *scheme) != loaded.end();
}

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

GtkHostWebview::GtkHostWebview(GtkHost& host, GtkHostWindow& window, WebviewOptions options)
    : host_(host),
      window_(window),
      options_(std::move(options)),
      label_(options_.label.empty() ? window.label() : options_.label) {}

Result<std::unique_ptr<GtkHostWebview>> GtkHostWebview::create(GtkHost& host, GtkHostWindow& window,
                                                               WebviewOptions options) {
  std::unique_ptr<GtkHostWebview> webview(new GtkHostWebview(host, window, std::move(options)));
  if (auto built = webview->build(); !built) return std::unexpected(built.error());
  return webview;
}

Result<void> GtkHostWebview::build() {
  auto manager = make_data_manager(options_);
  if (!manager) return std::unexpected(manager.error());
  context_ = adopt(webkit_web_context_new_with_website_data_manager(manager->get()));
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
  for (const std::string& script : options_.document_start_scripts)
    add_top_frame_script(content_.get(), script, nullptr);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                            "user-content-manager", content_.get(), nullptr));
  view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  (void)set_background_color(options_.background);

  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_.get(), "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_.get(), "notify::uri", G_CALLBACK(on_uri_changed), this);
  return {};
}

GtkHostWebview::~GtkHostWebview() {
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
}

Window& GtkHostWebview::window() {
  return window_;
}

void GtkHostWebview::load_first_url() {
  provisional_ = true;  // the view reports the requested URL at once; it is not a document yet
  webkit_web_view_load_uri(view_.get(), options_.url.c_str());
}

Result<std::string> GtkHostWebview::url() const {
  if (document_url_.empty()) return fail("no document is shown");
  return document_url_;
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

bool GtkHostWebview::allows_navigation(std::string_view url) {
  return !options_.on_navigation || options_.on_navigation(url);
}

gboolean GtkHostWebview::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) noexcept {
  auto* webview = static_cast<GtkHostWebview*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string url = request_uri(webkit_navigation_action_get_request(action));
      if (engine_loads(url) || webview->allows_navigation(url)) return FALSE;  // the engine proceeds
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      webview->hand_on_new_window(request_uri(webkit_navigation_action_get_request(action)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const std::string url = request_uri(webkit_response_policy_decision_get_request(response));
      if (webview->allows_navigation(url)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* GtkHostWebview::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) noexcept {
  static_cast<GtkHostWebview*>(self)->hand_on_new_window(
      request_uri(webkit_navigation_action_get_request(action)));
  return nullptr;  // no second window, ever
}

void GtkHostWebview::hand_on_new_window(std::string_view url) {
  if (!is_new_window_scheme(url)) return;
  if (options_.on_new_window) {
    options_.on_new_window(url);
  } else {
    host_.system_opener().open_url(url);
  }
}

// ---- Loads and the document's address ----

void GtkHostWebview::report_load(PageLoadPhase phase) {
  if (options_.on_page_load) options_.on_page_load(phase);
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
      webview->document_url_ = uri != nullptr ? uri : "";
      if (webview->load_reported_) webview->report_load(PageLoadPhase::finished);
      webview->load_reported_ = true;
      webview->report_load(PageLoadPhase::started);
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      webview->provisional_ = false;
      if (webview->load_reported_) {
        webview->load_reported_ = false;
        webview->report_load(PageLoadPhase::finished);
      }
      break;
  }
}

gboolean GtkHostWebview::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                        gpointer) noexcept {
  // A navigation the policy refused, or one replaced by another, is no failure to show the user.
  const bool refused = g_error_matches(error, WEBKIT_POLICY_ERROR,
                                       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  return refused || cancelled ? TRUE : FALSE;
}

void GtkHostWebview::on_uri_changed(GObject*, GParamSpec*, gpointer self) noexcept {
  // Outside a navigation the address changes only within the document (history.pushState, fragments).
  auto* webview = static_cast<GtkHostWebview*>(self);
  if (webview->provisional_ || webview->document_url_.empty()) return;
  const char* uri = webkit_web_view_get_uri(webview->view_.get());
  if (uri != nullptr) webview->document_url_ = uri;
}

// ---- Commands ----

Result<nlohmann::json> GtkHostWebview::run_command(std::string_view request_text,
                                                   std::string_view sender_url) {
  auto request = parse_command_request(request_text);
  if (!request) return std::unexpected(request.error());
  // The relay reports the sending document's own address. A message that was under way while another
  // document replaced it must not be taken for a call of the new one.
  if (document_url_.empty() || sender_url != document_url_)
    return fail("Command " + request->command + " refused: the calling document is no longer shown");
  const CommandCall call{.command = std::move(request->command),
                         .args = std::move(request->args),
                         .window_label = window_.label(),
                         .webview_label = label_,
                         .page_url = document_url_};
  return dispatch_command(host_.commands(), host_.access_check(), call, *this);
}

gboolean GtkHostWebview::on_command(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self) noexcept {
  auto* webview = static_cast<GtkHostWebview*>(self);
  const auto request = string_member(message, "request");
  const auto sender_url = string_member(message, "url");
  if (!request || !sender_url) {
    webkit_script_message_reply_return_error_message(reply, "malformed command message");
    return TRUE;
  }
  const auto result = webview->run_command(*request, *sender_url);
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
