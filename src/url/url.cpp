#include "url/url.h"

#include "url/parser.h"

namespace corvan::url {

namespace {

std::string_view slice(const std::string& buffer, std::uint32_t begin, std::uint32_t end) {
  return std::string_view(buffer).substr(begin, end - begin);
}

}  // namespace

std::string_view Url::href() const {
  return buffer_;
}

std::string_view Url::scheme() const {
  return slice(buffer_, 0, scheme_end_);
}

std::string_view Url::protocol() const {
  return slice(buffer_, 0, buffer_.empty() ? 0 : scheme_end_ + 1);
}

std::string_view Url::username() const {
  if (host_kind_ == HostKind::none) return {};
  return slice(buffer_, scheme_end_ + 3, username_end_);
}

std::string_view Url::password() const {
  if (host_kind_ == HostKind::none || host_start_ <= username_end_ + 1 || buffer_[username_end_] != ':')
    return {};
  return slice(buffer_, username_end_ + 1, host_start_ - 1);
}

std::string_view Url::host() const {
  return slice(buffer_, host_start_, port_end_);
}

std::string_view Url::hostname() const {
  return slice(buffer_, host_start_, host_end_);
}

HostKind Url::host_kind() const {
  return host_kind_;
}

std::optional<std::uint16_t> Url::port() const {
  if (port_end_ <= host_end_) return std::nullopt;
  return static_cast<std::uint16_t>(port_value_);
}

std::string_view Url::port_text() const {
  if (port_end_ <= host_end_) return {};
  return slice(buffer_, host_end_ + 1, port_end_);
}

std::string_view Url::pathname() const {
  return slice(buffer_, path_start_, path_end_);
}

bool Url::has_opaque_path() const {
  return has_opaque_path_;
}

std::string_view Url::search() const {
  if (!has_query_ || query_end_ - path_end_ <= 1) return {};
  return slice(buffer_, path_end_, query_end_);
}

std::string_view Url::hash() const {
  if (!has_fragment_ || buffer_.size() - query_end_ <= 1) return {};
  return std::string_view(buffer_).substr(query_end_);
}

std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  return slice(buffer_, path_end_ + 1, query_end_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return std::string_view(buffer_).substr(query_end_ + 1);
}

bool Url::is_special() const {
  return special_;
}

std::string Url::origin() const {
  const std::string_view own_scheme = scheme();
  if (special_ && own_scheme != "file") {
    std::string serialised;
    serialised.reserve(port_end_ - host_start_ + own_scheme.size() + 3);
    serialised.append(own_scheme).append("://").append(host());
    return serialised;
  }
  if (own_scheme == "blob") {
    // A blob URL has the origin of the URL in its path, when that is an http(s) URL.
    const auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
  }
  return "null";
}

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  return detail::parse_url(input, base);
}

std::expected<Url, ParseError> parse(std::string_view input, std::string_view base) {
  auto base_url = detail::parse_url(base, nullptr);
  if (!base_url) return std::unexpected(ParseError{"invalid base URL: " + base_url.error().message});
  return detail::parse_url(input, &*base_url);
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "wss") return 443;
      if (scheme == "ftp") return 21;
      break;
    case 4:
      if (scheme == "http") return 80;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace corvan::url
