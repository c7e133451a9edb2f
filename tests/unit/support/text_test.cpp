/*
 * Tests the UTF-8 and text helpers in corvan::text. A parameterised table checks, for each byte
 * string, that repair, validation and decoding of the first code point agree with one another. A
 * separate loop decodes at offsets inside one string. Further tests fix the exact White_Space set,
 * trimming of that set at both ends, ASCII-only lowercasing and case-insensitive comparison. Each
 * table row carries its own expected results, so a new case needs no new test code.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvan::text {
namespace {

// ---- UTF-8: validation, decoding and repair ----

struct Utf8Case {
  // Becomes the gtest parameter name through the lambda given to INSTANTIATE_TEST_SUITE_P, so it
  // must use only letters, digits and underscores and be unique within the table.
  const char* name;
  // Must not be empty: the test asserts this before it decodes at offset 0.
  std::string bytes;
  std::string repaired;                // what the WHATWG decoder makes of the bytes
  std::optional<char32_t> first_code;  // what decode_utf8_at(bytes, 0) reads, none when ill-formed
};

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, ValidatesDecodesAndRepairsAlike) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(repair_utf8(c.bytes), c.repaired);
  // Validity holds exactly when repair leaves the bytes unchanged, so the expected repair also
  // fixes the expected validity: "abc" repairs to itself and is valid, while "\xff" becomes U+FFFD
  // and is not.
  EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.repaired);
  EXPECT_TRUE(is_valid_utf8(repair_utf8(c.bytes)));
  // Placed after the repair checks so that an empty case still runs them before this assertion
  // stops the test.
  ASSERT_FALSE(c.bytes.empty());
  const auto first = decode_utf8_at(c.bytes, 0);
  EXPECT_EQ(first.has_value(), c.first_code.has_value());
  // The values are compared only when both sides have one, since a difference in presence is
  // already reported by the line above.
  if (first && c.first_code) {
    EXPECT_EQ(first->value, *c.first_code);
    // Round trip: re-encoding the decoded value must give exactly the first length bytes. For
    // example, "\xc3\xa9" decodes to 0xE9 with length 2, and encode_utf8(0xE9) must give back
    // those two bytes.
    EXPECT_EQ(encode_utf8(first->value), c.bytes.substr(0, first->length));
  }
}

// Every maximal ill-formed subsequence becomes one U+FFFD: a lead whose second byte is out of its range
// is a subsequence of one; a truncated sequence is one however many bytes it had.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8,
    ::testing::Values(
        Utf8Case{"ascii", "abc", "abc", U'a'}, Utf8Case{"nul", std::string(1, '\0'), std::string(1, '\0'), 0},
        Utf8Case{"two_byte", "\xc3\xa9", "\xc3\xa9", 0xE9},
        Utf8Case{"smallest_two_byte", "\xc2\x80", "\xc2\x80", 0x80},
        Utf8Case{"three_byte", "\xe6\x9a\x82", "\xe6\x9a\x82", 0x6682},
        Utf8Case{"smallest_three_byte", "\xe0\xa0\x80", "\xe0\xa0\x80", 0x800},
        Utf8Case{"below_surrogates", "\xed\x9f\xbf", "\xed\x9f\xbf", 0xD7FF},
        Utf8Case{"above_surrogates", "\xee\x80\x80", "\xee\x80\x80", 0xE000},
        Utf8Case{"four_byte", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 0x1F600},
        Utf8Case{"largest", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", 0x10FFFF},
        Utf8Case{"lone_continuation", "\x80z", "\uFFFDz", std::nullopt},
        Utf8Case{"overlong_two_byte", "\xc0\xaf", "\uFFFD\uFFFD", std::nullopt},
        Utf8Case{"overlong_two_byte_c1", "\xc1\xbf", "\uFFFD\uFFFD", std::nullopt},
        Utf8Case{"overlong_three_byte", "\xe0\x80\xaf", "\uFFFD\uFFFD\uFFFD", std::nullopt},
        Utf8Case{"overlong_three_byte_top", "\xe0\x9f\xbf", "\uFFFD\uFFFD\uFFFD", std::nullopt},
        Utf8Case{"overlong_four_byte", "\xf0\x8f\xbf\xbf", "\uFFFD\uFFFD\uFFFD\uFFFD", std::nullopt},
        Utf8Case{"high_surrogate", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD", std::nullopt},
        Utf8Case{"low_surrogate", "\xed\xbf\xbf", "\uFFFD\uFFFD\uFFFD", std::nullopt},
        Utf8Case{"above_max", "\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", std::nullopt},
        Utf8Case{"lead_f5", "\xf5\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", std::nullopt},
        Utf8Case{"lead_ff", "\xff", "\uFFFD", std::nullopt},
        Utf8Case{"truncated_two_of_three", "\xe2\x82", "\uFFFD", std::nullopt},
        Utf8Case{"truncated_before_ascii", "\xf0\x9f\x98z", "\uFFFDz", std::nullopt},
        Utf8Case{"truncated_then_lead", "\xe2\x82\xe2\x82\xac", "\uFFFD\xe2\x82\xac", std::nullopt},
        Utf8Case{"only_lead_at_end", "a\xc3", "a\uFFFD", U'a'},
        Utf8Case{"mixed", "\xce\xbb\xff\xce", "\xce\xbb\uFFFD\uFFFD", 0x3BB}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The byte layout is a(0), é(1-2), €(3-5), U+1F600(6-9). Offsets 2 and 9 fall on continuation
// bytes, so decoding there gives no value rather than skipping ahead to the next lead byte.
TEST(Utf8, DecodesAtAnOffsetWithTheSequenceLength) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  const struct {
    std::size_t at;
    std::optional<CodePoint> expected;
  } cases[] = {{0, CodePoint{U'a', 1}},   {1, CodePoint{0xE9, 2}},    {2, std::nullopt},
               {3, CodePoint{0x20AC, 3}}, {6, CodePoint{0x1F600, 4}}, {9, std::nullopt}};
  for (const auto& c : cases) {
    const auto decoded = decode_utf8_at(text, c.at);
    // ASSERT rather than EXPECT, so that on a mismatch the loop never dereferences an empty
    // expected value.
    ASSERT_EQ(decoded.has_value(), c.expected.has_value()) << "at " << c.at;
    if (decoded) {
      EXPECT_EQ(decoded->value, c.expected->value) << "at " << c.at;
      EXPECT_EQ(decoded->length, c.expected->length) << "at " << c.at;
    }
  }
}

// ---- Unicode White_Space ----

TEST(UnicodeWhiteSpace, ExactlyTheWhiteSpaceProperty) {
  // The true list covers the controls 0x09 to 0x0D, space, next line, no-break space and the wide
  // space characters. The false list holds their neighbours and blank-looking format characters
  // such as 0x200B and 0xFEFF, which lack the property.
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2005, 0x200A,
                     0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    // char32_t cannot be streamed in C++20, so the failing code point is printed as an unsigned
    // number.
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c :
       {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x180E, 0x200B, 0x200C, 0x2060, 0xFEFF, 0x3001, 0x10FFFF}) {
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  }
}

struct TrimCase {
  const char* name;
  std::string text;
  std::string trimmed;
};

class Trim : public ::testing::TestWithParam<TrimCase> {};

// Trimming works on decoded code points, not bytes, so a multi-byte space such as U+3000 is
// removed whole.
TEST_P(Trim, RemovesWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_unicode_white_space(GetParam().text), GetParam().trimmed);
}

// Trimming stops at the first sequence that does not decode to a White_Space code point,
// well-formed or not. So "\xa0x\xa0" is kept whole: a lone 0xA0 byte is not U+00A0. An encoded
// surrogate likewise stays, while the spaces around it go.
INSTANTIATE_TEST_SUITE_P(
    Table, Trim,
    ::testing::Values(TrimCase{"empty", "", ""}, TrimCase{"inner_space_kept", "  a  b  ", "a  b"},
                      TrimCase{"only_white_space", " \t\n\xe2\x80\x80\xe3\x80\x80", ""},
                      TrimCase{"nbsp_and_ideographic", "\xc2\xa0#fff\xe3\x80\x80", "#fff"},
                      TrimCase{"next_line", "\xc2\x85x\xc2\x85", "x"},
                      TrimCase{"zero_width_space_is_not_white", "\xe2\x80\x8bx", "\xe2\x80\x8bx"},
                      TrimCase{"mongolian_vowel_separator_is_not_white", "x\xe1\xa0\x8e", "x\xe1\xa0\x8e"},
                      TrimCase{"ill_formed_lead_stops_trim", "\xff x ", "\xff x"},
                      TrimCase{"ill_formed_tail_stops_trim", " x \xe2\x80", "x \xe2\x80"},
                      TrimCase{"lone_continuation_of_nbsp_is_not_white", "\xa0x\xa0", "\xa0x\xa0"},
                      TrimCase{"overlong_space_is_not_white", "\xc0\xa0x", "\xc0\xa0x"},
                      TrimCase{"surrogate_kept", " \xed\xa0\x80 ", "\xed\xa0\x80"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- ASCII case ----

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  // Only 'A' to 'Z' change; digits, punctuation and already lower-case letters pass through.
  EXPECT_EQ(ascii_lower("HTTPS://Corvan.Example"), "https://corvan.example");
  EXPECT_EQ(ascii_lower("@[`{"), "@[`{");                          // the neighbours of 'A'..'Z' and 'a'..'z'
  EXPECT_EQ(ascii_lower("\xc3\x84\xc3\x9f"), "\xc3\x84\xc3\x9f");  // "Äß" stays as it is
  EXPECT_EQ(ascii_lower('Z'), 'z');
  // The single-char overload leaves bytes above 0x7F unchanged, as the string overload does for
  // UTF-8 letters.
  EXPECT_EQ(ascii_lower('\xc4'), '\xc4');
}

TEST(AsciiCase, ComparesIgnoringAsciiCase) {
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Length", "content-length", true},
      {"", "", true},
      {"a", "ab", false},
      {"\xc3\x84", "\xc3\xa4", false},
      {"[", "{", false},
      {"ETag", "etaG", true},
  };
  // '[' and '{' differ by the same 0x20 that separates the cases of a letter, yet must compare
  // unequal because neither is a letter. Strings of different lengths are never equal.
  for (const auto& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace corvan::text
