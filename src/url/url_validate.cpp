// The consistency check of a URL record: every offset against the serialisation it indexes.
#include <cstdint>
#include <string_view>

#include "url/url.h"

namespace corvan::url {

namespace {

// Lower-case letters, digits, '+', '-' and '.': upper case fails, so a scheme must already be
// lower-cased when it reaches this check.
bool is_scheme_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// An empty scheme is allowed: the URL pattern canonicalisers start from a new record, which has one.
bool is_valid_serialised_scheme(std::string_view scheme) {
  if (scheme.empty()) return true;
  // The first byte must be a lower-case letter, so "1a" or "+a" fails before the loop looks at the
  // rest.
  if (scheme.front() < 'a' || scheme.front() > 'z') return false;
  for (const char c : scheme) {
    if (!is_scheme_byte(c)) return false;
  }
  return true;
}

// The decimal port as the serialiser writes it: digits only, no leading zero, at most 65535.
bool is_valid_serialised_port(std::string_view digits, std::uint32_t value) {
  // Five digits at most keep the parse below 100000, so the uint32_t cannot wrap; "0" alone
  // passes, "080" fails the leading-zero rule.
  if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits.front() == '0')) return false;
  std::uint32_t parsed = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // "65536" passes every digit check but fails here, whatever port_value_ holds.
  return parsed == value && parsed <= 65535;
}

bool holds_any_of(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}

}  // namespace

