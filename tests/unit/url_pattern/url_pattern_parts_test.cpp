// Pattern strings: tokenizing, parsing into parts, and the regular expression and normalised pattern
// string generated from the parts.
#include "url/url_pattern_parts.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "url/url_pattern_component.h"
#include "url/url_pattern_tokenizer.h"
#include "url/url_pattern_unicode.h"

namespace corvan::url::pattern_impl {
namespace {

std::string type_name(TokenType type) {
  switch (type) {
    case TokenType::open:
      return "open";
    case TokenType::close:
      return "close";
    case TokenType::regexp:
      return "regexp";
    case TokenType::name:
      return "name";
    case TokenType::character:
      return "char";
    case TokenType::escaped_character:
      return "escaped";
    case TokenType::other_modifier:
      return "modifier";
    case TokenType::asterisk:
      return "asterisk";
    case TokenType::end:
      return "end";
    case TokenType::invalid_character:
      return "invalid";
  }
  return "?";
}

// "type:value@index" for each token.
std::vector<std::string> describe_tokens(std::string_view input, TokenizePolicy policy) {
  auto tokens = tokenize(decode_utf8(input), policy);
  if (!tokens) return {"error"};
  std::vector<std::string> out;
  for (const Token& token : *tokens) {
    out.push_back(type_name(token.type) + ":" + token.value + "@" + std::to_string(token.index));
  }
  return out;
}

struct TokenCase {
  const char* input;
  TokenizePolicy policy;
  std::vector<std::string> expected;
};

const TokenCase kTokenCases[] = {
    {"/:id(\\d+)?",
     TokenizePolicy::strict,
     {"char:/@0", "name:id@1", "regexp:\\d+@4", "modifier:?@9", "end:@10"}},
    {"{a}*+\\:",
     TokenizePolicy::strict,
     {"open:{@0", "char:a@1", "close:}@2", "asterisk:*@3", "modifier:+@4", "escaped::@5", "end:@7"}},
    {":caf\u00e9/:\u2118x",
     TokenizePolicy::strict,
     {"name:caf\u00e9@0", "char:/@5", "name:\u2118x@6", "end:@9"}},
    {"((?:a)b)", TokenizePolicy::strict, {"regexp:(?:a)b@0", "end:@8"}},
    {"(a\\)b)", TokenizePolicy::strict, {"regexp:a\\)b@0", "end:@6"}},
    // Lenient: malformed pieces become invalid-char tokens and tokenizing goes on.
    {"a:/", TokenizePolicy::lenient, {"char:a@0", "invalid::@1", "char:/@2", "end:@3"}},
    {"(x", TokenizePolicy::lenient, {"invalid:(@0", "char:x@1", "end:@2"}},
    {"\\", TokenizePolicy::lenient, {"invalid:\\@0", "end:@1"}},
    // Strict: the same pieces are errors.
    {":", TokenizePolicy::strict, {"error"}},
    {":1a", TokenizePolicy::strict, {"error"}},
    {"\\", TokenizePolicy::strict, {"error"}},
    {"(a", TokenizePolicy::strict, {"error"}},
    {"()", TokenizePolicy::strict, {"error"}},
    {"(?a)", TokenizePolicy::strict, {"error"}},
    {"(a(b))", TokenizePolicy::strict, {"error"}},
    {"(caf\u00e9)", TokenizePolicy::strict, {"error"}},
    {"(a\\\u00e9)", TokenizePolicy::strict, {"error"}},
};

TEST(UrlPatternTokenizer, Tokens) {
  for (const TokenCase& c : kTokenCases) {
    EXPECT_EQ(describe_tokens(c.input, c.policy), c.expected) << c.input;
  }
}

std::expected<std::string, ParseError> keep(std::string_view text) {
  return std::string(text);
}

struct GenerateCase {
  const char* input;
  PatternOptions options;
  const char* regexp;
  std::vector<std::string> names;
  const char* pattern_string;
};

const GenerateCase kGenerateCases[] = {
    {"/foo/:bar", pathname_options(), "^\\/foo(?:\\/([^\\/]+?))$", {"bar"}, "/foo/:bar"},
    {"/foo/:bar?", pathname_options(), "^\\/foo(?:\\/([^\\/]+?))?$", {"bar"}, "/foo/:bar?"},
    {"/:bar*", pathname_options(), "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$", {"bar"}, "/:bar*"},
    {"/:bar+", pathname_options(), "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$", {"bar"}, "/:bar+"},
    {"/foo/(.*)", pathname_options(), "^\\/foo(?:\\/(.*))$", {"0"}, "/foo/*"},
    {"/foo/([^\\/]+?)", pathname_options(), "^\\/foo(?:\\/([^\\/]+?))$", {"0"}, "/foo/([^\\/]+?)"},
    {"/*/*", pathname_options(), "^(?:\\/(.*))(?:\\/(.*))$", {"0", "1"}, "/*/*"},
    {"{:foo}bar", pathname_options(), "^([^\\/]+?)bar$", {"foo"}, "{:foo}bar"},
    {"{a:foo.b}?", default_options(), "^(?:a([^]+?)\\.b)?$", {"foo"}, "{a:foo.b}?"},
    {"{a}?", default_options(), "^(?:a)?$", {}, "{a}?"},
    {"{a}b", default_options(), "^ab$", {}, "ab"},
    {"*{}**?", default_options(), "^(.*)(.*)?$", {"0", "1"}, "*(.*)?"},
    {":a:b", default_options(), "^([^]+?)([^]+?)$", {"a", "b"}, ":a:b"},
    {"(foo)(.*)", default_options(), "^(foo)(.*)$", {"0", "1"}, "(foo)(.*)"},
    {"{:a}(x)", default_options(), "^([^]+?)(x)$", {"a", "0"}, "{:a}(x)"},
    {":foo\\bar", default_options(), "^([^]+?)bar$", {"foo"}, "{:foo}bar"},
    {"*.example.com", hostname_options(), "^(.*)\\.example\\.com$", {"0"}, "*.example.com"},
    {"\\*\\:\\(", default_options(), "^\\*:\\($", {}, "\\*\\:\\("},
};

TEST(UrlPatternParts, GeneratesRegexpAndPatternString) {
  for (const GenerateCase& c : kGenerateCases) {
    auto parts = parse_pattern_string(c.input, c.options, keep);
    ASSERT_TRUE(parts) << c.input << ": " << parts.error().message;
    const RegexpAndNames generated = generate_regexp_and_names(*parts, c.options);
    EXPECT_EQ(generated.regexp, c.regexp) << c.input;
    EXPECT_EQ(generated.names, c.names) << c.input;
    EXPECT_EQ(generate_pattern_string(*parts, c.options), c.pattern_string) << c.input;
  }
}

TEST(UrlPatternParts, ParsingErrors) {
  for (const char* input : {":a:a", "{:a", "{a{b}}", "(a)?(b", ":", "}"}) {
    EXPECT_FALSE(parse_pattern_string(input, default_options(), keep)) << input;
  }
}

TEST(UrlPatternParts, EncodingCallbackSeesTextPiecesAndItsErrorsPropagate) {
  std::vector<std::string> seen;
  const EncodingCallback record = [&seen](std::string_view text) -> std::expected<std::string, ParseError> {
    seen.emplace_back(text);
    if (text == "bad") return std::unexpected(ParseError{"bad text"});
    return std::string(text) + "!";
  };
  auto parts = parse_pattern_string("/ab/:x(y)c{d}?", pathname_options(), record);
  ASSERT_TRUE(parts);
  EXPECT_EQ(seen, (std::vector<std::string>{"/ab", "/", "", "c", "d"}));
  ASSERT_EQ(parts->size(), 4u);
  EXPECT_EQ((*parts)[1].prefix, "/!");
  EXPECT_EQ((*parts)[1].suffix, "!");
  auto failed = parse_pattern_string("{bad}?", default_options(), record);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "bad text");
}

TEST(UrlPatternParts, EscapesRegexpAndPatternSyntax) {
  EXPECT_EQ(escape_regexp_string("a.+*?^${}()[]|/\\z"), "a\\.\\+\\*\\?\\^\\$\\{\\}\\(\\)\\[\\]\\|\\/\\\\z");
  EXPECT_EQ(escape_pattern_string("a+*?:{}()\\./z"), "a\\+\\*\\?\\:\\{\\}\\(\\)\\\\./z");
}

struct ComponentCase {
  const char* pattern;
  bool ignore_case;
  const char* input;
  std::optional<std::map<std::string, std::optional<std::string>>> groups;  // none: no match
};

// Lone wildcards and plain text take shortcuts; the results must be the regexp's.
const ComponentCase kComponentCases[] = {
    {"*", false, "anything at all", {{{"0", "anything at all"}}}},
    {"*", false, "", {{{"0", ""}}}},
    {"*", false, "line\nbreak", std::nullopt},
    {"*", false, "a\rb", std::nullopt},
    {"*", false, "a\u2028b", std::nullopt},
    {"*", true, "ANY", {{{"0", "ANY"}}}},
    {":all(.*)", false, "x", {{{"all", "x"}}}},
    {"abc", false, "abc", {{}}},
    {"abc", false, "abC", std::nullopt},
    {"abc", false, "abcd", std::nullopt},
    {"abc", true, "ABC", {{}}},
    {"", false, "", {{}}},
    {"", false, "x", std::nullopt},
    {"{a}b\\*", false, "ab*", {{}}},
    {"*?", false, "", {{{"0", std::nullopt}}}},
};

TEST(UrlPatternComponent, MatchesWithAndWithoutShortcuts) {
  for (const ComponentCase& c : kComponentCases) {
    PatternOptions options = default_options();
    options.ignore_case = c.ignore_case;
    auto component = compile_component(c.pattern, keep, options);
    ASSERT_TRUE(component) << c.pattern;
    const auto result = match_component(*component, c.input);
    ASSERT_EQ(result.has_value(), c.groups.has_value()) << c.pattern << " on " << c.input;
    if (!result) continue;
    EXPECT_EQ(result->input, c.input);
    EXPECT_EQ(result->groups, *c.groups) << c.pattern << " on " << c.input;
  }
}

TEST(UrlPatternComponent, ProtocolMatchingASpecialScheme) {
  for (const auto& [pattern, special] : std::vector<std::pair<const char*, bool>>{{"https", true},
                                                                                  {"http{s}?", true},
                                                                                  {"*", true},
                                                                                  {"file", true},
                                                                                  {"data", false},
                                                                                  {"(foo|bar)", false}}) {
    auto component = compile_component(pattern, keep, default_options());
    ASSERT_TRUE(component) << pattern;
    EXPECT_EQ(protocol_component_matches_special_scheme(*component), special) << pattern;
  }
}

}  // namespace
}  // namespace corvan::url::pattern_impl
