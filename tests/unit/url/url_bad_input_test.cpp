// Hostile and oversized input: every byte string gives a URL or a failure, in time linear in its
// length. The limits of the test run (not timing assertions) catch a quadratic or hanging parser.
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace corvan::url {
namespace {

constexpr std::size_t one_megabyte = std::size_t{1} << 20;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text.append(piece);
  return text;
}

TEST(BadInput, RepeatedDotSegmentsCollapse) {
  const auto url = parse("http://h" + repeated("/a/..", 100000) + "/end");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "http://h/end");
  // "/a/../" repeated: each "//" between repetitions leaves one empty segment behind.
  const auto with_empty_segments = parse("http://h" + repeated("/a/../", 100000) + "end");
  ASSERT_TRUE(with_empty_segments.has_value());
  EXPECT_EQ(with_empty_segments->pathname(), std::string(100000, '/') + "end");
}

TEST(BadInput, DeepPathThenClimbBeyondTheRoot) {
  const auto url = parse("http://h/" + repeated("a/", 100000) + repeated("../", 100001) + "x");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/x");
}

TEST(BadInput, EncodedDotSegments) {
  const auto url = parse("file:///C:/" + repeated("a/%2E%2e/./%2e/", 50000));
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "file:///C:/");
}

TEST(BadInput, OneMegabytePathQueryAndFragment) {
  const std::string big(one_megabyte, 'a');
  const auto url = parse("https://example.com/" + big + "?" + big + "#" + big);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname().size(), one_megabyte + 1);
  EXPECT_EQ(url->search().size(), one_megabyte + 1);
  EXPECT_EQ(url->hash().size(), one_megabyte + 1);
}

TEST(BadInput, OneMegabyteOfCharactersToEncode) {
  const auto url = parse("http://h/" + std::string(one_megabyte, ' ') + "x");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname().size(), 3 * one_megabyte + 2);
}

TEST(BadInput, OneMegabyteHosts) {
  const auto ascii = parse("http://" + std::string(one_megabyte, 'a') + "/");
  ASSERT_TRUE(ascii.has_value());
  EXPECT_EQ(ascii->hostname().size(), one_megabyte);
  const auto opaque = parse("sc://" + std::string(one_megabyte, 'b') + "/");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_EQ(opaque->host_kind(), HostKind::opaque);
  // Many short non-ASCII labels: bounded before IDNA processing instead of taking quadratic time.
  EXPECT_FALSE(parse("http://" + repeated("\xC3\xA9.", 300000) + "/").has_value());
  EXPECT_FALSE(parse("http://" + repeated("\xC3\xA9", 500000) + "/").has_value());
  EXPECT_FALSE(parse("http://[" + std::string(one_megabyte, ':') + "]/").has_value());
  EXPECT_FALSE(parse("http://" + repeated("1.", 500000) + "/").has_value());
}

TEST(BadInput, LongPortsAndManyAtSigns) {
  const auto port = parse("http://h:" + std::string(one_megabyte, '0') + "8080/");
  ASSERT_TRUE(port.has_value());
  EXPECT_EQ(port->port(), 8080);
  EXPECT_FALSE(parse("http://h:" + std::string(one_megabyte, '9') + "/").has_value());
  const auto credentials = parse("http://" + std::string(one_megabyte, '@') + "h/");
  ASSERT_TRUE(credentials.has_value());
  EXPECT_EQ(credentials->username().size(), 3 * (one_megabyte - 1));
  EXPECT_EQ(credentials->hostname(), "h");
}

TEST(BadInput, ControlAndIllFormedBytes) {
  // Every byte value, in an order that mixes delimiters, controls and broken UTF-8 sequences.
  std::string noise;
  for (std::size_t i = 0; i < one_megabyte / 4; ++i) noise.push_back(static_cast<char>((i * 131) & 0xFF));
  // Whatever the outcome, each variant must come back, and a success must reparse to itself.
  for (const std::string& input : {noise, "http://h/" + noise, "sc:" + noise, "file:" + noise}) {
    const auto url = parse(input);
    if (url) {
      const auto again = parse(url->href());
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(again->href(), url->href());
    }
  }
  const auto tabs = parse("http://h/" + std::string(one_megabyte, '\t') + "x");
  ASSERT_TRUE(tabs.has_value());
  EXPECT_EQ(tabs->href(), "http://h/x");
}

TEST(BadInput, LongRelativeReferenceAgainstABase) {
  const auto base = parse("http://h/a/b?q");
  ASSERT_TRUE(base.has_value());
  const auto url = parse(std::string(one_megabyte, 'x'), &*base);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname().size(), one_megabyte + 3);
}

}  // namespace
}  // namespace corvan::url
