// WHATWG URL: parsing, serialising, origins and host processing.
//
// A parsed Url is immutable. Its getters return the values of the URL API's attributes (href, protocol,
// username, password, host, hostname, port, pathname, search, hash, origin), so tests and callers can
// compare them directly with what a browser reports.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvan::url {

struct ParseError {
  std::string message;  // what went wrong, for error texts ("invalid host", "missing scheme", ...)
};

enum class HostKind : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

namespace detail {
class Parser;
struct UrlTestAccess;
}  // namespace detail

class Url {
 public:
  // The serialised URL, the whole of it.
  std::string_view href() const;

  std::string_view scheme() const;    // "https" (no colon)
  std::string_view protocol() const;  // "https:"
  std::string_view username() const;
  std::string_view password() const;
  std::string_view host() const;      // hostname plus ":port" when there is a port
  std::string_view hostname() const;  // serialised host; IPv6 in brackets; "" when there is none
  HostKind host_kind() const;
  bool has_host() const { return host_kind() != HostKind::none; }
  std::optional<std::uint16_t> port() const;  // none for an absent or default port
  std::string_view port_text() const;         // "" or the decimal port
  std::string_view pathname() const;
  bool has_opaque_path() const;
  std::string_view search() const;                   // "" or "?query"; "" also for an empty query
  std::string_view hash() const;                     // "" or "#fragment"; "" also for an empty fragment
  std::optional<std::string_view> query() const;     // without "?"; none when the URL has no query
  std::optional<std::string_view> fragment() const;  // without "#"; none when it has no fragment
  bool is_special() const;

  // ASCII serialisation of the origin: "scheme://host[:port]" for a tuple origin, "null" for an
  // opaque one.
  std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class detail::Parser;
  friend struct detail::UrlTestAccess;  // lets the unit tests build records the parser would not

  // Whether every offset agrees with buffer_ and the flags: the error names the first rule broken.
  // The parser checks each record it finishes when offset checks are on (see parser.h).
  std::expected<void, std::string_view> validate() const;

  // buffer_ holds the serialised URL; the offsets mark where its components begin and end:
  //   scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path ["?" query] ["#" fragment]
  // scheme_end_ is the index of the ":" after the scheme. Without a host, username_end_ to port_end_
  // all equal scheme_end_ + 1. path_start_ is port_end_, or port_end_ + 2 after the "/." that keeps a
  // host-less path beginning with "//" from reading as an authority. Only the parser writes them.
  std::string buffer_;
  std::uint32_t scheme_end_ = 0, username_end_ = 0, host_start_ = 0, host_end_ = 0, port_end_ = 0,
                path_start_ = 0, path_end_ = 0, query_end_ = 0;
  std::uint32_t port_value_ = 0;  // valid when port_end_ > host_end_
  HostKind host_kind_ = HostKind::none;
  bool has_opaque_path_ = false, has_query_ = false, has_fragment_ = false, special_ = false;
};

// The basic URL parser without a state override. Leading and trailing C0 control or space characters
// are stripped, tab and newline removed, as the standard requires.
std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);
std::expected<Url, ParseError> parse(std::string_view input, std::string_view base);

bool is_special_scheme(std::string_view scheme);
// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The host parser: input is the percent-encoded host text (IPv6 with brackets). Returns the
// serialised host. is_opaque selects the opaque-host path of non-special URLs.
std::expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque);

// Domain to ASCII (UTS #46 with the standard's flags). be_strict as in the standard.
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict = false);

// Canonicalisers used by URL patterns: each runs the basic URL parser on a dummy URL with the
// matching state override and returns the resulting component, or an error where the pattern
// standard says to throw. An empty input gives an empty output.
std::expected<std::string, ParseError> canonicalize_protocol(std::string_view value);
std::expected<std::string, ParseError> canonicalize_username(std::string_view value);
std::expected<std::string, ParseError> canonicalize_password(std::string_view value);
std::expected<std::string, ParseError> canonicalize_hostname(std::string_view value);
std::expected<std::string, ParseError> canonicalize_ipv6_hostname(std::string_view value);
// protocol may be empty (no protocol known); the default port of a special protocol gives "".
std::expected<std::string, ParseError> canonicalize_port(std::string_view value, std::string_view protocol);
std::expected<std::string, ParseError> canonicalize_pathname(std::string_view value);
std::expected<std::string, ParseError> canonicalize_opaque_pathname(std::string_view value);
std::expected<std::string, ParseError> canonicalize_search(std::string_view value);
std::expected<std::string, ParseError> canonicalize_hash(std::string_view value);

}  // namespace corvan::url
