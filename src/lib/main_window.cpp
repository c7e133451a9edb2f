#include "lib/main_window.h"

#include <utility>

#include "lib/local_content.h"
#include "lib/main_window_label.h"
#include "url/percent_encode.h"
#include "url/url.h"

namespace corvan::app {
host::WindowOptions main_window_options(const manifest::ApplicationManifest& manifest) {
  host::WindowOptions options{
      .label = std::string(main_window_label),
      .title = manifest.product_name,
      .inner_size = main_window_size,
      .min_inner_size = main_window_min_size,
      .centered = true,
      .background = main_window_background,
      .theme = host::Theme::dark,
      .icon = std::nullopt,
      .visible = true,
      .focused = true,
  };
  options.icon = manifest.default_window_icon;
  options.application_id = manifest.identifier;
  return options;
}

bool allows_navigation(const config::UrlRules& url_rules, std::string_view url_text) {
  const auto url = url::parse(url_text);
  return url.has_value() && url_rules.permits_navigation(*url);
}

void hand_refused_navigation_on(const config::UrlRules& url_rules, std::string_view url_text) {
  if (const auto url = url::parse(url_text)) url_rules.open_external(*url);
}

std::string fallback_page_url(host::Host& host, const config::UrlRules& url_rules,
                              std::string_view failed_url, host::FallbackReason why) {
  std::string page = host.local_content_url(launcher_page_key);
  std::string query;
  const auto failed = url::parse(failed_url);
  if (failed && url_rules.is_app_origin(*failed) && url_rules.permits_navigation(*failed)) {
    query = std::string(launcher_return_parameter) + "=";
    url::detail::append_percent_encoded(query, failed->href(), url::detail::component_set);
  }
  if (why == host::FallbackReason::content_process_lost) {
    query += query.empty() ? "" : "&";
    query += launcher_wait_parameter;
    query += "=1";
  }
  if (!query.empty()) page += "?" + query;
  return page;
}

Result<host::WebviewOptions> main_webview_options(host::Host& host,
                                                  const manifest::ApplicationManifest& manifest,
                                                  const config::UrlRules& url_rules,
                                                  MainWebviewInputs inputs) {
  auto data_folder = host.local_data_folder();
  if (!data_folder) return fail("no folder for the browsing profile: " + data_folder.error().message);
  auto cache_folder = host.cache_folder();
  if (!cache_folder) return fail("no folder for the browser cache: " + cache_folder.error().message);
  return host::WebviewOptions{
      .label = std::string(main_window_label),
      .url = host.local_content_url(launcher_page_key),
      .document_start_scripts = std::move(inputs.document_start_scripts),
      .allows_navigation = [&url_rules](std::string_view url) { return allows_navigation(url_rules, url); },
      .on_refused_navigation =
          [&url_rules](std::string_view url) { hand_refused_navigation_on(url_rules, url); },
      .on_page_load = std::move(inputs.on_page_load),
      .fallback_page = [&host, &url_rules](
                           std::string_view url,
                           host::FallbackReason why) { return fallback_page_url(host, url_rules, url, why); },
      .on_new_window = {},
      .background = main_window_background,
      .data_folder = *data_folder / manifest.identifier,
      .cache_folder = *cache_folder / manifest.identifier,
  };
}

Result<host::Window*> create_main_window(host::Host& host, const manifest::ApplicationManifest& manifest,
                                         const config::UrlRules& url_rules, MainWebviewInputs inputs) {
  auto webview_options = TRY(main_webview_options(host, manifest, url_rules, std::move(inputs)));
  auto window = host.create_window(main_window_options(manifest));
  if (!window) return fail("cannot create the main window: " + window.error().message);
  auto webview = (*window)->create_webview(std::move(webview_options));
  if (!webview) return fail("cannot create the main window's webview: " + webview.error().message);
  return *window;
}

}  // namespace corvan::app
