// Parses arbitrary bytes as a URL, alone and against bases, and checks what any parsed URL must
// satisfy: its href parses to the same URL again, the getters agree with the href and with each
// other, and the canonicalisers that should be idempotent are. Input holding a NUL byte is split
// there: the part before is the base, the part after the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

using corvan::url::HostKind;
using corvan::url::Url;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "url fuzzer: %s: [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void check(bool condition, const char* what, const Url& url) {
  if (!condition) fail(what, url.href());
}

// The href put together again from the getters.
std::string reassembled(const Url& url) {
  std::string href(url.protocol());
  if (url.has_host()) {
    href.append("//");
    if (!url.username().empty() || !url.password().empty()) {
      href.append(url.username());
      if (!url.password().empty()) href.append(":").append(url.password());
      href.append("@");
    }
    href.append(url.host());
  } else if (!url.has_opaque_path() && url.pathname().starts_with("//")) {
    href.append("/.");
  }
  href.append(url.pathname());
  if (url.query()) href.append("?").append(*url.query());
  if (url.fragment()) href.append("#").append(*url.fragment());
  return href;
}

bool is_ascii_graphic_or_space(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

void check_components(const Url& url) {
  check(reassembled(url) == url.href(), "getters do not reassemble the href", url);
  check(is_ascii_graphic_or_space(url.href()), "href holds controls or non-ASCII bytes", url);
  check(url.protocol() == std::string(url.scheme()) + ":", "protocol is not scheme plus colon", url);
  check(url.is_special() == corvan::url::is_special_scheme(url.scheme()),
        "special flag disagrees with scheme", url);
  const std::string expected_host =
      std::string(url.hostname()) + (url.port_text().empty() ? "" : ":" + std::string(url.port_text()));
  check(url.host() == expected_host, "host is not hostname plus port", url);
  check(url.port().has_value() == !url.port_text().empty(), "port and port text disagree", url);
  if (url.port()) {
    check(std::to_string(*url.port()) == url.port_text(), "port value differs from its text", url);
    check(corvan::url::default_port(url.scheme()) != url.port(), "default port kept", url);
    check(url.has_host(), "port without host", url);
  }
  check(url.search() == (url.query() && !url.query()->empty() ? "?" + std::string(*url.query()) : ""),
        "search disagrees with query", url);
  check(url.hash() == (url.fragment() && !url.fragment()->empty() ? "#" + std::string(*url.fragment()) : ""),
        "hash disagrees with fragment", url);
  if (url.is_special()) {
    check(url.has_host() && !url.has_opaque_path() && url.pathname().starts_with("/"),
          "special URL without host or with a path not starting with a slash", url);
  }
  if (url.has_opaque_path()) check(!url.has_host(), "opaque path with a host", url);
  if (!url.has_host())
    check(url.username().empty() && url.password().empty(), "credentials without host", url);
  switch (url.host_kind()) {
    case HostKind::empty:
      check(url.hostname().empty(), "empty host kind with a hostname", url);
      break;
    case HostKind::ipv6:
      check(url.hostname().starts_with("[") && url.hostname().ends_with("]"), "IPv6 host without brackets",
            url);
      break;
    case HostKind::domain: {
      const auto again = corvan::url::parse_host(url.hostname(), false);
      check(again && *again == url.hostname(), "domain does not parse to itself", url);
      break;
    }
    case HostKind::ipv4: {
      const auto again = corvan::url::parse_host(url.hostname(), false);
      check(again && *again == url.hostname(), "IPv4 address does not parse to itself", url);
      break;
    }
    case HostKind::opaque:
    case HostKind::none:
      break;
  }
  const std::string origin = url.origin();
  if (url.is_special() && url.scheme() != "file") {
    check(origin == std::string(url.scheme()) + "://" + std::string(url.host()), "tuple origin", url);
  }
}

void check_reparse(const Url& url) {
  const auto again = corvan::url::parse(url.href());
  if (!again) fail("href does not parse again", url.href());
  check(again->href() == url.href(), "href changes when parsed again", url);
  check(again->pathname() == url.pathname() && again->host_kind() == url.host_kind() &&
            again->query() == url.query() && again->fragment() == url.fragment() &&
            again->has_opaque_path() == url.has_opaque_path() && again->username() == url.username() &&
            again->password() == url.password(),
        "components change when parsed again", url);
}

void check_url(const Url& url) {
  check_components(url);
  check_reparse(url);
}

template <class Canonicaliser>
void check_idempotent(const char* what, Canonicaliser canonicalise, std::string_view input) {
  const auto once = canonicalise(input);
  if (!once) return;
  const auto twice = canonicalise(*once);
  if (!twice || *twice != *once) fail(what, input);
}

const char* const bases[] = {
    "http://user:pass@example.com:8080/a/b/c?q#f",
    "file:///C:/dir/file?q",
    "sc://host/a/b",
    "sc:opaque?q#f",
    "web+demo:/.//not-a-host/x",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto url = corvan::url::parse(input)) check_url(*url);

  const std::size_t nul = input.find('\0');
  if (nul != std::string_view::npos) {
    if (const auto base = corvan::url::parse(input.substr(0, nul))) {
      if (const auto url = corvan::url::parse(input.substr(nul + 1), &*base)) check_url(*url);
    }
  } else {
    for (const char* base_text : bases) {
      const auto base = corvan::url::parse(base_text);
      if (const auto url = corvan::url::parse(input, &*base)) check_url(*url);
    }
  }

  check_idempotent("protocol", corvan::url::canonicalize_protocol, input);
  check_idempotent("username", corvan::url::canonicalize_username, input);
  check_idempotent("hostname", corvan::url::canonicalize_hostname, input);
  check_idempotent("search", corvan::url::canonicalize_search, input);
  check_idempotent("hash", corvan::url::canonicalize_hash, input);
  check_idempotent(
      "port", [](std::string_view value) { return corvan::url::canonicalize_port(value, "https"); }, input);
  (void)corvan::url::canonicalize_pathname(input);
  (void)corvan::url::canonicalize_opaque_pathname(input);
  (void)corvan::url::canonicalize_ipv6_hostname(input);
  return 0;
}
