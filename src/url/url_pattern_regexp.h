// The regular expressions of URL patterns: ECMAScript syntax with the "v" flag (and "i" for ignoreCase),
// matched over code points by a backtracking machine that remembers failed states, so a match takes time
// linear in the input for any expression without lookahead, and nested quantifiers cannot blow up.
//
// Supported: alternation, groups ("(...)", "(?:...)", and named groups, which do not capture here),
// lookahead, every quantifier (greedy and lazy), character classes with the "v" set operations (nested
// classes, "--", "&&"), the class escapes \d \s \w and their negations, \b \B ^ $ and the character
// escapes. Refused with an error: property escapes (\p, \P), class strings (\q), backreferences,
// lookbehind, group modifiers and capturing groups inside lookahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace corvan::url::pattern_impl {

struct RegExpProgram;

struct RegExpMatch {
  // Capture k spans code points [start, end) of the input; none when the group did not take part.
  struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
  };
  std::vector<std::optional<Span>> captures;  // [0] is the whole match
};

enum class RegExpStatus {
  matched,
  not_matched,
  // The input needs more memory or steps than a match may take (very long input, or lookahead over
  // long input); treated as no match.
  limit_exceeded,
};

struct RegExpResult {
  RegExpStatus status = RegExpStatus::not_matched;
  RegExpMatch match;
};

class RegExp {
 public:
  // `source` is UTF-8. Errors name what is wrong with the expression.
  static std::expected<RegExp, ParseError> compile(std::string_view source, bool ignore_case);

  // Like RegExpBuiltinExec without the global and sticky flags: the first match at or after index 0.
  RegExpResult exec(std::u32string_view input) const;
  // The number of capturing groups.
  std::size_t capture_count() const;

 private:
  explicit RegExp(std::shared_ptr<const RegExpProgram> program) : program_(std::move(program)) {}
  std::shared_ptr<const RegExpProgram> program_;
};

}  // namespace corvan::url::pattern_impl
