#include "url/url_pattern_component.h"

#include <utility>

#include "support/try.h"
#include "url/url_pattern_unicode.h"

namespace corvan::url::pattern_impl {

namespace {

void choose_shortcut(const std::vector<Part>& parts, const PatternOptions& options, Component& component) {
  if (parts.size() == 1 && parts[0].type == PartType::full_wildcard &&
      parts[0].modifier == PartModifier::none && parts[0].prefix.empty() && parts[0].suffix.empty()) {
    component.shortcut = Component::Shortcut::anything;
    return;
  }
  if (options.ignore_case) return;
  for (const Part& part : parts) {
    if (part.type != PartType::fixed_text || part.modifier != PartModifier::none) return;
  }
  component.shortcut = Component::Shortcut::exactly;
  for (const Part& part : parts) component.literal += part.value;
}

// "." stops at \n, \r, U+2028 and U+2029.
bool has_line_terminator(std::string_view input) {
  return input.find_first_of("\n\r") != std::string_view::npos ||
         input.find("\xE2\x80\xA8") != std::string_view::npos ||
         input.find("\xE2\x80\xA9") != std::string_view::npos;
}

}  // namespace

std::expected<Component, ParseError> compile_component(std::string_view pattern,
                                                       const EncodingCallback& encode,
                                                       const PatternOptions& options) {
  auto parts = TRY(parse_pattern_string(pattern, options, encode));
  RegexpAndNames generated = generate_regexp_and_names(parts, options);
  auto regexp = TRY(RegExp::compile(generated.regexp, options.ignore_case));
  bool has_regexp_groups = false;
  for (const Part& part : parts) {
    if (part.type == PartType::regexp) has_regexp_groups = true;
  }
  Component component{generate_pattern_string(parts, options),
                      std::move(regexp),
                      std::move(generated.names),
                      has_regexp_groups,
                      Component::Shortcut::none,
                      ""};
  choose_shortcut(parts, options, component);
  return component;
}

std::optional<UrlPatternComponentResult> match_component(const Component& component, std::string_view input) {
  if (component.shortcut == Component::Shortcut::exactly) {
    if (input != component.literal) return std::nullopt;
    return UrlPatternComponentResult{std::string(input), {}};
  }
  if (component.shortcut == Component::Shortcut::anything && !has_line_terminator(input)) {
    return UrlPatternComponentResult{std::string(input),
                                     {{component.group_names.front(), std::string(input)}}};
  }
  const std::u32string code_points = decode_utf8(input);
  const RegExpResult result = component.regexp.exec(code_points);
  if (result.status != RegExpStatus::matched) return std::nullopt;
  UrlPatternComponentResult out;
  out.input = std::string(input);
  const auto& captures = result.match.captures;
  for (std::size_t k = 1; k < captures.size() && k <= component.group_names.size(); ++k) {
    std::optional<std::string> value;
    if (captures[k])
      value = encode_utf8(
          std::u32string_view(code_points).substr(captures[k]->start, captures[k]->end - captures[k]->start));
    out.groups[component.group_names[k - 1]] = std::move(value);
  }
  return out;
}

bool protocol_component_matches_special_scheme(const Component& protocol) {
  for (const std::u32string_view scheme : {U"ftp", U"file", U"http", U"https", U"ws", U"wss"}) {
    if (protocol.regexp.exec(scheme).status == RegExpStatus::matched) return true;
  }
  return false;
}

}  // namespace corvan::url::pattern_impl
