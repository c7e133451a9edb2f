// The constructor-string parser: splits "https://*.example.com/:path*?q#h" into component patterns. It
// walks the lenient token list like a URL parser walks code points, but never looks inside "{...}"
// groups, and leaves canonicalisation to the compilation of each component.
#include <string>
#include <utility>

#include "support/try.h"
#include "url/url_pattern.h"
#include "url/url_pattern_component.h"
#include "url/url_pattern_tokenizer.h"
#include "url/url_pattern_unicode.h"

namespace corvan::url {
namespace {

using pattern_impl::Token;
using pattern_impl::TokenType;

enum class State {
  init,
  protocol,
  authority,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
  done
};

class ConstructorStringParser {
 public:
  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  std::expected<UrlPatternInit, ParseError> run() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::end) {
        if (state_ == State::init) {
          // No protocol: the pattern is relative and starts with a path, search or hash.
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::authority) {
          // No "@": the authority is all host.
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      // Component boundaries never fall inside "{...}".
      if (is_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      TRY(step());
      token_index_ += token_increment_;
    }
    // A host without a port means the default port, not any port.
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  std::expected<void, ParseError> step() {
    switch (state_) {
      case State::init:
        if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        if (is_protocol_suffix()) {
          auto special = TRY(protocol_matches_special_scheme());
          protocol_matches_special_scheme_ = special;
          State next_state = State::pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = State::authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next_state = State::authority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::authority:
        if (is_identity_terminator()) {
          rewind_and_set_state(State::username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::hostname);
        }
        break;
      case State::username:
        if (is_password_prefix()) {
          change_state(State::password, 1);
        } else if (is_identity_terminator()) {
          change_state(State::hostname, 1);
        }
        break;
      case State::password:
        if (is_identity_terminator()) change_state(State::hostname, 1);
        break;
      case State::hostname:
        if (is_non_special_pattern_char(token_index_, "[")) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_non_special_pattern_char(token_index_, "]")) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::port, 1);
        } else if (is_pathname_start()) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::port:
        if (is_pathname_start()) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::pathname:
        if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::search:
        if (is_hash_prefix()) change_state(State::hash, 1);
        break;
      case State::hash:
      case State::done:
        break;
    }
    return {};
  }

  std::optional<std::string>* member_for(State state) {
    switch (state) {
      case State::protocol:
        return &result_.protocol;
      case State::username:
        return &result_.username;
      case State::password:
        return &result_.password;
      case State::hostname:
        return &result_.hostname;
      case State::port:
        return &result_.port;
      case State::pathname:
        return &result_.pathname;
      case State::search:
        return &result_.search;
      case State::hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  static bool is_one_of(State state, std::initializer_list<State> states) {
    for (const State s : states) {
      if (s == state) return true;
    }
    return false;
  }

  void change_state(State new_state, std::size_t skip) {
    if (std::optional<std::string>* member = member_for(state_)) *member = make_component_string();
    // Components skipped over on the way get their empty defaults: "https://example.com?q" has the
    // path "/" and "https://example.com#h" an empty search.
    if (state_ != State::init && new_state != State::done) {
      if (is_one_of(state_, {State::protocol, State::authority, State::username, State::password}) &&
          is_one_of(new_state, {State::port, State::pathname, State::search, State::hash}) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      if (is_one_of(state_, {State::protocol, State::authority, State::username, State::password,
                             State::hostname, State::port}) &&
          is_one_of(new_state, {State::search, State::hash}) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if (is_one_of(state_, {State::protocol, State::authority, State::username, State::password,
                             State::hostname, State::port, State::pathname}) &&
          new_state == State::hash && !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_character ||
           token.type == TokenType::invalid_character;
  }

  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::open; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::close; }

  // "?" starts the search unless it is a modifier of the group before it.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::name && previous != TokenType::regexp && previous != TokenType::close &&
           previous != TokenType::asterisk;
  }

  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return pattern_impl::encode_utf8(std::u32string_view(input_).substr(start, end - start));
  }

  // Whether the protocol read so far could match a special scheme: then an authority follows even
  // without "//", and a search right after it implies the path "/".
  std::expected<bool, ParseError> protocol_matches_special_scheme() const {
    const auto protocol = TRY(pattern_impl::compile_component(
        make_component_string(), [](std::string_view value) { return canonicalize_protocol(value); },
        pattern_impl::default_options()));
    return pattern_impl::protocol_component_matches_special_scheme(protocol);
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  int hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;
};

}  // namespace

std::expected<UrlPatternInit, ParseError> parse_constructor_string(std::string_view pattern,
                                                                   std::optional<std::string_view> base_url) {
  std::u32string input = pattern_impl::decode_utf8(pattern);
  auto tokens = TRY(pattern_impl::tokenize(input, pattern_impl::TokenizePolicy::lenient));
  auto init = ConstructorStringParser(std::move(input), std::move(tokens)).run();
  if (!init) return init;
  if (!base_url && !init->protocol) {
    return std::unexpected(ParseError{"invalid URL pattern: a relative pattern needs a base URL"});
  }
  if (base_url) init->base_url = std::string(*base_url);
  return init;
}

}  // namespace corvan::url
