#include "url/url_pattern.h"

#include <array>
#include <string>
#include <tuple>
#include <utility>

#include "support/try.h"
#include "url/url_pattern_component.h"
#include "url/url_pattern_init.h"

namespace corvan::url {

using pattern_impl::Component;

struct UrlPattern::Impl {
  Component protocol, username, password, hostname, port, pathname, search, hash;
};

namespace {

using pattern_impl::compile_component;
using pattern_impl::EncodingCallback;
using pattern_impl::PatternOptions;

// Whether the hostname pattern is a bracketed IPv6 address ("[", "{[" or "\[" at its start).
bool hostname_pattern_is_ipv6_address(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

std::expected<Component, ParseError> compile_named(std::string_view component_name, std::string_view pattern,
                                                   const EncodingCallback& encode,
                                                   const PatternOptions& options) {
  auto component = compile_component(pattern, encode, options);
  if (!component) {
    return std::unexpected(
        ParseError{std::string(component_name) + " pattern: " + component.error().message});
  }
  return component;
}

// The component values a URL is matched on.
struct ComponentInputs {
  std::string_view protocol, username, password, hostname, port, pathname, search, hash;
};

std::optional<UrlPatternResult> match(const UrlPattern::Impl& pattern, const ComponentInputs& inputs) {
  UrlPatternResult result;
  const std::array<std::tuple<const Component*, std::string_view, UrlPatternComponentResult*>, 8> components{{
      {&pattern.protocol, inputs.protocol, &result.protocol},
      {&pattern.username, inputs.username, &result.username},
      {&pattern.password, inputs.password, &result.password},
      {&pattern.hostname, inputs.hostname, &result.hostname},
      {&pattern.port, inputs.port, &result.port},
      {&pattern.pathname, inputs.pathname, &result.pathname},
      {&pattern.search, inputs.search, &result.search},
      {&pattern.hash, inputs.hash, &result.hash},
  }};
  for (const auto& [component, input, out] : components) {
    auto component_result = pattern_impl::match_component(*component, input);
    if (!component_result) return std::nullopt;
    *out = std::move(*component_result);
  }
  return result;
}

}  // namespace

std::expected<UrlPattern, ParseError> UrlPattern::compile(std::string_view pattern,
                                                          std::optional<std::string_view> base_url,
                                                          UrlPatternOptions options) {
  auto init = TRY(parse_constructor_string(pattern, base_url));
  return compile(init, options);
}

std::expected<UrlPattern, ParseError> UrlPattern::compile(const UrlPatternInit& init,
                                                          UrlPatternOptions options) {
  auto processed = TRY(pattern_impl::process_init(init, pattern_impl::InitKind::pattern));
  UrlPatternInit& p = processed;
  // Components the dictionary leaves out match anything.
  for (std::optional<std::string>* member :
       {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash}) {
    if (!*member) *member = "*";
  }
  // A special scheme's default port written out is the same as no port.
  if (is_special_scheme(*p.protocol)) {
    if (const auto port = default_port(*p.protocol); port && *p.port == std::to_string(*port)) p.port = "";
  }

  const PatternOptions defaults = pattern_impl::default_options();
  auto protocol = TRY(compile_named("protocol", *p.protocol, canonicalize_protocol, defaults));
  auto username = TRY(compile_named("username", *p.username, canonicalize_username, defaults));
  auto password = TRY(compile_named("password", *p.password, canonicalize_password, defaults));
  const EncodingCallback hostname_encoding = hostname_pattern_is_ipv6_address(*p.hostname)
                                                 ? EncodingCallback(canonicalize_ipv6_hostname)
                                                 : EncodingCallback(canonicalize_hostname);
  auto hostname =
      TRY(compile_named("hostname", *p.hostname, hostname_encoding, pattern_impl::hostname_options()));
  auto port = TRY(compile_named(
      "port", *p.port, [](std::string_view value) { return canonicalize_port(value, ""); }, defaults));

  PatternOptions compile_options = defaults;
  compile_options.ignore_case = options.ignore_case;
  // Paths of special schemes are "/"-separated; any other path is opaque text.
  const bool special_path = pattern_impl::protocol_component_matches_special_scheme(protocol);
  PatternOptions path_options = special_path ? pattern_impl::pathname_options() : compile_options;
  path_options.ignore_case = options.ignore_case;
  auto pathname = TRY(compile_named(
      "pathname", *p.pathname,
      special_path ? EncodingCallback(canonicalize_pathname) : EncodingCallback(canonicalize_opaque_pathname),
      path_options));
  auto search = TRY(compile_named("search", *p.search, canonicalize_search, compile_options));
  auto hash = TRY(compile_named("hash", *p.hash, canonicalize_hash, compile_options));

  UrlPattern result;
  result.impl_ = std::make_shared<const Impl>(Impl{std::move(protocol), std::move(username),
                                                   std::move(password), std::move(hostname), std::move(port),
                                                   std::move(pathname), std::move(search), std::move(hash)});
  return result;
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  return match(*impl_,
               ComponentInputs{url.scheme(), url.username(), url.password(), url.hostname(), url.port_text(),
                               url.pathname(), url.query().value_or(""), url.fragment().value_or("")});
}

bool UrlPattern::test(const Url& url) const {
  return exec(url).has_value();
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  auto url = base_url ? parse(input, *base_url) : parse(input);
  if (!url) return std::nullopt;
  return exec(*url);
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  return exec(input, base_url).has_value();
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  auto processed = pattern_impl::process_init(input, pattern_impl::InitKind::url);
  if (!processed) return std::nullopt;
  const UrlPatternInit& p = *processed;
  return match(*impl_, ComponentInputs{*p.protocol, *p.username, *p.password, *p.hostname, *p.port,
                                       *p.pathname, *p.search, *p.hash});
}

bool UrlPattern::test(const UrlPatternInit& input) const {
  return exec(input).has_value();
}

const std::string& UrlPattern::protocol() const {
  return impl_->protocol.pattern_string;
}
const std::string& UrlPattern::username() const {
  return impl_->username.pattern_string;
}
const std::string& UrlPattern::password() const {
  return impl_->password.pattern_string;
}
const std::string& UrlPattern::hostname() const {
  return impl_->hostname.pattern_string;
}
const std::string& UrlPattern::port() const {
  return impl_->port.pattern_string;
}
const std::string& UrlPattern::pathname() const {
  return impl_->pathname.pattern_string;
}
const std::string& UrlPattern::search() const {
  return impl_->search.pattern_string;
}
const std::string& UrlPattern::hash() const {
  return impl_->hash.pattern_string;
}

bool UrlPattern::has_regexp_groups() const {
  for (const Component* component : {&impl_->protocol, &impl_->username, &impl_->password, &impl_->hostname,
                                     &impl_->port, &impl_->pathname, &impl_->search, &impl_->hash}) {
    if (component->has_regexp_groups) return true;
  }
  return false;
}

}  // namespace corvan::url
