#include "url/url_pattern_init.h"

#include <string>
#include <utility>

#include "url/url_pattern_parts.h"

namespace corvan::url::pattern_impl {
namespace {

using Text = std::expected<std::string, ParseError>;

// Text taken from the base URL is literal: in a pattern it must be escaped.
std::string process_base_url_string(std::string_view input, InitKind kind) {
  return kind == InitKind::pattern ? escape_pattern_string(input) : std::string(input);
}

bool is_absolute_pathname(std::string_view input, InitKind kind) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (kind == InitKind::url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

Text process_protocol(std::string_view value, InitKind kind) {
  if (!value.empty() && value.back() == ':') value.remove_suffix(1);
  if (kind == InitKind::pattern) return std::string(value);
  return canonicalize_protocol(value);
}

Text process_username(std::string_view value, InitKind kind) {
  if (kind == InitKind::pattern) return std::string(value);
  return canonicalize_username(value);
}

Text process_password(std::string_view value, InitKind kind) {
  if (kind == InitKind::pattern) return std::string(value);
  return canonicalize_password(value);
}

Text process_hostname(std::string_view value, InitKind kind) {
  if (kind == InitKind::pattern) return std::string(value);
  return canonicalize_hostname(value);
}

Text process_port(std::string_view value, std::string_view protocol, InitKind kind) {
  if (kind == InitKind::pattern) return std::string(value);
  return canonicalize_port(value, protocol);
}

Text process_pathname(std::string_view value, std::string_view protocol, InitKind kind) {
  if (kind == InitKind::pattern) return std::string(value);
  // Without a protocol the common (special-scheme) path rules apply.
  if (protocol.empty() || is_special_scheme(protocol)) return canonicalize_pathname(value);
  return canonicalize_opaque_pathname(value);
}

Text process_search(std::string_view value, InitKind kind) {
  if (!value.empty() && value.front() == '?') value.remove_prefix(1);
  if (kind == InitKind::pattern) return std::string(value);
  return canonicalize_search(value);
}

Text process_hash(std::string_view value, InitKind kind) {
  if (!value.empty() && value.front() == '#') value.remove_prefix(1);
  if (kind == InitKind::pattern) return std::string(value);
  return canonicalize_hash(value);
}

// A relative pattern path resolves against the base URL's directory.
std::string resolve_pathname(const std::string& pathname, const std::optional<Url>& base, InitKind kind) {
  if (!base || base->has_opaque_path() || is_absolute_pathname(pathname, kind)) return pathname;
  const std::string base_path = process_base_url_string(base->pathname(), kind);
  const auto slash = base_path.rfind('/');
  if (slash == std::string::npos) return pathname;
  return base_path.substr(0, slash + 1) + pathname;
}

// Members the dictionary leaves out are taken from the base URL, but only up to the first member it
// gives: a dictionary with a pathname inherits protocol, hostname and port, not search or hash.
void inherit_from_base(const UrlPatternInit& init, const Url& base, InitKind kind, UrlPatternInit& result) {
  const bool protocol = init.protocol.has_value();
  const bool hostname = init.hostname.has_value();
  const bool port = init.port.has_value();
  const bool pathname = init.pathname.has_value();
  const bool search = init.search.has_value();
  const bool hash = init.hash.has_value();
  if (!protocol) result.protocol = process_base_url_string(base.scheme(), kind);
  // Patterns never inherit credentials; URLs to match do.
  if (kind != InitKind::pattern && !protocol && !hostname && !port && !init.username) {
    result.username = process_base_url_string(base.username(), kind);
  }
  if (kind != InitKind::pattern && !protocol && !hostname && !port && !init.username && !init.password) {
    result.password = process_base_url_string(base.password(), kind);
  }
  if (!protocol && !hostname) result.hostname = process_base_url_string(base.hostname(), kind);
  if (!protocol && !hostname && !port) result.port = std::string(base.port_text());
  if (!protocol && !hostname && !port && !pathname) {
    result.pathname = process_base_url_string(base.pathname(), kind);
  }
  if (!protocol && !hostname && !port && !pathname && !search) {
    result.search = process_base_url_string(base.query().value_or(""), kind);
  }
  if (!protocol && !hostname && !port && !pathname && !search && !hash) {
    result.hash = process_base_url_string(base.fragment().value_or(""), kind);
  }
}

}  // namespace

std::expected<UrlPatternInit, ParseError> process_init(const UrlPatternInit& init, InitKind kind) {
  UrlPatternInit result;
  if (kind == InitKind::url) {
    result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
        result.search = result.hash = std::string();
  }
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = parse(*init.base_url);
    if (!parsed) return std::unexpected(ParseError{"invalid base URL: " + parsed.error().message});
    base = std::move(*parsed);
    inherit_from_base(init, *base, kind, result);
  }

  // The dictionary's own members, processed; the first error is the result.
  std::optional<ParseError> error;
  auto apply = [&error](std::optional<std::string>& member, Text value) {
    if (error) return;
    if (value) {
      member = std::move(*value);
    } else {
      error = std::move(value.error());
    }
  };
  if (init.protocol) apply(result.protocol, process_protocol(*init.protocol, kind));
  if (init.username) apply(result.username, process_username(*init.username, kind));
  if (init.password) apply(result.password, process_password(*init.password, kind));
  if (init.hostname) apply(result.hostname, process_hostname(*init.hostname, kind));
  const std::string protocol = result.protocol.value_or("");
  if (init.port) apply(result.port, process_port(*init.port, protocol, kind));
  if (init.pathname) {
    apply(result.pathname, process_pathname(resolve_pathname(*init.pathname, base, kind), protocol, kind));
  }
  if (init.search) apply(result.search, process_search(*init.search, kind));
  if (init.hash) apply(result.hash, process_hash(*init.hash, kind));
  if (error) return std::unexpected(std::move(*error));
  return result;
}

}  // namespace corvan::url::pattern_impl