// Rules are checked in reading order, scheme to fragment, and the text of the first broken one is
// returned; each later index into text relies on earlier checks having put it in range.
std::expected<void, std::string_view> Url::validate() const {
  const std::string_view text = buffer_;
  const auto fault = [](std::string_view rule) { return std::unexpected(rule); };
  // With the size at most UINT32_MAX - 2 and scheme_end_ below it, scheme_end_ + 3 below still
  // fits in a uint32_t.
  if (text.size() > UINT32_MAX - 2) return fault("the serialisation is longer than the offsets reach");
  // Only bytes 0x20 to 0x7E pass, so every later test can compare single bytes.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      return fault("the serialisation holds a byte outside printable ASCII");
  }

  // scheme ":"
  if (scheme_end_ >= text.size() || text[scheme_end_] != ':') return fault("scheme_end_ is not at a ':'");
  const std::string_view own_scheme = text.substr(0, scheme_end_);
  if (!is_valid_serialised_scheme(own_scheme)) return fault("the scheme is not a lower-case scheme");
  if (special_ != is_special_scheme(own_scheme)) return fault("special_ disagrees with the scheme");

  // Offsets in order.
  if (!(scheme_end_ < username_end_ && username_end_ <= host_start_ && host_start_ <= host_end_ &&
        host_end_ <= port_end_ && port_end_ <= path_start_ && path_start_ <= path_end_ &&
        path_end_ <= query_end_ && query_end_ <= text.size())) {
    // Equal neighbours stand for empty parts; only scheme_end_ < username_end_ is strict, since
    // the ':' lies between them.
    return fault("the offsets are out of order");
  }

  // ["//" [username [":" password] "@"] host [":" port]]
  const std::string_view hostname_text = text.substr(host_start_, host_end_ - host_start_);
  // No "//" is written without a host: username_end_ sits right after the ':', and the order above
  // then pins host_start_, host_end_ and port_end_ there as well.
  if (host_kind_ == HostKind::none) {
    if (username_end_ != scheme_end_ + 1 || port_end_ != username_end_)
      return fault("a URL without a host has authority offsets past scheme_end_ + 1");
  } else {
    const std::uint32_t authority_start = scheme_end_ + 3;
    if (text.substr(scheme_end_ + 1, 2) != "//") return fault("a host without '//' before it");
    if (username_end_ < authority_start) return fault("username_end_ is inside the '//'");
    if (host_start_ == username_end_) {
      if (username_end_ != authority_start) return fault("a username without an '@' after it");
    } else {
      if (text[host_start_ - 1] != '@') return fault("the credentials do not end in '@'");
      // An '@' right after "//" would mean empty credentials, which are not written out.
      if (host_start_ - 1 == authority_start) return fault("empty credentials are serialised");
      const bool has_password = username_end_ + 1 < host_start_;
      if (has_password && text[username_end_] != ':') return fault("the password does not follow a ':'");
      const std::string_view username_text = text.substr(authority_start, username_end_ - authority_start);
      const std::string_view password_text =
          has_password ? text.substr(username_end_ + 1, host_start_ - 1 - (username_end_ + 1)) : "";
      if (holds_any_of(username_text, ":@/?#") || holds_any_of(password_text, ":@/?#"))
        return fault("the credentials hold a byte they must encode");
    }
    if (holds_any_of(hostname_text, "/?#@\\")) return fault("the host holds a delimiter");
    // An IPv6 host needs its brackets and at least one byte between them; other non-empty kinds
    // must avoid ':', which would read as the start of a port.
    switch (host_kind_) {
      case HostKind::empty:
        if (!hostname_text.empty()) return fault("an empty host has text");
        break;
      case HostKind::ipv6:
        if (hostname_text.size() < 3 || hostname_text.front() != '[' || hostname_text.back() != ']')
          return fault("an IPv6 host is not in brackets");
        break;
      default:
        if (hostname_text.empty()) return fault("a host of this kind is empty");
        if (hostname_text.find(':') != std::string_view::npos) return fault("the host holds a ':'");
        break;
    }
    if (port_end_ > host_end_) {
      if (text[host_end_] != ':') return fault("the port does not follow a ':'");
      if (!is_valid_serialised_port(text.substr(host_end_ + 1, port_end_ - host_end_ - 1), port_value_))
        return fault("the port text disagrees with port_value_");
      // The scheme's default port must not appear in the text.
      if (default_port(own_scheme) == port_value_) return fault("the default port is serialised");
    }
  }

  // ["/."] path
  const std::string_view path = text.substr(path_start_, path_end_ - path_start_);
  // A hostless path starting "//" would read back as an authority, so "/." goes before it: in
  // "web+x:/.//p" port_end_ is 6 and path_start_ 8.
  const bool needs_dot_prefix = host_kind_ == HostKind::none && !has_opaque_path_ && path.starts_with("//");
  if (path_start_ != port_end_ + (needs_dot_prefix ? 2 : 0))
    return fault("path_start_ is not after the host");
  if (needs_dot_prefix && text.substr(port_end_, 2) != "/.")
    return fault("the '/.' before the path is missing");
  if (holds_any_of(path, "?#")) return fault("the path holds a '?' or '#'");
  if (has_opaque_path_) {
    if (host_kind_ != HostKind::none) return fault("an opaque path with a host");
    // The canonicalisers' new record (empty scheme) takes any opaque path; a parsed one never begins
    // with "/", which would read back as a path that is not opaque.
    if (!own_scheme.empty() && path.starts_with('/')) return fault("an opaque path begins with '/'");
  } else if (!path.empty() && path.front() != '/') {
    return fault("a path that is not opaque does not begin with '/'");
  }

  // ["?" query] ["#" fragment]
  if (has_query_) {
    // Comparing the offsets first means text[path_end_] is read only when the query range is
    // non-empty.
    if (path_end_ == query_end_ || text[path_end_] != '?') return fault("the query does not begin with '?'");
    if (text.substr(path_end_, query_end_ - path_end_).find('#') != std::string_view::npos)
      return fault("the query holds a '#'");
  } else if (query_end_ != path_end_) {
    return fault("query_end_ is past path_end_ without a query");
  }
  if (has_fragment_) {
    // Testing the size first keeps text[query_end_] in range; an empty fragment still shows its
    // '#'.
    if (query_end_ == text.size() || text[query_end_] != '#')
      return fault("the fragment does not begin with '#'");
  } else if (query_end_ != text.size()) {
    return fault("text follows query_end_ without a fragment");
  }
  return {};
}

}  // namespace corvan::url
