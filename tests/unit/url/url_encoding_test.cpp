// The byte-level helpers under the parser: percent-encode sets, percent-decoding and the repair of
// ill-formed UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "url/percent_encode.h"
#include "url/utf8.h"

namespace corvan::url::detail {
namespace {

TEST(PercentEncodeSets, EachSetEncodesItsOwnCharacters) {
  const struct {
    EncodeSet set;
    const char* name;
    std::string encoded, kept;
  } cases[] = {
      {c0_control_set, "c0", std::string("\x00\x1F\x7F\x80\xFF", 5), " \"#<>`?{}'/:;=@[\\]^|$%&+,"},
      {fragment_set, "fragment", " \"<>`", "#?{}'/:;=@[\\]^|$%&+,"},
      {query_set, "query", " \"#<>", "`?{}'/:;=@[\\]^|$%&+,"},
      {special_query_set, "special-query", " \"#<>'", "`?{}/:;=@[\\]^|$%&+,"},
      {path_set, "path", " \"#<>?^`{}", "'/:;=@[\\]|$%&+,"},
      {userinfo_set, "userinfo", " \"#<>?`{}/:;=@[\\]^|", "'$%&+,!()*-._~"},
      {component_set, "component", " \"#<>?`{}/:;=@[\\]^|$%&+,", "'!()*-._~"},
  };
  for (const auto& c : cases) {
    for (const char ch : c.encoded) {
      EXPECT_TRUE(in_set(static_cast<unsigned char>(ch), c.set)) << c.name << " should encode " << int(ch);
    }
    for (const char ch : c.kept) {
      EXPECT_FALSE(in_set(static_cast<unsigned char>(ch), c.set)) << c.name << " should keep " << ch;
    }
    for (const char ch : std::string("azAZ09")) EXPECT_FALSE(in_set(static_cast<unsigned char>(ch), c.set));
  }
}

TEST(PercentEncode, AppendsUppercaseEscapes) {
  std::string out = "x";
  append_percent_encoded(out, "a b\xC3\xA4", path_set);
  EXPECT_EQ(out, "xa%20b%C3%A4");
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  const struct {
    std::string input, output;
  } cases[] = {
      {"%41%62", "Ab"}, {"%", "%"},     {"%4", "%4"},           {"%4g", "%4g"},
      {"%%41", "%A"},   {"a%2", "a%2"}, {"%c3%A4", "\xC3\xA4"}, {"%00", std::string(1, '\0')},
      {"100%", "100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.output) << c.input;
}

TEST(Utf8, RepairReplacesEachMaximalIllFormedSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string input, output;
  } cases[] = {
      {"abc", "abc"},
      {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xFF", fffd},
      {"\xC0\x80", fffd + fffd},
      {"\xE2\x82", fffd},
      {"\xE2\x82"
       "a",
       fffd + "a"},
      {"\xED\xA0\x80", fffd + fffd + fffd},
      {"\xF0\x9F\x98", fffd},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"\x80\x80", fffd + fffd},
      {"\xE0\x80\xAF", fffd + fffd + fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair_utf8(c.input), c.output);
    EXPECT_EQ(valid_utf8_prefix(c.input) == c.input.size(), c.input == c.output);
  }
  EXPECT_TRUE(is_ascii("plain ASCII text, long enough for the word loop"));
  EXPECT_FALSE(is_ascii("plain ASCII text, long enough for the word loop\xC3\xA4"));
}

}  // namespace
}  // namespace corvan::url::detail
