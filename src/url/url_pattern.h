// URL patterns (the URLPattern standard): compile from a constructor string or a component
// dictionary, then test URLs against them.
//
// Regular-expression groups such as "(\d+)" use ECMAScript syntax with the "v" flag, matched over
// code points. A few regular-expression features are refused at compile time with an error rather than
// approximated: Unicode property escapes (\p{...}), class strings (\q{...}), backreferences, lookbehind
// and group modifiers. Named groups inside a regular-expression group are accepted but do not capture,
// so they never shift the pattern's own groups. Matching takes time linear in the input (apart from
// lookahead); a component longer than the matcher's memory bound allows (over a million code points
// for a typical pattern) does not match.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace corvan::url {

// The component dictionary (URLPatternInit). Absent members are none.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
  std::optional<std::string> base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// One component's match: the matched input and its named (or numbered) groups; a group that did
// not take part in the match is none.
struct UrlPatternComponentResult {
  std::string input;
  std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
 public:
  // From a constructor string such as "https://example.com/*", resolved against base_url when given.
  static std::expected<UrlPattern, ParseError> compile(std::string_view pattern,
                                                       std::optional<std::string_view> base_url = {},
                                                       UrlPatternOptions options = {});
  // From a component dictionary; members left none match anything ("*").
  static std::expected<UrlPattern, ParseError> compile(const UrlPatternInit& init,
                                                       UrlPatternOptions options = {});

  // Matching against an already parsed URL (the common case in the shell).
  bool test(const Url& url) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;
  // Matching a URL text (resolved against base_url when given) or a component dictionary. A text that
  // does not parse as a URL does not match.
  bool test(std::string_view input, std::optional<std::string_view> base_url = {}) const;
  std::optional<UrlPatternResult> exec(std::string_view input,
                                       std::optional<std::string_view> base_url = {}) const;
  // A dictionary whose processing fails does not match.
  bool test(const UrlPatternInit& input) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // The normalised pattern string of each component (the URLPattern attributes).
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  bool has_regexp_groups() const;

  struct Impl;

 private:
  UrlPattern() = default;
  std::shared_ptr<const Impl> impl_;
};

// The constructor-string parser alone: splits a pattern string into its component patterns (without
// compiling them), so callers can adjust components before compiling the dictionary.
std::expected<UrlPatternInit, ParseError> parse_constructor_string(
    std::string_view pattern, std::optional<std::string_view> base_url = {});

}  // namespace corvan::url
