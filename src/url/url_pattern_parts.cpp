// Parsing a pattern string into a part list.
#include "url/url_pattern_parts.h"

#include <optional>
#include <utility>

#include "support/try.h"
#include "url/url_pattern_tokenizer.h"
#include "url/url_pattern_unicode.h"

namespace corvan::url::pattern_impl {

PatternOptions default_options() {
  return PatternOptions{};
}
PatternOptions hostname_options() {
  return PatternOptions{".", "", false};
}
PatternOptions pathname_options() {
  return PatternOptions{"/", "/", false};
}

namespace {

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)) {}

  std::expected<std::vector<Part>, ParseError> run() {
    while (index_ < tokens_.size()) {
      // A prefix character, a name, a regexp or wildcard, and a modifier, any of which may be absent.
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
      if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
        std::string prefix = char_token != nullptr ? char_token->value : std::string();
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        TRY(maybe_add_part_from_pending_fixed_value());
        const Token* modifier_token = try_consume_modifier();
        TRY(add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token));
        continue;
      }
      // Plain text collects into the pending fixed value.
      const Token* fixed_token = char_token;
      if (fixed_token == nullptr) fixed_token = try_consume(TokenType::escaped_character);
      if (fixed_token != nullptr) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      // A "{prefix :name (regexp) suffix}modifier" group.
      if (try_consume(TokenType::open) != nullptr) {
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        if (try_consume(TokenType::close) == nullptr) return unexpected_token("\"}\"");
        const Token* modifier_token = try_consume_modifier();
        TRY(add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token));
        continue;
      }
      TRY(maybe_add_part_from_pending_fixed_value());
      if (try_consume(TokenType::end) == nullptr) return unexpected_token("the end of the pattern");
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }

  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::other_modifier)) return token;
    return try_consume(TokenType::asterisk);
  }

  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::regexp);
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::asterisk);
    return token;
  }

  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::character);
      if (token == nullptr) token = try_consume(TokenType::escaped_character);
      if (token == nullptr) return result;
      result += token->value;
    }
  }

  std::unexpected<ParseError> unexpected_token(std::string_view expected) const {
    std::string message = "invalid URL pattern: expected ";
    message += expected;
    if (index_ < tokens_.size()) {
      message += " at position " + std::to_string(tokens_[index_].index);
    }
    return std::unexpected(ParseError{std::move(message)});
  }

  std::expected<void, ParseError> maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    auto encoded = TRY(encode_(pending_fixed_value_));
    pending_fixed_value_.clear();
    parts_.push_back(Part{PartType::fixed_text, std::move(encoded), PartModifier::none, "", "", ""});
    return {};
  }

  static PartModifier modifier_of(const Token* modifier_token) {
    if (modifier_token == nullptr) return PartModifier::none;
    if (modifier_token->value == "?") return PartModifier::optional;
    if (modifier_token->value == "*") return PartModifier::zero_or_more;
    return PartModifier::one_or_more;
  }

  std::expected<void, ParseError> add_part(const std::string& prefix, const Token* name_token,
                                           const Token* regexp_or_wildcard_token, const std::string& suffix,
                                           const Token* modifier_token) {
    const PartModifier modifier = modifier_of(modifier_token);
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr && modifier == PartModifier::none) {
      // A plain "{text}" group joins the surrounding text.
      pending_fixed_value_ += prefix;
      return {};
    }
    if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return added;
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
      // "{text}?" and the like: optional or repeated text cannot merge with its neighbours.
      if (prefix.empty()) return {};
      auto encoded = TRY(encode_(prefix));
      parts_.push_back(Part{PartType::fixed_text, std::move(encoded), modifier, "", "", ""});
      return {};
    }

    // Going through the regexp text first makes "(.*)" the same part as "*", and "([^/]+?)" the same as
    // a named group's default.
    std::string regexp_value;
    if (regexp_or_wildcard_token == nullptr) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard_token->type == TokenType::asterisk) {
      regexp_value = kFullWildcardRegexpValue;
    } else {
      regexp_value = regexp_or_wildcard_token->value;
    }
    PartType type = PartType::regexp;
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexpValue) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }

    std::string name;
    if (name_token != nullptr) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    for (const Part& part : parts_) {
      if (part.name == name) {
        return std::unexpected(ParseError{"invalid URL pattern: duplicate group name \"" + name + "\""});
      }
    }

    auto encoded_prefix = TRY(encode_(prefix));
    auto encoded_suffix = TRY(encode_(suffix));
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name), std::move(encoded_prefix),
                          std::move(encoded_suffix)});
    return {};
  }

  std::vector<Token> tokens_;
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

}  // namespace

std::expected<std::vector<Part>, ParseError> parse_pattern_string(std::string_view input,
                                                                  const PatternOptions& options,
                                                                  const EncodingCallback& encode) {
  auto tokens = TRY(tokenize(decode_utf8(input), TokenizePolicy::strict));
  return PatternParser(std::move(tokens), options, encode).run();
}

}  // namespace corvan::url::pattern_impl
