#include "url/url_pattern_component.h"

#include <utility>

#include "url/url_pattern_unicode.h"

namespace corvan::url::pattern_impl {

std::expected<Component, ParseError> compile_component(std::string_view pattern,
                                                       const EncodingCallback& encode,
                                                       const PatternOptions& options) {
  auto parts = parse_pattern_string(pattern, options, encode);
  if (!parts) return std::unexpected(parts.error());
  RegexpAndNames generated = generate_regexp_and_names(*parts, options);
  auto regexp = RegExp::compile(generated.regexp, options.ignore_case);
  if (!regexp) return std::unexpected(regexp.error());
  bool has_regexp_groups = false;
  for (const Part& part : *parts) {
    if (part.type == PartType::regexp) has_regexp_groups = true;
  }
  return Component{generate_pattern_string(*parts, options), std::move(*regexp), std::move(generated.names),
                   has_regexp_groups};
}

std::optional<UrlPatternComponentResult> match_component(const Component& component, std::string_view input) {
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
