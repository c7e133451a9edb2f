// The main window: the one window of the program, labelled "main", with a webview filling it that
// first shows the launcher page and then the web application.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/url_rules.h"
#include "manifest/manifest.h"
#include "platform/host.h"
#include "support/error.h"

namespace corvan::app {

// The dark base colour of the launcher page and of the web application's dark skin. Window and webview
// show it until the page paints, so the window never flashes white.
inline constexpr host::Rgba main_window_background{11, 12, 24, 255};
inline constexpr host::LogicalSize main_window_size{1280, 820};
inline constexpr host::LogicalSize main_window_min_size{400, 560};

// The window's properties: label "main", the product name as title, 1280 × 820 centred, at least
// 400 × 560, the dark background and theme, the manifest's window icon.
host::WindowOptions main_window_options(const manifest::ApplicationManifest& manifest);

struct MainWebviewInputs {
  // The document-start scripts in the order they run: the bridge script first, then the facilities'.
  std::vector<std::string> document_start_scripts;
  // Told about every page load of the main frame (the bridge state clears its page-ready flag).
  std::function<void(host::PageLoadPhase)> on_page_load;
};

// The webview's properties: the launcher page as first document, the scripts, the navigation policy of
// the URL rules (a URL that does not parse is refused), the page-load handler, the launcher page as
// fallback for failed loads, the dark background, and
// the browsing profile in the user's local data folder (its cache in the cache folder), each joined with
// the identifier. Fails when the host cannot name those folders. The rules must outlive the webview.
Result<host::WebviewOptions> main_webview_options(host::Host& host,
                                                  const manifest::ApplicationManifest& manifest,
                                                  const config::UrlRules& url_rules,
                                                  MainWebviewInputs inputs);

// The navigation policy as the webview asks it: the URL text parsed, then the rules' verdict (a URL
// that does not parse is refused). It only judges.
bool allows_navigation(const config::UrlRules& url_rules, std::string_view url_text);
// A main-frame navigation the policy refused: its URL goes to the system when its scheme may leave.
void hand_refused_navigation_on(const config::UrlRules& url_rules, std::string_view url_text);

// The page shown instead of an engine error: the launcher page, which shows its offline notice while
// the web application cannot be reached, and which returns to the failed page of the application once
// it can (a failed URL of any other origin is not returned to). After the content process was lost a
// second time it waits for the user's retry instead of trying by itself.
std::string fallback_page_url(host::Host& host, const config::UrlRules& url_rules,
                              std::string_view failed_url, host::FallbackReason why);

// Creates the window and its webview, which starts loading the launcher page.
Result<host::Window*> create_main_window(host::Host& host, const manifest::ApplicationManifest& manifest,
                                         const config::UrlRules& url_rules, MainWebviewInputs inputs);

}  // namespace corvan::app
