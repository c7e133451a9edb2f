// The web base, the absolute URL of the web application the window shows, and what follows from it:
// the application's origin, its start page and the test whether a URL belongs to the application.
//
// A WebOrigin is built once from two texts (the web base and the default web origin) and never
// changes, so it is safe to share between threads.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"
#include "url/url.h"

namespace corvan::config {

// The start page's path, resolved against the web base.
inline constexpr std::string_view start_path = "/home";

// The ASCII serialisation of the URL's origin: "scheme://host" plus ":port" for a port that is not the
// scheme's default, no trailing slash; "null" for an opaque origin.
std::string origin_of(const url::Url& url);

// Parses a web base text as an absolute URL. The error reads "CORVAN_WEB_BASE must be an absolute URL: "
// followed by the parser's message.
Result<url::Url> parse_web_base(std::string_view text);

class WebOrigin {
 public:
  // web_base_text is the web application's absolute URL; default_origin_text the default web origin
  // (scheme and host). Fails when either does not parse or the default origin has no host.
  static Result<WebOrigin> create(std::string_view web_base_text, std::string_view default_origin_text);

  const url::Url& web_base() const { return web_base_; }
  // origin_of(web_base()).
  const std::string& web_base_origin() const { return web_base_origin_; }
  // The default web origin, serialised ("https://corvan.example"), and its host.
  const std::string& default_origin() const { return default_origin_; }
  const std::string& default_host() const { return default_host_; }

  // start_path resolved against the web base (its query and fragment dropped), or the default origin
  // when the web base cannot serve as a base URL.
  const std::string& start_url() const { return start_url_; }

  // True when the URL has the web base's origin, or, while the web base is on the default host, when
  // it is an https URL of the default host with "www." in front (any port).
  bool is_app_origin(const url::Url& url) const;

 private:
  WebOrigin() = default;
  bool has_web_base_origin(const url::Url& url) const;

  url::Url web_base_;
  std::string web_base_origin_;
  std::string default_origin_;
  std::string default_host_;
  std::string www_default_host_;
  std::string start_url_;
  bool web_base_has_tuple_origin_ = false;
  bool web_base_on_default_host_ = false;
};

}  // namespace corvan::config
