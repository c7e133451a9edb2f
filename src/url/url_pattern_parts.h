// Pattern strings as part lists: parsing a component's pattern string into parts, and turning a part
// list back into a regular expression (for matching) and a normalised pattern string (for display).
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace corvan::url::pattern_impl {

enum class PartType {
  fixed_text,        // literal text
  regexp,            // a group with its own regular expression
  segment_wildcard,  // a group matching up to the next delimiter (":name")
  full_wildcard,     // a group matching everything ("*")
};

enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;  // the text of fixed-text parts, the expression of regexp parts, else empty
  PartModifier modifier = PartModifier::none;
  std::string name;  // group name, or its number for unnamed groups; empty for fixed text
  std::string prefix;
  std::string suffix;
};

// How a component's pattern behaves: the delimiter a segment wildcard stops at, the prefix that a
// modified group takes along ("/" in paths), and case-insensitive matching. The delimiter and prefix are
// one ASCII character or empty.
struct PatternOptions {
  std::string delimiter;
  std::string prefix;
  bool ignore_case = false;
};

PatternOptions default_options();
PatternOptions hostname_options();
PatternOptions pathname_options();

// Validates and canonicalises a literal piece of a pattern for its component.
using EncodingCallback = std::function<std::expected<std::string, ParseError>(std::string_view)>;

std::expected<std::vector<Part>, ParseError> parse_pattern_string(std::string_view input,
                                                                  const PatternOptions& options,
                                                                  const EncodingCallback& encode);

// The regexp of a "*" group, and of a ":name" group (anything but the delimiter, as little as possible).
inline constexpr std::string_view kFullWildcardRegexpValue = ".*";
std::string generate_segment_wildcard_regexp(const PatternOptions& options);

struct RegexpAndNames {
  std::string regexp;              // an anchored expression with one capturing group per group part
  std::vector<std::string> names;  // the group names, in capture order
};
RegexpAndNames generate_regexp_and_names(const std::vector<Part>& parts, const PatternOptions& options);

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);

}  // namespace corvan::url::pattern_impl
