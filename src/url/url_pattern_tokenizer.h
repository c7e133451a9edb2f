// The pattern-string tokenizer: splits a pattern into "{", "}", "(regexp)", ":name", characters, escaped
// characters, modifiers and "*". The strict policy fails on malformed syntax; the lenient one (used by the
// constructor-string parser) turns it into invalid-char tokens instead.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace corvan::url::pattern_impl {

enum class TokenType {
  open,               // "{"
  close,              // "}"
  regexp,             // "(...)"; the value is the text between the parentheses
  name,               // ":name"; the value is the name
  character,          // a code point without special meaning
  escaped_character,  // "\x"; the value is the escaped code point
  other_modifier,     // "?" or "+"
  asterisk,           // "*": a full wildcard or a modifier
  end,                // end of the pattern
  invalid_character   // malformed syntax (lenient policy only)
};

enum class TokenizePolicy { strict, lenient };

struct Token {
  TokenType type = TokenType::invalid_character;
  std::size_t index = 0;  // code point index of the token's first code point in the pattern
  std::string value;      // UTF-8
};

// `input` is the pattern as code points; token indexes count code points.
std::expected<std::vector<Token>, ParseError> tokenize(std::u32string_view input, TokenizePolicy policy);

}  // namespace corvan::url::pattern_impl
