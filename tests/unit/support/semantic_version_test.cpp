#include "support/semantic_version.h"

#include <gtest/gtest.h>

#include <compare>
#include <string>
#include <string_view>
#include <vector>

namespace {

using corvan::parse_semantic_version;
using corvan::parse_tagged_version;
using corvan::SemanticVersion;

SemanticVersion version(std::string_view text) {
  auto parsed = parse_semantic_version(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << (parsed ? "" : parsed.error().message);
  return parsed.value_or(SemanticVersion{});
}

struct ValidCase {
  std::string_view text;
  SemanticVersion expected;
};

class ValidVersionTest : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidVersionTest, ParsesIntoParts) {
  const auto parsed = parse_semantic_version(GetParam().text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(*parsed, GetParam().expected);
  // The normalised text of strict input is the input itself.
  EXPECT_EQ(parsed->to_string(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Strict, ValidVersionTest,
    testing::Values(ValidCase{"0.0.0", {0, 0, 0, {}, {}}}, ValidCase{"1.2.3", {1, 2, 3, {}, {}}},
                    ValidCase{"10.20.30", {10, 20, 30, {}, {}}},
                    ValidCase{"18446744073709551615.18446744073709551615.18446744073709551615",
                              {18446744073709551615u, 18446744073709551615u, 18446744073709551615u, {}, {}}},
                    ValidCase{"1.0.0-alpha", {1, 0, 0, {"alpha"}, {}}},
                    ValidCase{"1.0.0-alpha.1", {1, 0, 0, {"alpha", "1"}, {}}},
                    ValidCase{"1.0.0-0", {1, 0, 0, {"0"}, {}}},
                    ValidCase{"1.0.0-0a.00b", {1, 0, 0, {"0a", "00b"}, {}}},  // alphanumeric: zeros allowed
                    ValidCase{"1.0.0--", {1, 0, 0, {"-"}, {}}},  // "-" is an identifier character
                    ValidCase{"1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
                    ValidCase{"1.0.0+001", {1, 0, 0, {}, {"001"}}},  // build identifiers may lead with 0
                    ValidCase{"1.0.0+build.1-a", {1, 0, 0, {}, {"build", "1-a"}}},
                    ValidCase{"1.0.0-rc.1+build.5", {1, 0, 0, {"rc", "1"}, {"build", "5"}}},
                    ValidCase{"1.0.0-99999999999999999999999", {1, 0, 0, {"99999999999999999999999"}, {}}}));

struct InvalidCase {
  std::string_view text;
  std::string_view message_part;  // a piece of the error text that names the fault
};

class InvalidVersionTest : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidVersionTest, IsRefusedWithReason) {
  const auto parsed = parse_semantic_version(GetParam().text);
  ASSERT_FALSE(parsed.has_value()) << GetParam().text;
  EXPECT_NE(parsed.error().message.find("invalid semantic version"), std::string::npos);
  EXPECT_NE(parsed.error().message.find(GetParam().message_part), std::string::npos)
      << parsed.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, InvalidVersionTest,
    testing::Values(
        InvalidCase{"", "empty"}, InvalidCase{"1", "end of input after major"},
        InvalidCase{"1.2", "end of input after minor"},
        InvalidCase{"1.2.", "end of input while parsing patch"}, InvalidCase{"1.2.3.4", "'.' after patch"},
        InvalidCase{"1.2.x", "'x' while parsing patch"}, InvalidCase{"v1.2.3", "'v' while parsing major"},
        InvalidCase{" 1.2.3", "' ' while parsing major"}, InvalidCase{"1.2.3 ", "' ' after patch"},
        InvalidCase{"1.2.3\n", "byte 0x0A"}, InvalidCase{"-1.2.3", "'-' while parsing major"},
        InvalidCase{"1.-2.3", "while parsing minor"}, InvalidCase{"+1.2.3", "'+' while parsing major"},
        InvalidCase{"1.2.3-", "empty identifier"},
        InvalidCase{"1.2.3-a..b", "empty identifier segment in pre-release"},
        InvalidCase{"1.2.3-a.", "empty identifier segment in pre-release"},
        InvalidCase{"1.2.3+", "empty identifier segment in build"},
        InvalidCase{"1.2.3+a..b", "empty identifier segment in build"},
        InvalidCase{"1.2.3-a_b", "'_' after pre-release"}, InvalidCase{"1.2.3+a+b", "'+' after build"},
        InvalidCase{"1.2.3-a\xc3\xa9", "byte 0xC3"},
        InvalidCase{std::string_view("1.2.3\0", 6), "byte 0x00"}));

INSTANTIATE_TEST_SUITE_P(LeadingZeros, InvalidVersionTest,
                         testing::Values(InvalidCase{"01.2.3", "leading zero in major"},
                                         InvalidCase{"1.02.3", "leading zero in minor"},
                                         InvalidCase{"1.2.03", "leading zero in patch"},
                                         InvalidCase{"00.0.0", "leading zero in major"},
                                         InvalidCase{"1.2.3-01", "leading zero in pre-release"},
                                         InvalidCase{"1.2.3-rc.007", "leading zero in pre-release"}));

INSTANTIATE_TEST_SUITE_P(
    TooLarge, InvalidVersionTest,
    testing::Values(InvalidCase{"18446744073709551616.0.0", "major version number does not fit"},
                    InvalidCase{"0.99999999999999999999.0", "minor version number does not fit"},
                    InvalidCase{"0.0.184467440737095516150", "patch version number does not fit"}));

// Each list is in ascending order; every earlier entry must be lower than every later one.
const std::vector<std::vector<std::string_view>> kAscendingChains = {
    {"0.0.0", "0.0.1", "0.1.0", "0.1.1", "1.0.0", "1.0.10", "1.2.0", "1.10.0", "2.0.0", "10.0.0",
     "18446744073709551615.0.0"},
    {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
     "1.0.0-rc.1", "1.0.0"},
    // Numeric identifiers: by value, below every alphanumeric one ("-" and letters count as text).
    {"1.0.0-0", "1.0.0-1", "1.0.0-9", "1.0.0-10", "1.0.0-99999999999999999999", "1.0.0-100000000000000000000",
     "1.0.0--", "1.0.0-1a", "1.0.0-A", "1.0.0-a"},
    // Build metadata decides last, and having it ranks above not having it.
    {"1.0.0-rc.1", "1.0.0-rc.1+build", "1.0.0", "1.0.0+0", "1.0.0+1", "1.0.0+1.0", "1.0.0+2", "1.0.0+10",
     "1.0.0+a", "1.0.0+b", "1.0.1"},
    // The pre-release part outranks build metadata.
    {"1.0.0-a+zzz", "1.0.0-b+aaa", "1.0.0-b.1", "1.0.0+0"},
};

TEST(SemanticVersionOrder, ChainsAscend) {
  for (const auto& chain : kAscendingChains) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const SemanticVersion a = version(chain[i]);
      EXPECT_TRUE((a <=> a) == 0) << chain[i];
      for (std::size_t j = i + 1; j < chain.size(); ++j) {
        const SemanticVersion b = version(chain[j]);
        EXPECT_TRUE(a < b) << chain[i] << " < " << chain[j];
        EXPECT_TRUE(b > a) << chain[j] << " > " << chain[i];
      }
    }
  }
}

TEST(SemanticVersionOrder, BuildNumbersWithLeadingZerosAreEquivalentButNotEqual) {
  const SemanticVersion padded = version("1.0.0+01");
  const SemanticVersion plain = version("1.0.0+1");
  EXPECT_TRUE((padded <=> plain) == 0);
  EXPECT_FALSE(padded == plain);
  EXPECT_TRUE(version("1.0.0+1") == version("1.0.0+1"));
}

// The update decision: is the offered version greater than the running 1.0.0?
struct NewerCase {
  std::string_view offered;
  bool newer;
};

class OfferedVersionTest : public testing::TestWithParam<NewerCase> {};

TEST_P(OfferedVersionTest, ComparesWithRunningVersion) {
  const auto offered = parse_tagged_version(GetParam().offered);
  ASSERT_TRUE(offered.has_value()) << offered.error().message;
  EXPECT_EQ(*offered > version("1.0.0"), GetParam().newer) << GetParam().offered;
}

INSTANTIATE_TEST_SUITE_P(AgainstOneZeroZero, OfferedVersionTest,
                         testing::Values(NewerCase{"1.0.0", false}, NewerCase{"1.0.0+1", true},
                                         NewerCase{"1.0.0-rc.1", false}, NewerCase{"v1.2.0", true},
                                         NewerCase{"vvv1.0.1", true}, NewerCase{"0.9.9", false},
                                         NewerCase{"1.0.1-alpha", true}));

TEST(TaggedVersion, StripsEveryLeadingLowercaseV) {
  EXPECT_EQ(corvan::strip_leading_v("v1.2.0"), "1.2.0");
  EXPECT_EQ(corvan::strip_leading_v("vvv1.2.0"), "1.2.0");
  EXPECT_EQ(corvan::strip_leading_v("1.2.0"), "1.2.0");
  EXPECT_EQ(corvan::strip_leading_v("V1.2.0"), "V1.2.0");
  EXPECT_EQ(corvan::strip_leading_v("1.2.0-v"), "1.2.0-v");
  EXPECT_EQ(corvan::strip_leading_v("vvv"), "");
  EXPECT_EQ(corvan::strip_leading_v(""), "");

  const auto tagged = parse_tagged_version("vv1.2.0-rc.1+b");
  ASSERT_TRUE(tagged.has_value());
  EXPECT_EQ(tagged->to_string(), "1.2.0-rc.1+b");
  EXPECT_FALSE(parse_tagged_version("v").has_value());
  EXPECT_FALSE(parse_tagged_version("V1.2.0").has_value());
  EXPECT_FALSE(parse_tagged_version(" v1.2.0").has_value());
}

}  // namespace
