// A WebKitGTK webview of the host: its own web context (profile, local content scheme, the
// navigation guard extension), the command channel of page_scripts.h, the navigation policy and load
// reports of the main frame, its fallback page and the recovery of a lost web content process.
//
// How main-frame navigations are judged before any request leaves: WebKitGTK's navigation-action
// decisions carry no frame, so each navigation (and redirect hop) the policy refuses is announced to
// the web process's guard extension and released only once the extension has it; the extension then
// stops the request if, and only if, the main frame makes it, and reports it back, and only then is it
// handed on (navigation_guard_protocol.h). A frame inside the page loads what it likes and never
// reaches the system handler. As a second line, a main-frame response for a refused URL (from a web
// process that never heard of the refusal) is dropped before its document commits.
//
// Loads are reported as started when the extension sees the first request of an allowed main-frame
// navigation leave (or, for a document the engine brings back without a request, at its commit).
//
// The policy itself (loads, fallback page, new windows, process loss) is the webview core's.
//
// Which document may call commands: the relay of each document names itself with a random token at
// document start; after a commit only the new document's token is accepted, and its messages carry
// the document's address, which so follows the document through same-document changes.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/webview_core.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/host.h"

namespace corvan::host::gtk {

class GtkHost;
class GtkHostWindow;

class GtkHostWebview final : public WebviewCore {
 public:
  static Result<std::unique_ptr<GtkHostWebview>> create(GtkHost& host, GtkHostWindow& window,
                                                        WebviewOptions options);
  ~GtkHostWebview() override;
  GtkHostWebview(const GtkHostWebview&) = delete;
  GtkHostWebview& operator=(const GtkHostWebview&) = delete;

  void evaluate_script(std::string_view script) override;
  Result<void> set_background_color(Rgba color) override;

  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  WebKitWebView* web_view() const { return view_.get(); }
  // Starts loading the URL the webview was created with.
  void load_first_url();

 protected:
  void load_url(const std::string& url) override;

 private:
  GtkHostWebview(GtkHost& host, GtkHostWindow& window, WebviewOptions options);
  Result<void> build();

  struct PendingRefusal;

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) noexcept;
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                 gpointer self) noexcept;
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) noexcept;
  static void on_uri_changed(GObject*, GParamSpec*, gpointer self) noexcept;
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) noexcept;
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                    gpointer self) noexcept;
  static void on_responsiveness_changed(GObject*, GParamSpec*, gpointer self) noexcept;
  static gboolean on_still_unresponsive(gpointer self) noexcept;
  static void on_refusal_acknowledged(GObject* view, GAsyncResult* result, gpointer pending) noexcept;
  static gboolean on_refusal_timeout(gpointer pending) noexcept;
  static gboolean on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self) noexcept;

  void hold_until_guarded(WebKitPolicyDecision* decision, std::string_view url);
  void release(PendingRefusal& pending, bool proceed);
  void refused_navigation(std::string_view url);
  void navigation_started();
  void new_window(WebKitNavigationAction* action);
  void lost_process();
  void stop_hang_reports();
  Result<nlohmann::json> handle_command(std::string_view request_text, std::string_view sender_url,
                                        std::string_view sender_token);
  void greet(std::string_view token, std::string_view url);

  GtkHost& host_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  std::string document_token_;     // the token of the shown document's relay; "" until it has named itself
  bool provisional_ = false;       // a main-frame navigation is under way and has not committed
  std::uint64_t navigations_ = 0;  // main-frame navigations seen starting, their ids
  std::vector<PendingRefusal*> pending_refusals_;
  guint hang_reports_ = 0;  // the timer that repeats the report of an unresponsive web process, or 0
};

}  // namespace corvan::host::gtk
