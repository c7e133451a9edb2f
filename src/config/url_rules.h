// The URL rules of the main window: which URLs belong to the web application, which navigations the
// window may load, and which URLs may be handed to the operating system.
//
// UrlRules is immutable after construction; every operation may run on any thread at once (the
// opener it calls is fire-and-forget and thread-safe by contract).
#pragma once

#include <string_view>

#include "config/web_origin.h"
#include "platform/host.h"
#include "url/url.h"

namespace corvan::config {

// Paths of the application's origin that belong to the public site rather than the application; the
// window refuses them and the system browser gets them. Compared exactly (percent-encoded, case
// sensitive), except for the one prefix that covers all downloads.
bool is_site_only_path(std::string_view path);

// True for the schemes the window loads from anywhere: "about", "blob", "data".
bool is_always_loadable_scheme(std::string_view scheme);

// True for the schemes the operating system may be asked to open: "http", "https", "mailto", "tel".
bool is_external_scheme(std::string_view scheme);

// Hands the URL's full text to the system's default handler when its scheme is an external one;
// does nothing for any other scheme. Failures are the opener's to drop.
void open_external(const url::Url& url, host::SystemOpener& opener);

class UrlRules {
 public:
  // local_content is where the host serves the built-in pages (a custom scheme or a reserved host
  // name, the other field empty). The opener must outlive the rules.
  UrlRules(WebOrigin web_origin, host::LocalContentOrigin local_content, host::SystemOpener& opener);

  const WebOrigin& web_origin() const { return web_origin_; }

  bool is_app_origin(const url::Url& url) const { return web_origin_.is_app_origin(url); }

  // The navigation policy, first matching rule deciding: the local content origin's scheme or host,
  // an application page outside the site-only paths, and the always-loadable schemes are allowed;
  // anything else is refused and offered to the system through open_external.
  bool allow_navigation(const url::Url& url) const;
  // The same verdict without offering anything to the system, for a webview that must judge a
  // navigation before it knows whether the main frame makes it.
  bool permits_navigation(const url::Url& url) const;

  void open_external(const url::Url& url) const { config::open_external(url, *opener_); }

 private:
  bool is_local_content(const url::Url& url) const;

  WebOrigin web_origin_;
  host::LocalContentOrigin local_content_;
  host::SystemOpener* opener_;
};

}  // namespace corvan::config
