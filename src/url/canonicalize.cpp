// The component canonicalisers of URL patterns. Each runs the URL parser with a state override on a
// dummy URL and reads back the component that state wrote.
#include <algorithm>

#include "support/try.h"
#include "url/parser.h"
#include "url/percent_encode.h"
#include "url/url.h"
#include "url/utf8.h"

namespace corvan::url {

namespace {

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
  input.append("://").append(detail::dummy_host).append("/");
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
  const auto url = TRY(detail::parse_dummy_with_state_override(value, detail::State::hostname));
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
  const auto url = TRY(detail::parse_dummy_with_state_override(value, detail::State::port, protocol));
  return std::string(url.port_text());
}

std::expected<std::string, ParseError> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // Without a leading "/" the parser would add one; "/-" stands in for it (the "-" keeps a leading
  // dot segment from collapsing) and is removed again below.
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified.append(value);
  const auto url = TRY(detail::parse_dummy_with_state_override(modified, detail::State::path_start));
  std::string_view path = url.pathname();
  if (!leading_slash) path.remove_prefix(std::min<std::size_t>(2, path.size()));
  return std::string(path);
}

std::expected<std::string, ParseError> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const auto url = TRY(detail::parse_dummy_with_state_override(value, detail::State::opaque_path));
  return std::string(url.pathname());
}

std::expected<std::string, ParseError> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  const auto url = TRY(detail::parse_dummy_with_state_override(value, detail::State::query));
  return std::string(*url.query());
}

std::expected<std::string, ParseError> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  const auto url = TRY(detail::parse_dummy_with_state_override(value, detail::State::fragment));
  return std::string(*url.fragment());
}

}  // namespace corvan::url
