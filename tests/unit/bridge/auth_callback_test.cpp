#include "bridge/auth_callback.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/form_urlencoded.h"
#include "bridge_fixture.h"

namespace corvan::bridge::testing {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct FormCase {
  std::string query;
  Pairs expected;
};

class FormUrlencodedTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormUrlencodedTest, SplitsAndDecodes) {
  EXPECT_EQ(parse_form_urlencoded(GetParam().query), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, FormUrlencodedTest,
    ::testing::Values(FormCase{"", {}}, FormCase{"&&&", {}}, FormCase{"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
                      FormCase{"&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
                      FormCase{"flag", {{"flag", ""}}},                 // no "=": empty value
                      FormCase{"a==b=c", {{"a", "=b=c"}}},              // split at the first "="
                      FormCase{"=v", {{"", "v"}}},                      // empty name
                      FormCase{"a+b=c+d", {{"a b", "c d"}}},            // "+" is a space
                      FormCase{"p=%2B", {{"p", "+"}}},                  // an escaped "+" stays one
                      FormCase{"p=%41%6a%4A", {{"p", "AjJ"}}},          // either case of hex digit
                      FormCase{"p=%zz%4%", {{"p", "%zz%4%"}}},          // broken escapes stay as they are
                      FormCase{"p=%C3%A9", {{"p", "\xc3\xa9"}}},        // bytes of UTF-8 text
                      FormCase{"p=%FF", {{"p", std::string("\xff")}}},  // not checked for UTF-8
                      FormCase{"a=1&a=2", {{"a", "1"}, {"a", "2"}}}));  // repeated names keep their order

struct CallbackCase {
  std::string description;
  std::string link;
  std::optional<AuthCallback> expected;
};

const std::string k16 = valid_value('a', 16);
const std::string k16b = valid_value('b', 16);
const std::string k128 = valid_value('Z', 128);

class ParseAuthCallbackTest : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(ParseAuthCallbackTest, AcceptsOnlyWellFormedCallbacks) {
  const auto parsed = url::parse(GetParam().link);
  ASSERT_TRUE(parsed.has_value()) << GetParam().link;
  EXPECT_EQ(parse_auth_callback(*parsed), GetParam().expected) << GetParam().description;
}

INSTANTIATE_TEST_SUITE_P(
    Links, ParseAuthCallbackTest,
    ::testing::Values(
        CallbackCase{"plain", callback_link(k16, k16b), AuthCallback{k16, k16b}},
        CallbackCase{"all token characters", callback_link("AZaz09-_AZaz09-_", k16),
                     AuthCallback{"AZaz09-_AZaz09-_", k16}},
        CallbackCase{"128 bytes", callback_link(k128, k128), AuthCallback{k128, k128}},
        CallbackCase{"state first", "corvan://auth/callback?state=" + k16b + "&code=" + k16,
                     AuthCallback{k16, k16b}},
        CallbackCase{"other pairs and empty parts",
                     "corvan://auth/callback?&x=1&&code=" + k16 + "&y&state=" + k16b + "&",
                     AuthCallback{k16, k16b}},
        CallbackCase{"fragment is not the query", callback_link(k16, k16b) + "#code=x",
                     AuthCallback{k16, k16b}},
        CallbackCase{"%41 is A", callback_link("%41" + valid_value('a', 15), k16),
                     AuthCallback{"A" + valid_value('a', 15), k16}},
        CallbackCase{"two codes: the first",
                     "corvan://auth/callback?code=" + k16 + "&code=" + k16b + "&state=" + k16,
                     AuthCallback{k16, k16}},
        CallbackCase{"two states: the first", callback_link(k16, k16b) + "&state=" + k16,
                     AuthCallback{k16, k16b}},
        CallbackCase{"an invalid later code does not matter", callback_link(k16, k16b) + "&code=.",
                     AuthCallback{k16, k16b}},
        CallbackCase{"code of 15 bytes", callback_link(valid_value('a', 15), k16), std::nullopt},
        CallbackCase{"state of 129 bytes", callback_link(k16, valid_value('a', 129)), std::nullopt},
        CallbackCase{"a dot", callback_link(k16, valid_value('a', 15) + "."), std::nullopt},
        CallbackCase{"non-ASCII letter", callback_link(k16, valid_value('a', 15) + "%C3%A9"), std::nullopt},
        CallbackCase{"raw non-ASCII letter", callback_link(k16, valid_value('a', 15) + "\xc3\xa9"),
                     std::nullopt},
        CallbackCase{"+ decodes to a space", callback_link(k16, valid_value('a', 15) + "+"), std::nullopt},
        CallbackCase{"%2B decodes to +", callback_link(k16, valid_value('a', 15) + "%2B"), std::nullopt},
        CallbackCase{"empty code", callback_link("", k16), std::nullopt},
        CallbackCase{"code without =", "corvan://auth/callback?code&state=" + k16, std::nullopt},
        CallbackCase{"no state", "corvan://auth/callback?code=" + k16, std::nullopt},
        CallbackCase{"no query", "corvan://auth/callback", std::nullopt},
        CallbackCase{"first code invalid, second valid",
                     "corvan://auth/callback?code=x&code=" + k16 + "&state=" + k16, std::nullopt},
        CallbackCase{"capital host", "corvan://AUTH/callback?code=" + k16 + "&state=" + k16, std::nullopt},
        CallbackCase{"trailing slash", "corvan://auth/callback/?code=" + k16 + "&state=" + k16, std::nullopt},
        CallbackCase{"capital path", "corvan://auth/Callback?code=" + k16 + "&state=" + k16, std::nullopt},
        CallbackCase{"other host", "corvan://login/callback?code=" + k16 + "&state=" + k16, std::nullopt},
        CallbackCase{"other scheme", "https://auth/callback?code=" + k16 + "&state=" + k16, std::nullopt},
        CallbackCase{"no host", "corvan:/callback?code=" + k16 + "&state=" + k16, std::nullopt},
        CallbackCase{"opaque path", "corvan:auth/callback?code=" + k16 + "&state=" + k16, std::nullopt}));

TEST(AuthCallback, DetailHasCodeBeforeState) {
  EXPECT_EQ(canonical_json(AuthCallback{"c", "s"}.to_json()), R"({"code":"c","state":"s"})");
}

}  // namespace
}  // namespace corvan::bridge::testing
