#include "url/url_pattern_tokenizer.h"

#include <optional>
#include <utility>

#include "url/url_pattern_unicode.h"

namespace corvan::url::pattern_impl {
namespace {

class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::expected<std::vector<Token>, ParseError> run() {
    while (index_ < input_.size()) {
      seek_and_get_next_code_point(index_);
      std::optional<ParseError> error;
      switch (code_point_) {
        case U'*':
          add_token_with_default_position_and_length(TokenType::asterisk);
          break;
        case U'+':
        case U'?':
          add_token_with_default_position_and_length(TokenType::other_modifier);
          break;
        case U'\\':
          error = escaped_character();
          break;
        case U'{':
          add_token_with_default_position_and_length(TokenType::open);
          break;
        case U'}':
          add_token_with_default_position_and_length(TokenType::close);
          break;
        case U':':
          error = name();
          break;
        case U'(':
          error = regexp();
          break;
        default:
          add_token_with_default_position_and_length(TokenType::character);
          break;
      }
      if (error) return std::unexpected(std::move(*error));
    }
    add_token(TokenType::end, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  std::optional<ParseError> escaped_character() {
    if (index_ == input_.size() - 1) {
      return tokenizing_error(next_index_, index_, "a pattern cannot end with a backslash");
    }
    const std::size_t escaped_index = next_index_;
    get_next_code_point();
    add_token_with_default_length(TokenType::escaped_character, next_index_, escaped_index);
    return std::nullopt;
  }

  std::optional<ParseError> name() {
    std::size_t name_position = next_index_;
    const std::size_t name_start = name_position;
    while (name_position < input_.size()) {
      seek_and_get_next_code_point(name_position);
      const bool first = name_position == name_start;
      if (!(first ? is_identifier_start(code_point_) : is_identifier_part(code_point_))) break;
      name_position = next_index_;
    }
    if (name_position <= name_start) {
      return tokenizing_error(name_start, index_, "a \":\" must be followed by a group name");
    }
    add_token_with_default_length(TokenType::name, name_position, name_start);
    return std::nullopt;
  }

  std::optional<ParseError> regexp() {
    int depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    while (regexp_position < input_.size()) {
      seek_and_get_next_code_point(regexp_position);
      if (code_point_ > 0x7F) {
        return tokenizing_error(regexp_start, index_, "a regular expression group must be ASCII");
      }
      if (regexp_position == regexp_start && code_point_ == U'?') {
        return tokenizing_error(regexp_start, index_, "a regular expression group cannot start with \"?\"");
      }
      if (code_point_ == U'\\') {
        if (regexp_position == input_.size() - 1) {
          return tokenizing_error(regexp_start, index_, "a regular expression group cannot end with \"\\\"");
        }
        get_next_code_point();
        if (code_point_ > 0x7F) {
          return tokenizing_error(regexp_start, index_, "a regular expression group must be ASCII");
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == U')') {
        if (--depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == U'(') {
        ++depth;
        if (regexp_position == input_.size() - 1) {
          return tokenizing_error(regexp_start, index_, "unbalanced \"(\" in a regular expression group");
        }
        const std::size_t temporary_position = next_index_;
        get_next_code_point();
        if (code_point_ != U'?') {
          return tokenizing_error(regexp_start, index_,
                                  "a regular expression group cannot contain a capturing group");
        }
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    if (depth != 0) {
      return tokenizing_error(regexp_start, index_, "unbalanced \"(\" in a regular expression group");
    }
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) {
      return tokenizing_error(regexp_start, index_, "a regular expression group cannot be empty");
    }
    add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
    return std::nullopt;
  }

  // Under the strict policy an error ends tokenizing; under the lenient one it becomes a token.
  std::optional<ParseError> tokenizing_error(std::size_t next_position, std::size_t value_position,
                                             const char* message) {
    if (policy_ == TokenizePolicy::strict) {
      return ParseError{std::string("invalid URL pattern: ") + message};
    }
    add_token_with_default_length(TokenType::invalid_character, next_position, value_position);
    return std::nullopt;
  }

  void get_next_code_point() { code_point_ = input_[next_index_++]; }

  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }

  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back(Token{type, index_, encode_utf8(input_.substr(value_position, value_length))});
    index_ = next_position;
  }

  void add_token_with_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

}  // namespace

std::expected<std::vector<Token>, ParseError> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace corvan::url::pattern_impl
