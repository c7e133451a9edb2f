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
  EXPECT_FALSE(parse("http://[" + std::string(one_megabyte, ':') + "]/").has_value());
  EXPECT_FALSE(parse("http://" + repeated("1.", 500000) + "/").has_value());
}

// Megabyte non-ASCII hosts go through UTS #46 in O(n log n): many labels, one long label with
// hundreds of thousands of distinct code points (quadratic Punycode would take minutes on it), and
// its Punycode decoded again.
TEST(BadInput, OneMegabyteNonAsciiHosts) {
  const auto many_labels = parse("http://" + repeated("\xC3\x89.", 300000) + "/");
  ASSERT_TRUE(many_labels.has_value());
  EXPECT_EQ(many_labels->hostname(), repeated("xn--9ca.", 300000));

  std::string distinct;  // U+4E00, U+4E01, ... each once: 349525 code points of 3 bytes
  for (char32_t c = 0x4E00; distinct.size() + 3 <= one_megabyte; ++c) {
    distinct.push_back(static_cast<char>(0xE0 | (c >> 12)));
    distinct.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    distinct.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    if (c == 0x9FFF) c = 0x4DFF;  // stay within the CJK Unified Ideographs block
  }
  const auto long_label = parse("http://" + distinct + "/");
  ASSERT_TRUE(long_label.has_value());
  EXPECT_TRUE(long_label->hostname().starts_with("xn--"));
  const auto reparsed = parse(long_label->href());
  ASSERT_TRUE(reparsed.has_value());
  EXPECT_EQ(reparsed->hostname(), long_label->hostname());
  // Next to a non-ASCII label the Punycode label is decoded, validated and encoded again.
  const auto decoded = parse("http://\xC3\xA9." + std::string(long_label->hostname()) + "/");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->hostname(), "xn--9ca." + std::string(long_label->hostname()));

  // Failures are found as fast: a disallowed code point at the end, a Bidi rule break in the last
  // of many right-to-left labels, and a joiner without context.
  EXPECT_FALSE(parse("http://" + distinct + "\xEF\xBF\xBF/").has_value());
  EXPECT_FALSE(parse("http://" + repeated("\xD7\x90.", 300000) + "1\xD7\x90/").has_value());
  EXPECT_FALSE(parse("http://" + repeated("\xC3\xA9", 300000) + "\xE2\x80\x8D/").has_value());
  // A label whose Punycode deltas overflow fails instead of wrapping around.
  EXPECT_FALSE(parse("http://" + repeated("\xC3\xA9\xF0\xAB\x9D\x80", 200000) + "/").has_value());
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
