// A WebKitGTK webview of the host: its own web context (profile, local content scheme), the command
// channel of page_scripts.h, the navigation policy and load reports of the main frame.
//
// How main-frame navigations are told apart: WebKitGTK's navigation-action decisions carry no frame, so
// a URL the engine can load (http, https, file, data, blob, about and the local content scheme) is
// judged when its response arrives, where the engine marks the main frame's main resource; the
// response is then dropped before the new document commits. A URL the engine cannot load itself (mail,
// telephone and other schemes) has no response, so it is judged at the navigation action, whatever
// frame it targets. Loads are reported as started when a judged navigation commits, so a refused
// navigation is never reported as a page load.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/gtk/gobject_ptr.h"
#include "platform/host.h"

namespace corvan::host::gtk {

class GtkHost;
class GtkHostWindow;

class GtkHostWebview final : public Webview {
 public:
  static Result<std::unique_ptr<GtkHostWebview>> create(GtkHost& host, GtkHostWindow& window,
                                                        WebviewOptions options);
  ~GtkHostWebview() override;
  GtkHostWebview(const GtkHostWebview&) = delete;
  GtkHostWebview& operator=(const GtkHostWebview&) = delete;

  const std::string& label() const override { return label_; }
  Window& window() override;
  Result<std::string> url() const override;
  void evaluate_script(std::string_view script) override;
  Result<void> set_background_color(Rgba color) override;

  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  WebKitWebView* web_view() const { return view_.get(); }
  // Starts loading the URL the webview was created with.
  void load_first_url();

 private:
  GtkHostWebview(GtkHost& host, GtkHostWindow& window, WebviewOptions options);
  Result<void> build();

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) noexcept;
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) noexcept;
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) noexcept;
  static void on_uri_changed(GObject*, GParamSpec*, gpointer self) noexcept;
  static gboolean on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self) noexcept;

  bool allows_navigation(std::string_view url);
  void hand_on_new_window(std::string_view url);
  void report_load(PageLoadPhase phase);
  Result<nlohmann::json> run_command(std::string_view request_text, std::string_view sender_url);

  GtkHost& host_;
  GtkHostWindow& window_;
  WebviewOptions options_;
  std::string label_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  std::string document_url_;    // the committed main-frame document, followed through same-document moves
  bool provisional_ = false;    // a main-frame navigation is under way and has not committed
  bool load_reported_ = false;  // "started" went out and "finished" has not
};

}  // namespace corvan::host::gtk
