// Input: one flags byte, a pattern, "\n", a URL. Flags: 1 = resolve against a base URL, 2 = ignore
// case, 4 = the pattern is a bare regular expression for the engine, 8 = compile through
// parse_constructor_string and the dictionary. Compiling may fail; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/url.h"
#include "url/url_pattern.h"
#include "url/url_pattern_regexp.h"
#include "url/url_pattern_unicode.h"

namespace {

constexpr std::string_view kBase = "https://user:pw@example.com:8080/dir/page?query#frag";

void exercise_regexp(std::string_view source, std::string_view subject, bool ignore_case) {
  auto regexp = corvan::url::pattern_impl::RegExp::compile(source, ignore_case);
  if (!regexp) return;
  const std::u32string code_points = corvan::url::pattern_impl::decode_utf8(subject);
  const auto result = regexp->exec(code_points);
  if (result.status != corvan::url::pattern_impl::RegExpStatus::matched) return;
  // Every capture lies inside the input.
  for (const auto& capture : result.match.captures) {
    if (capture && (capture->start > capture->end || capture->end > code_points.size())) __builtin_trap();
  }
}

void exercise_pattern(std::string_view pattern_text, std::string_view url_text, std::uint8_t flags) {
  const corvan::url::UrlPatternOptions options{(flags & 2) != 0};
  const std::optional<std::string_view> base = (flags & 1) != 0 ? std::optional(kBase) : std::nullopt;
  std::expected<corvan::url::UrlPattern, corvan::url::ParseError> pattern =
      std::unexpected(corvan::url::ParseError{});
  if ((flags & 8) != 0) {
    auto init = corvan::url::parse_constructor_string(pattern_text, base);
    if (!init) return;
    pattern = corvan::url::UrlPattern::compile(*init, options);
  } else {
    pattern = corvan::url::UrlPattern::compile(pattern_text, base, options);
  }
  if (!pattern) return;

  const bool matched = pattern->test(url_text, base);
  const auto result = pattern->exec(url_text, base);
  if (matched != result.has_value()) __builtin_trap();
  if (auto url = corvan::url::parse(url_text, kBase)) {
    if (pattern->test(*url) != pattern->exec(*url).has_value()) __builtin_trap();
  }
  corvan::url::UrlPatternInit input;
  input.pathname = std::string(url_text);
  input.search = std::string(pattern_text);
  (void)pattern->exec(input);

  // The normalised pattern strings compile again.
  corvan::url::UrlPatternInit normalised{pattern->protocol(), pattern->username(), pattern->password(),
                                         pattern->hostname(), pattern->port(),     pattern->pathname(),
                                         pattern->search(),   pattern->hash(),     std::nullopt};
  (void)corvan::url::UrlPattern::compile(normalised, options);
  (void)pattern->has_regexp_groups();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t newline = text.find('\n');
  const std::string_view pattern = text.substr(0, newline);
  const std::string_view url =
      newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  if ((flags & 4) != 0) {
    exercise_regexp(pattern, url, (flags & 2) != 0);
  } else {
    exercise_pattern(pattern, url, flags);
  }
  return 0;
}
