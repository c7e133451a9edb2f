#include "config/web_origin.h"

#include <utility>

namespace corvan::config {
namespace {

// Schemes whose URLs have a tuple origin made of their own scheme, host and port.
bool has_own_tuple_origin(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

}  // namespace

std::string origin_of(const url::Url& url) {
  return url.origin();
}

Result<url::Url> parse_web_base(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return fail("CORVAN_WEB_BASE must be an absolute URL: " + parsed.error().message);
  return std::move(*parsed);
}

Result<WebOrigin> WebOrigin::create(std::string_view web_base_text, std::string_view default_origin_text) {
  auto web_base = TRY(parse_web_base(web_base_text));
  auto default_origin = url::parse(default_origin_text);
  if (!default_origin) {
    return fail("CORVAN_DEFAULT_ORIGIN must be an absolute URL: " + default_origin.error().message);
  }
  const std::string_view default_scheme = default_origin->scheme();
  if ((default_scheme != "https" && default_scheme != "http") || default_origin->hostname().empty()) {
    return fail("CORVAN_DEFAULT_ORIGIN must be an http or https origin with a host");
  }

  WebOrigin origin;
  origin.web_base_ = std::move(web_base);
  origin.web_base_origin_ = origin_of(origin.web_base_);
  // An opaque origin serialises as "null" for every such URL; two of them are still different
  // origins, so a web base without a tuple origin matches no URL at all.
  origin.web_base_has_tuple_origin_ = origin.web_base_origin_ != "null";
  origin.default_origin_ = origin_of(*default_origin);
  origin.default_host_ = std::string(default_origin->hostname());
  origin.www_default_host_ = "www." + origin.default_host_;
  origin.web_base_on_default_host_ = origin.web_base_.hostname() == origin.default_host_;

  auto start = url::parse(start_path, &origin.web_base_);
  origin.start_url_ = start ? std::string(start->href()) : origin.default_origin_;
  return origin;
}

bool WebOrigin::has_web_base_origin(const url::Url& url) const {
  if (!web_base_has_tuple_origin_) return false;
  // Comparing scheme, host and port is comparing the serialised origins without building them: the
  // parser has already lower-cased scheme and host and dropped a default port.
  if (has_own_tuple_origin(url.scheme())) {
    return url.scheme() == web_base_.scheme() && url.hostname() == web_base_.hostname() &&
           url.port() == web_base_.port();
  }
  // A blob URL carries the origin of the URL inside it; every other scheme has an opaque origin.
  return url.scheme() == "blob" && origin_of(url) == web_base_origin_;
}

bool WebOrigin::is_app_origin(const url::Url& url) const {
  if (has_web_base_origin(url)) return true;
  return web_base_on_default_host_ && url.scheme() == "https" && url.hostname() == www_default_host_;
}

}  // namespace corvan::config
