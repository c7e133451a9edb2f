// One compiled component of a URL pattern (protocol, hostname, pathname, ...): its normalised pattern
// string, the regular expression that matches it and the names of its groups.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url_pattern.h"
#include "url/url_pattern_parts.h"
#include "url/url_pattern_regexp.h"

namespace corvan::url::pattern_impl {

struct Component {
  // Most components are a lone "*" or plain text; those match without running the regexp.
  enum class Shortcut : std::uint8_t {
    none,
    anything,  // "*": any input without line terminators, captured whole as group "0"
    exactly,   // text only, case-sensitive: the input equal to `literal`
  };

  std::string pattern_string;
  RegExp regexp;
  std::vector<std::string> group_names;  // in capture order
  bool has_regexp_groups = false;
  Shortcut shortcut = Shortcut::none;
  std::string literal;
};

std::expected<Component, ParseError> compile_component(std::string_view pattern,
                                                       const EncodingCallback& encode,
                                                       const PatternOptions& options);

// The component's match of `input` (a canonical component value), or none.
std::optional<UrlPatternComponentResult> match_component(const Component& component, std::string_view input);

// Whether a protocol component matches any special scheme ("http", "https", "ws", "wss", "ftp", "file").
bool protocol_component_matches_special_scheme(const Component& protocol);

}  // namespace corvan::url::pattern_impl
