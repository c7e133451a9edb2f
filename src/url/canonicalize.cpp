// The component canonicalisers of URL patterns. Each runs the URL parser with a state override on a
// dummy URL and reads back the component that state wrote.
#include <algorithm>

#include "url/parser.h"
#include "url/percent_encode.h"
#include "url/url.h"
#include "url/utf8.h"

namespace corvan::url {

namespace {

constexpr std::string_view dummy_host = "dummy.invalid";

// A record of "<scheme>://dummy.invalid" with nothing after the host.
Url dummy_url_with_host(std::string_view scheme) {
  Url url;
  url.buffer_.append(scheme).append("://");
  url.scheme_end_ = static_cast<std::uint32_t>(scheme.size());
  url.special_ = is_special_scheme(scheme);
  url.username_end_ = url.host_start_ = static_cast<std::uint32_t>(url.buffer_.size());
  url.buffer_.append(dummy_host);
  url.host_end_ = url.port_end_ = url.path_start_ = url.path_end_ = url.query_end_ =
      static_cast<std::uint32_t>(url.buffer_.size());
  url.host_kind_ = HostKind::domain;
  return url;
}

std::string user_info_component(std::string_view value) {
  std::string encoded;
  if (detail::valid_utf8_prefix(value) == value.size()) {
    detail::append_percent_encoded(encoded, value, detail::userinfo_set);
  } else {
    detail::append_percent_encoded(encoded, detail::repair_utf8(value), detail::userinfo_set);
  }
  return encoded;
}

}  // namespace

std::expected<std::string, ParseError> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  std::string input(value);
  input.append("://").append(dummy_host).append("/");
  auto url = parse(input);
  if (!url) return std::unexpected(ParseError{"invalid protocol"});
  return std::string(url->scheme());
}

std::expected<std::string, ParseError> canonicalize_username(std::string_view value) {
  return user_info_component(value);
}

std::expected<std::string, ParseError> canonicalize_password(std::string_view value) {
  return user_info_component(value);
}

std::expected<std::string, ParseError> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url_with_host("https");
  url.buffer_.resize(url.host_start_);
  url.host_end_ = url.port_end_ = url.path_start_ = url.path_end_ = url.query_end_ = url.host_start_;
  if (auto result = detail::parse_with_state_override(url, value, detail::State::hostname); !result) {
    return std::unexpected(result.error());
  }
  return std::string(url.hostname());
}

std::expected<std::string, ParseError> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (const char c : value) {
    if (!detail::is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return std::unexpected(ParseError{"invalid IPv6 hostname"});
    }
    result.push_back(detail::ascii_lower(c));
  }
  return result;
}

std::expected<std::string, ParseError> canonicalize_port(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string();
  Url url = dummy_url_with_host(protocol);
  if (auto result = detail::parse_with_state_override(url, value, detail::State::port); !result) {
    return std::unexpected(result.error());
  }
  return std::string(url.port_text());
}

std::expected<std::string, ParseError> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // Without a leading "/" the parser would add one; "/-" stands in for it (the "-" keeps a leading
  // dot segment from collapsing) and is removed again below.
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified.append(value);
  Url url = dummy_url_with_host("https");
  if (auto result = detail::parse_with_state_override(url, modified, detail::State::path_start); !result) {
    return std::unexpected(result.error());
  }
  std::string_view path = url.pathname();
  if (!leading_slash) path.remove_prefix(std::min<std::size_t>(2, path.size()));
  return std::string(path);
}

std::expected<std::string, ParseError> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // A new URL record: empty scheme, no host, an empty opaque path.
  Url url;
  url.buffer_ = ":";
  url.username_end_ = url.host_start_ = url.host_end_ = url.port_end_ = url.path_start_ = 1;
  url.has_opaque_path_ = true;
  if (auto result = detail::parse_with_state_override(url, value, detail::State::opaque_path); !result) {
    return std::unexpected(result.error());
  }
  return std::string(url.pathname());
}

std::expected<std::string, ParseError> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url_with_host("https");
  url.buffer_.append("/?");
  url.path_end_ = static_cast<std::uint32_t>(url.buffer_.size() - 1);
  url.has_query_ = true;
  if (auto result = detail::parse_with_state_override(url, value, detail::State::query); !result) {
    return std::unexpected(result.error());
  }
  return std::string(*url.query());
}

std::expected<std::string, ParseError> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url_with_host("https");
  url.buffer_.append("/#");
  url.path_end_ = url.query_end_ = static_cast<std::uint32_t>(url.buffer_.size() - 1);
  url.has_fragment_ = true;
  if (auto result = detail::parse_with_state_override(url, value, detail::State::fragment); !result) {
    return std::unexpected(result.error());
  }
  return std::string(*url.fragment());
}

}  // namespace corvan::url
