#include "platform/common/command_request.h"

#include <gtest/gtest.h>

#include <string>

namespace corvan::host {
namespace {

struct AcceptedCase {
  std::string text;
  std::string command;
  nlohmann::json args;
};

class CommandRequestAccepted : public testing::TestWithParam<AcceptedCase> {};

TEST_P(CommandRequestAccepted, YieldsCommandAndArguments) {
  const auto request = parse_command_request(GetParam().text);
  ASSERT_TRUE(request) << request.error().message;
  EXPECT_EQ(request->command, GetParam().command);
  EXPECT_EQ(request->args, GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandRequestAccepted,
    testing::Values(
        AcceptedCase{R"({"command":"host_message","args":{"kind":"ready","payload":{}}})", "host_message",
                     nlohmann::json{{"kind", "ready"}, {"payload", nlohmann::json::object()}}},
        AcceptedCase{R"({"command":"x"})", "x", nullptr},
        AcceptedCase{R"({"command":"x","args":null})", "x", nullptr},
        AcceptedCase{R"({"command":"x","args":[1,"two"]})", "x", nlohmann::json::array({1, "two"})},
        AcceptedCase{R"({"args":"text","command":"x","extra":true})", "x", "text"},
        AcceptedCase{R"( {"command":"\u00e9"} )", "\xC3\xA9", nullptr}));

class CommandRequestRefused : public testing::TestWithParam<std::string> {};

TEST_P(CommandRequestRefused, IsAnError) {
  const auto request = parse_command_request(GetParam());
  ASSERT_FALSE(request);
  EXPECT_NE(request.error().message.find("malformed command request"), std::string::npos);
}

std::string deeply_nested_request(int depth) {
  return R"({"command":"x","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(Table, CommandRequestRefused,
                         testing::Values("", "not json", "[]", "\"host_message\"", "null", "{}",
                                         R"({"command":1})", R"({"command":""})", R"({"command":null})",
                                         R"({"command":"a","command":"b"})", R"({"command":"x"} trailing)",
                                         R"({"command":"x",)", deeply_nested_request(200)));

TEST(CommandRequest, AcceptsNestingWithinTheLimit) {
  EXPECT_TRUE(parse_command_request(deeply_nested_request(40)));
}

}  // namespace
}  // namespace corvan::host
