#include "single_instance/forwarded_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvan::single_instance {
namespace {

using namespace std::string_literals;

struct EncodeCase {
  const char* name;
  std::string working_directory;
  std::vector<std::string> args;
  std::string expected;
};

class ForwardedStartEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(ForwardedStartEncode, WritesDirectoryBarArgumentsAndOneZero) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(encode_forwarded_start(c.working_directory, c.args), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardedStartEncode,
    ::testing::Values(
        EncodeCase{"program_only", "/home/u", {"/opt/corvan"}, "/home/u|/opt/corvan\0"s},
        EncodeCase{"deep_link",
                   "/home/u",
                   {"/opt/corvan", "corvan://auth/callback?code=a&state=b"},
                   "/home/u|/opt/corvan|corvan://auth/callback?code=a&state=b\0"s},
        EncodeCase{"empty_directory", "", {"corvan", "x"}, "|corvan|x\0"s},
        EncodeCase{"directory_not_utf8_sent_empty", "/home/\xff", {"corvan"}, "|corvan\0"s},
        EncodeCase{"argument_not_utf8_sent_as_is", "/", {"corvan", "a\xc3"}, "/|corvan|a\xc3\0"s},
        EncodeCase{"bar_inside_argument_not_escaped", "/", {"corvan", "a|b"}, "/|corvan|a|b\0"s},
        EncodeCase{"empty_arguments_kept", "/", {"corvan", "", ""}, "/|corvan||\0"s},
        EncodeCase{"non_ascii", "/家", {"corvan", "é"}, "/家|corvan|é\0"s}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

struct DecodeCase {
  const char* name;
  std::string data;
  ForwardedStart expected;
};

class ForwardedStartDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ForwardedStartDecode, SplitsAtEveryBar) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(decode_forwarded_start(c.data), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardedStartDecode,
    ::testing::Values(
        DecodeCase{"directory_and_program", "/home/u|/opt/corvan\0"s, {"/home/u", {"/opt/corvan"}}},
        DecodeCase{"deep_link", "/w|c|corvan://auth/callback\0"s, {"/w", {"c", "corvan://auth/callback"}}},
        DecodeCase{"no_bar_means_no_arguments", "/w\0"s, {"/w", {}}}, DecodeCase{"empty_data", "", {"", {}}},
        DecodeCase{"only_zero", "\0"s, {"", {}}},
        DecodeCase{"bar_in_argument_splits_it", "/w|c|a|b\0"s, {"/w", {"c", "a", "b"}}},
        DecodeCase{"trailing_bar_gives_empty_argument", "/w|\0"s, {"/w", {""}}},
        DecodeCase{"no_terminating_zero_all_counts", "/w|c", {"/w", {"c"}}},
        DecodeCase{"bytes_after_first_zero_ignored", "/w|c\0|evil\0"s, {"/w", {"c"}}},
        DecodeCase{"leading_zero_gives_empty_text", "\0/w|c"s, {"", {}}},
        DecodeCase{"invalid_utf8_replaced", "/\xff|c|a\xc3\0"s, {"/\uFFFD", {"c", "a\uFFFD"}}},
        DecodeCase{"replacement_before_bar_keeps_bar", "\xe2\x82|x\0"s, {"\uFFFD", {"x"}}}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

TEST(ForwardedStart, RoundTripsArgumentsWithoutBars) {
  const std::vector<std::string> args = {"/usr/bin/corvan", "corvan://auth/callback?code=x&state=y", "--",
                                         "家"};
  const ForwardedStart decoded = decode_forwarded_start(encode_forwarded_start("/tmp/w d", args));
  EXPECT_EQ(decoded.working_directory, "/tmp/w d");
  EXPECT_EQ(decoded.args, args);
}

TEST(ForwardedStart, ByteCountIncludesTheZero) {
  const std::string data = encode_forwarded_start("/a", std::vector<std::string>{"b"});
  EXPECT_EQ(data.size(), std::string("/a|b").size() + 1);
  EXPECT_EQ(data.back(), '\0');
  EXPECT_EQ(forwarded_start_tag, 1542u);
}

}  // namespace
}  // namespace corvan::single_instance
