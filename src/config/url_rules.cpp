#include "config/url_rules.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "support/text.h"

namespace corvan::config {
namespace {

constexpr std::array<std::string_view, 6> kSiteOnlyPaths = {
    "/", "/terms", "/privacy", "/landing.html", "/terms.html", "/privacy.html"};
constexpr std::string_view kSiteOnlyPrefix = "/downloads/";

constexpr std::array<std::string_view, 3> kAlwaysLoadableSchemes = {"about", "blob", "data"};
constexpr std::array<std::string_view, 4> kExternalSchemes = {"http", "https", "mailto", "tel"};

bool contains(const auto& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

}  // namespace

bool is_site_only_path(std::string_view path) {
  return contains(kSiteOnlyPaths, path) || path.starts_with(kSiteOnlyPrefix);
}

bool is_always_loadable_scheme(std::string_view scheme) {
  return contains(kAlwaysLoadableSchemes, scheme);
}

bool is_external_scheme(std::string_view scheme) {
  return contains(kExternalSchemes, scheme);
}

void open_external(const url::Url& url, host::SystemOpener& opener) {
  if (!is_external_scheme(url.scheme())) return;
  opener.open_url(url.href());
}

UrlRules::UrlRules(WebOrigin web_origin, host::LocalContentOrigin local_content, host::SystemOpener& opener)
    : web_origin_(std::move(web_origin)),
      // Parsed URLs carry lower-case schemes and hosts; the host's values are brought to the same form
      // so that the comparisons below are exact.
      local_content_{text::ascii_lower(local_content.scheme), text::ascii_lower(local_content.host)},
      opener_(&opener) {}

bool UrlRules::is_local_content(const url::Url& url) const {
  // An empty field means the host does not serve that way; it must not match URLs without a host.
  if (!local_content_.scheme.empty() && url.scheme() == local_content_.scheme) return true;
  return !local_content_.host.empty() && url.has_host() && url.hostname() == local_content_.host;
}

bool UrlRules::permits_navigation(const url::Url& url) const {
  if (is_local_content(url)) return true;
  if (web_origin_.is_app_origin(url) && !is_site_only_path(url.pathname())) return true;
  return is_always_loadable_scheme(url.scheme());
}

bool UrlRules::allow_navigation(const url::Url& url) const {
  if (permits_navigation(url)) return true;
  open_external(url);
  return false;
}

}  // namespace corvan::config
