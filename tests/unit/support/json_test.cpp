#include "support/json.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using corvan::canonical_json;
using corvan::JsonReadOptions;
using corvan::parse_json;
using nlohmann::json;

struct CanonicalCase {
  std::string_view name;
  json value;
  std::string_view expected;
};

class CanonicalJsonTest : public testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalJsonTest, WritesCanonicalText) {
  EXPECT_EQ(canonical_json(GetParam().value), GetParam().expected);
}

std::string case_name(const testing::TestParamInfo<CanonicalCase>& info) {
  return std::string(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(
    KeyOrderAndLayout, CanonicalJsonTest,
    testing::Values(
        CanonicalCase{"Compact", json{{"a", json::array({1, 2})}, {"b", json::object()}},
                      R"({"a":[1,2],"b":{}})"},
        CanonicalCase{"AsciiOrder", json{{"b", 1}, {"a", 2}, {"B", 3}, {"_", 4}, {"aa", 5}, {"", 6}},
                      R"({"":6,"B":3,"_":4,"a":2,"aa":5,"b":1})"},
        // Byte-wise: a UTF-8 lead byte (0xC3, 0xE4, 0xF0) sorts after every ASCII key.
        CanonicalCase{"NonAsciiKeysAfterAscii",
                      json{{"\xf0\x9f\x98\x80", 1}, {"\xc3\xa9", 2}, {"z", 3}, {"\xe4\xb8\xad", 4}},
                      "{\"z\":3,\"\xc3\xa9\":2,\"\xe4\xb8\xad\":4,\"\xf0\x9f\x98\x80\":1}"},
        CanonicalCase{"NestedObjectsSorted",
                      json{{"z", json{{"y", 1}, {"x", json{{"b", 1}, {"a", 2}}}}}, {"a", nullptr}},
                      R"({"a":null,"z":{"x":{"a":2,"b":1},"y":1}})"},
        CanonicalCase{"Scalars",
                      json{{"t", true},
                           {"f", false},
                           {"n", nullptr},
                           {"i", -42},
                           {"u", 18446744073709551615u},
                           {"d", 0.5}},
                      R"({"d":0.5,"f":false,"i":-42,"n":null,"t":true,"u":18446744073709551615})"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Strings, CanonicalJsonTest,
    testing::Values(CanonicalCase{"QuoteAndBackslash", json("a\"b\\c"), R"("a\"b\\c")"},
                    CanonicalCase{"ShortEscapes", json("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
                    CanonicalCase{"OtherControlsAsUnicodeEscapes", json(std::string("\x01\x1f\0", 3)),
                                  R"("\u0001\u001f\u0000")"},
                    CanonicalCase{"SlashAndDeleteUnescaped", json("</script>\x7f"), "\"</script>\x7f\""},
                    CanonicalCase{"NonAsciiAsUtf8", json("\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80"),
                                  "\"\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80\""},
                    CanonicalCase{"LineSeparatorAsUtf8", json("\xe2\x80\xa8"), "\"\xe2\x80\xa8\""}),
    case_name);

// Invalid UTF-8 never fails the write: each bad sequence becomes U+FFFD (EF BF BD) and the valid
// text around it is kept.
INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8, CanonicalJsonTest,
    testing::Values(CanonicalCase{"StrayByte",
                                  json("a\xff"
                                       "b"),
                                  "\"a\xef\xbf\xbd"
                                  "b\""},
                    CanonicalCase{"LoneContinuation", json("\x80"), "\"\xef\xbf\xbd\""},
                    CanonicalCase{"TruncatedAtEnd", json("ok\xe4\xb8"), "\"ok\xef\xbf\xbd\""},
                    CanonicalCase{"InvalidKey", json{{"k\xfe", 1}}, "{\"k\xef\xbf\xbd\":1}"}),
    case_name);

TEST(CanonicalJson, RoundTripsThroughTheReader) {
  const json value = {
      {"name", "\xe4\xb8\xad"}, {"list", {1, -2, 3.25, "x", nullptr, true}}, {"obj", {{"k", {}}}}};
  const auto reread = parse_json(canonical_json(value));
  ASSERT_TRUE(reread.has_value()) << reread.error().message;
  EXPECT_EQ(*reread, value);
  EXPECT_EQ(canonical_json(*reread), canonical_json(value));
}

struct ReadCase {
  std::string_view name;
  std::string_view text;
  bool accepted;
};

class ReadJsonTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadJsonTest, AcceptsOnlyOneStrictJsonText) {
  const auto parsed = parse_json(GetParam().text);
  EXPECT_EQ(parsed.has_value(), GetParam().accepted) << GetParam().text;
  if (!parsed) {
    EXPECT_FALSE(parsed.error().message.empty());
  }
}

std::string read_case_name(const testing::TestParamInfo<ReadCase>& info) {
  return std::string(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadJsonTest,
    testing::Values(ReadCase{"Object", R"({"a":[1,{"b":null}]})", true}, ReadCase{"Scalar", "42", true},
                    ReadCase{"StringTopLevel", R"("x")", true},
                    ReadCase{"SurroundingSpace", " \n{} \t", true}, ReadCase{"Empty", "", false},
                    ReadCase{"OnlySpace", "   ", false}, ReadCase{"TrailingGarbage", "{} x", false},
                    ReadCase{"TwoTexts", "{}{}", false}, ReadCase{"LineComment", "{} // c", false},
                    ReadCase{"BlockComment", "/* c */ {}", false}, ReadCase{"SingleQuotes", "{'a':1}", false},
                    ReadCase{"TrailingComma", "[1,]", false}, ReadCase{"UnquotedKey", "{a:1}", false},
                    ReadCase{"InvalidUtf8InString", "\"\xff\"", false},
                    ReadCase{"RawControlInString", "\"a\nb\"", false},
                    ReadCase{"NumberOverflow", "1e999", false}, ReadCase{"LeadingZero", "01", false},
                    ReadCase{"Unclosed", R"({"a":[1,2)", false},
                    ReadCase{"NulAfterText", std::string_view("{}\0{}", 5), false},
                    ReadCase{"NulInString", std::string_view("\"a\0\"", 4), false}),
    read_case_name);

TEST(ReadJson, DuplicateMembersLastWinsByDefault) {
  const auto parsed = parse_json(R"({"version":"1.0.0","version":"9.9.9"})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(parsed->at("version"), "9.9.9");
  EXPECT_EQ(parsed->size(), 1u);
}

struct DuplicateCase {
  std::string_view name;
  std::string_view text;
  bool accepted;
};

class DuplicateMembersTest : public testing::TestWithParam<DuplicateCase> {};

TEST_P(DuplicateMembersTest, RefusedWhenAsked) {
  const auto parsed = parse_json(GetParam().text, JsonReadOptions{.reject_duplicate_members = true});
  EXPECT_EQ(parsed.has_value(), GetParam().accepted) << GetParam().text;
  if (!parsed) {
    EXPECT_NE(parsed.error().message.find("duplicate member"), std::string::npos) << parsed.error().message;
  }
}

std::string duplicate_case_name(const testing::TestParamInfo<DuplicateCase>& info) {
  return std::string(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, DuplicateMembersTest,
    testing::Values(DuplicateCase{"TopLevel", R"({"version":"1","version":"2"})", false},
                    DuplicateCase{"SameValueTwice", R"({"a":1,"b":2,"a":1})", false},
                    DuplicateCase{"Nested", R"({"platforms":{"w":{"url":"a","url":"b"}}})", false},
                    DuplicateCase{"InArray", R"([{"a":1},{"a":1,"a":2}])", false},
                    DuplicateCase{"EscapedSpelling", R"({"a":1,"\u0061":2})", false},
                    DuplicateCase{"SiblingObjectsMayShareNames", R"([{"a":1},{"a":2}])", true},
                    DuplicateCase{"ParentAndChildMayShareNames", R"({"a":{"a":1}})", true},
                    DuplicateCase{"CaseDiffers", R"({"a":1,"A":2})", true}),
    duplicate_case_name);

TEST(ReadJson, DuplicateErrorNamesTheMember) {
  const auto parsed = parse_json(R"({"name":1,"name":2})", {.reject_duplicate_members = true});
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().message, R"(duplicate member "name" in JSON object)");
}

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ReadJson, NestingUpToTheLimitIsAccepted) {
  const JsonReadOptions options{.max_depth = 8};
  EXPECT_TRUE(parse_json(nested_arrays(8), options).has_value());
  EXPECT_TRUE(parse_json(R"({"a":{"b":[[[[[[1]]]]]]}})", options).has_value());
  EXPECT_TRUE(parse_json("1", JsonReadOptions{.max_depth = 0}).has_value());
}

TEST(ReadJson, NestingPastTheLimitIsRefused) {
  const JsonReadOptions options{.max_depth = 8};
  const auto too_deep = parse_json(nested_arrays(9), options);
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message, "JSON nesting is deeper than 8 levels");
  EXPECT_FALSE(parse_json(R"({"a":{"b":[[[[[[[1]]]]]]]}})", options).has_value());
  EXPECT_FALSE(parse_json("[]", JsonReadOptions{.max_depth = 0}).has_value());
}

TEST(ReadJson, HostileDepthStopsEarlyWithDefaultLimit) {
  // A million open brackets: refused at level 129 without building or recursing through the rest.
  const std::string hostile(1'000'000, '[');
  const auto parsed = parse_json(hostile);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().message, "JSON nesting is deeper than 128 levels");
  EXPECT_TRUE(parse_json(nested_arrays(128)).has_value());
}

TEST(ReadJson, ErrorCarriesTheReadersPosition) {
  const auto parsed = parse_json("{\n  \"a\": x\n}");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_NE(parsed.error().message.find("line 2"), std::string::npos) << parsed.error().message;
}

TEST(ReadJson, KeepsValueTypes) {
  const auto parsed =
      parse_json(R"({"i":-3,"u":18446744073709551615,"f":1.5,"s":"\u00e9","b":false,"n":null})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_TRUE(parsed->at("i").is_number_integer());
  EXPECT_EQ(parsed->at("i").get<int>(), -3);
  EXPECT_TRUE(parsed->at("u").is_number_unsigned());
  EXPECT_EQ(parsed->at("u").get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE(parsed->at("f").is_number_float());
  EXPECT_EQ(parsed->at("s").get<std::string>(), "\xc3\xa9");
  EXPECT_TRUE(parsed->at("b").is_boolean());
  EXPECT_TRUE(parsed->at("n").is_null());
}

}  // namespace
