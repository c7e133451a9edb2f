// The regular-expression engine of URL patterns: ECMAScript ("v" flag) syntax and match semantics,
// refusal of the features it does not implement, and its bounds on pathological input.
#include "url/url_pattern_regexp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "url/url_pattern_unicode.h"

namespace corvan::url::pattern_impl {
namespace {

using Captures = std::vector<std::optional<std::string>>;

// The captures of the first match (capture 0 is the whole match), or none without a match.
std::optional<Captures> exec(std::string_view source, std::string_view input, bool ignore_case = false) {
  auto regexp = RegExp::compile(source, ignore_case);
  if (!regexp) {
    ADD_FAILURE() << source << " does not compile: " << regexp.error().message;
    return std::nullopt;
  }
  const std::u32string code_points = decode_utf8(input);
  const RegExpResult result = regexp->exec(code_points);
  EXPECT_NE(result.status, RegExpStatus::limit_exceeded) << source;
  if (result.status != RegExpStatus::matched) return std::nullopt;
  Captures captures;
  for (const auto& span : result.match.captures) {
    if (span) {
      captures.push_back(
          encode_utf8(std::u32string_view(code_points).substr(span->start, span->end - span->start)));
    } else {
      captures.emplace_back();
    }
  }
  return captures;
}

struct MatchCase {
  const char* source;
  const char* input;
  bool ignore_case;
  std::optional<Captures> expected;
};

const std::optional<std::string> kUnset;

// Results as a JavaScript engine gives them for the same expression with the "v" (and "i") flag.
const MatchCase kMatchCases[] = {
    // Priority order of alternatives and greedy or lazy quantifiers.
    {"^(a|ab)(c|bcd)(d*)$", "abcd", false, Captures{"abcd", "a", "bcd", ""}},
    {"^([^\\/]+?)(.*)$", "foobar", false, Captures{"foobar", "f", "oobar"}},
    {"^a{2,3}", "aaaa", false, Captures{"aaa"}},
    {"^a{2,3}?", "aaaa", false, Captures{"aa"}},
    {"^(a{2,})$", "aaaaa", false, Captures{"aaaaa", "aaaaa"}},
    {"^a{2}$", "aaa", false, std::nullopt},
    {"^(?:\\/([^\\/]+?))?$", "", false, Captures{"", kUnset}},
    {"^(?:\\/([^\\/]+?))?$", "/foo", false, Captures{"/foo", "foo"}},
    // Captures inside a repeated group start unset on each repetition.
    {"^(z)((a+)?(b+)?(c))*$", "zaacbbbcac", false, Captures{"zaacbbbcac", "z", "ac", "a", kUnset, "c"}},
    {"^(?:(a)|b)*$", "ab", false, Captures{"ab", kUnset}},
    // A repetition that matches nothing ends the loop instead of spinning.
    {"^((?:a*)*)$", "aa", false, Captures{"aa", "aa"}},
    {"^(?:(a*))*b$", "b", false, Captures{"b", kUnset}},
    // An optional repetition that matches nothing does not count (ECMAScript's empty check).
    {"^(.*)(.*)?$", "foobar", false, Captures{"foobar", "foobar", kUnset}},
    {"^(a*)?$", "", false, Captures{"", kUnset}},
    {"^(a*)?$", "aa", false, Captures{"aa", "aa"}},
    {"^(a*)??b$", "b", false, Captures{"b", kUnset}},
    {"^(a*)??b$", "aab", false, Captures{"aab", "aa"}},
    {"^(?:(a*)|b)?c$", "c", false, Captures{"c", kUnset}},
    {"^(?:(a*)|b)?c$", "bc", false, Captures{"bc", kUnset}},
    {"^(a*){2,3}$", "", false, Captures{"", ""}},
    {"^((a*)?)?$", "", false, Captures{"", kUnset, kUnset}},
    {"^((a*)?)?$", "a", false, Captures{"a", "a", "a"}},
    // The same inside unbounded loops: an empty iteration fails, and the body's own alternatives are
    // tried before the loop exits (the body here holds a loop of its own).
    {"((.)*?)*", "A/", false, Captures{"A/", "/", "/"}},
    {"((((?!d)(.)))*?)*", "A/", false, Captures{"A/", "/", "/", "/", "/"}},
    {"(?:(.*?)*)", "aa", false, Captures{"aa", "a"}},
    {"(\\]|((([]{2}){2})|((.*?)*)))", "aa", false, Captures{"aa", "aa", "aa", kUnset, kUnset, "aa", "a"}},
    {"((((){2})[c]*?|(([]{2}){2})){1,})", "cc", true, Captures{"cc", "cc", "c", "", "", kUnset, kUnset}},
    // Where a JavaScript engine has been seen to differ from the standard, the standard's result.
    {"[^]{2}", "1", false, std::nullopt},
    {"^(?:[^a].)+", "1/\u00e9", false, Captures{"1/"}},
    {"[[a-c]--b]", "b", true, std::nullopt},
    {"[[a-c]--b]", "B", true, std::nullopt},
    // Unanchored search finds the first match.
    {"b+", "abbc", false, Captures{"bb"}},
    // Assertions and lookahead.
    {"^(?=ab)(a)", "ab", false, Captures{"a", "a"}},
    {"^(?=(?<n>a)b)a", "ab", false, Captures{"a"}},
    {"^(?!ab)(a)", "ab", false, std::nullopt},
    {"^a(?=b)", "ac", false, std::nullopt},
    {"\\bfoo\\b", "a foo b", false, Captures{"foo"}},
    {"\\Boo", "foo", false, Captures{"oo"}},
    {"^$", "", false, Captures{""}},
    // Code points, not UTF-16 units or bytes.
    {"^(.)$", "\U0001F600", false, Captures{"\U0001F600", "\U0001F600"}},
    {"^[^a]$", "\u00e9", false, Captures{"\u00e9"}},
    {"^\\u{1F600}\\uD83D\\uDE00$", "\U0001F600\U0001F600", false, Captures{"\U0001F600\U0001F600"}},
    {"^.$", "\n", false, std::nullopt},
    // Classes: ranges, escapes, negation, the "v" set operations.
    {"^[a-c\\d_]+$", "ab9_c", false, Captures{"ab9_c"}},
    {"^[^]+?$", "xyz", false, Captures{"xyz"}},
    {"^[]$", "a", false, std::nullopt},
    {"^[a&&b]$", "a", false, std::nullopt},
    {"^[a&&[a-c]]$", "a", false, Captures{"a"}},
    {"^([[a-z]--a])$", "a", false, std::nullopt},
    {"^([[a-z]--a])$", "z", false, Captures{"z", "z"}},
    {"^([\\d&&[0-1]])$", "0", false, Captures{"0", "0"}},
    {"^([\\d&&[0-1]])$", "3", false, std::nullopt},
    {"^[\\w--\\d]+$", "ab_", false, Captures{"ab_"}},
    {"^[\\w--\\d]+$", "a1", false, std::nullopt},
    {"^[^\\s]\\s\\S$", "a\u00a0b", false, Captures{"a\u00a0b"}},
    {"^[\\-\\&\\b]+$", "-&\b", false, Captures{"-&\b"}},
    // Named groups are accepted but do not capture.
    {"^(bar(?<x>baz))$", "barbaz", false, Captures{"barbaz", "barbaz"}},
    // Ignoring case with simple case folding, classes folded as a whole.
    {"^foo$", "FOO", true, Captures{"FOO"}},
    {"^[a-z]$", "\u212a", true, Captures{"\u212a"}},
    {"^\\w$", "\u017f", true, Captures{"\u017f"}},
    {"^\\w$", "\u017f", false, std::nullopt},
    {"^[^a]$", "A", true, std::nullopt},
    {"^[\\W]$", "S", true, std::nullopt},
    {"^\u00e9$", "\u00c9", true, Captures{"\u00c9"}},
    {"^[\u00e0-\u00ff]$", "\u00c9", true, Captures{"\u00c9"}},
    {"^foo$", "FOO", false, std::nullopt},
};

TEST(UrlPatternRegExp, MatchesLikeECMAScript) {
  for (const MatchCase& c : kMatchCases) {
    EXPECT_EQ(exec(c.source, c.input, c.ignore_case), c.expected)
        << "/" << c.source << "/" << (c.ignore_case ? "vi" : "v") << " on \"" << c.input << "\"";
  }
}

TEST(UrlPatternRegExp, ControlAndHexEscapes) {
  const std::string input("AB\n", 3);
  EXPECT_EQ(exec("^\\x41\\u0042\\cJ$", input), Captures{input});
  EXPECT_EQ(exec("^a\\0$", std::string("a\0", 2)), Captures{std::string("a\0", 2)});
}

struct RefusalCase {
  const char* source;
  const char* message_part;
};

// Invalid under the "v" flag, or valid but not implemented: either way an error, never a guess.
const RefusalCase kRefusalCases[] = {
    {"\\m", "invalid escape"},
    {"\\H", "invalid escape"},
    {"\\-", "invalid escape"},
    {"(?R)", "invalid group"},
    {"a{", "incomplete quantifier"},
    {"a{3,2}", "out of order"},
    {"*a", "nothing to repeat"},
    {"a**", "nothing to repeat"},
    {"^*", "nothing to repeat"},
    {"(?=a)*", "nothing to repeat"},
    {"}", "lone"},
    {"]", "lone"},
    {"(a", "unterminated group"},
    {"a)", "unmatched"},
    {"[a-]", "syntax character"},
    {"[(]", "syntax character"},
    {"[^/]", "syntax character"},
    {"[a!!b]", "double punctuator"},
    {"[a&&&b]", "set operation"},
    {"[a-z&&b]", "set operation"},
    {"[\\w--a-z]", "set operation"},
    {"[ab--c]", "set operation"},
    {"[z-a]", "out of order"},
    {"[a", "unterminated"},
    {"\\c1", "control escape"},
    {"\\x4", "\\x escape"},
    {"\\u{110000}", "Unicode escape"},
    {"\\01", "decimal escape"},
    {"(?<a>x)(?<a>y)", "duplicate group name"},
    {"(?<1a>x)", "invalid group name"},
    {"\\p{L}", "property escapes"},
    {"[\\P{L}]", "property escapes"},
    {"[\\q{abc}]", "class strings"},
    {"(a)\\1", "backreferences"},
    {"(?<a>x)\\k<a>", "backreferences"},
    {"(?<=a)b", "lookbehind"},
    {"(?<!a)b", "lookbehind"},
    {"(?i:a)", "group modifiers"},
    {"(?=(a))a", "capturing groups inside lookahead"},
    {"(?!(?:b|(a)))", "capturing groups inside lookahead"},
    {"a{99999}", "too large"},
    {"(?:(?:a{100}){100}){100}", "too large"},
};

TEST(UrlPatternRegExp, RefusesWhatItCannotMatchFaithfully) {
  for (const RefusalCase& c : kRefusalCases) {
    auto regexp = RegExp::compile(c.source, false);
    ASSERT_FALSE(regexp) << c.source << " compiled";
    EXPECT_NE(regexp.error().message.find(c.message_part), std::string::npos)
        << c.source << ": " << regexp.error().message;
  }
}

TEST(UrlPatternRegExp, RefusesDeepNesting) {
  std::string source;
  for (int i = 0; i < 200; ++i) source += "(?:";
  source += "a";
  for (int i = 0; i < 200; ++i) source += ")";
  auto regexp = RegExp::compile(source, false);
  ASSERT_FALSE(regexp);
  EXPECT_NE(regexp.error().message.find("nested too deeply"), std::string::npos);
}

TEST(UrlPatternRegExp, NestedQuantifiersStayLinear) {
  // Exponential for a plain backtracking matcher; each (instruction, position) state runs once here.
  const std::string input = std::string(20000, 'a') + "c";
  EXPECT_EQ(exec("^(?:(a+)+)+b$", input), std::nullopt);
  EXPECT_EQ(exec("^((?:a*)*)*b$", input), std::nullopt);
  EXPECT_EQ(exec("^(.*)(.*)(.*)(.*)(.*)x$", input), std::nullopt);
}

TEST(UrlPatternRegExp, LookaheadOverLongInput) {
  const std::string input = std::string(1000, 'a') + "b";
  EXPECT_EQ(exec("^(?:(?=a*b)a)*b$", input), Captures{input});
  EXPECT_EQ(exec("^(?:(?!a*c)a)*b$", input), Captures{input});
}

TEST(UrlPatternRegExp, LookaheadAtEveryPositionOfAHugeInputEndsInTheLimit) {
  // Each lookahead run over this input clears a large state record; the cost counts against the step
  // budget, so the search stops instead of taking minutes.
  auto regexp = RegExp::compile("^(?:(?=a)a)*$", false);
  ASSERT_TRUE(regexp);
  const std::u32string input(200000, U'a');
  EXPECT_EQ(regexp->exec(input).status, RegExpStatus::limit_exceeded);
  EXPECT_EQ(regexp->exec(std::u32string(2000, U'a')).status, RegExpStatus::matched);
}

TEST(UrlPatternRegExp, InputBeyondTheMemoryBoundIsRefused) {
  // A program of some 4000 instructions over 20000 code points needs more than the 64 Mi state bits.
  std::string source = "^(?:";
  for (int i = 0; i < 1000; ++i) source += (i > 0 ? "|x" : "x") + std::to_string(i);
  source += ")*$";
  auto regexp = RegExp::compile(source, false);
  ASSERT_TRUE(regexp) << regexp.error().message;
  const std::u32string input(20000, U'x');
  EXPECT_EQ(regexp->exec(input).status, RegExpStatus::limit_exceeded);
  EXPECT_EQ(regexp->exec(U"x1x22x333").status, RegExpStatus::matched);
}

TEST(UrlPatternRegExp, CountsCapturingGroupsOnly) {
  auto regexp = RegExp::compile("^(a)(?:b)(?<n>c)(?=d)(e)$", false);
  ASSERT_TRUE(regexp);
  EXPECT_EQ(regexp->capture_count(), 2u);
}

}  // namespace
}  // namespace corvan::url::pattern_impl
