#include "platform/common/command_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/json.h"

namespace corvan::host {
namespace {

// ---- Calls the page posts ----

struct CallCase {
  std::string text;
  std::uint64_t id;
  std::string command;
  nlohmann::json args;
};

class CommandMessageCall : public testing::TestWithParam<CallCase> {};

TEST_P(CommandMessageCall, YieldsIdCommandAndArguments) {
  const auto message = parse_command_message(GetParam().text);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, GetParam().id);
  ASSERT_TRUE(message->request) << message->request.error().message;
  EXPECT_EQ(message->request->command, GetParam().command);
  EXPECT_EQ(message->request->args, GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandMessageCall,
    testing::Values(CallCase{R"({"id":1,"command":"host_message","args":{"kind":"ready"}})", 1,
                             "host_message", nlohmann::json{{"kind", "ready"}}},
                    CallCase{R"({"id":0,"command":"x"})", 0, "x", nullptr},
                    CallCase{R"({"command":"x","args":[1],"id":42})", 42, "x", nlohmann::json::array({1})},
                    // A script's numbers are doubles: a whole one is a call id.
                    CallCase{R"({"id":7.0,"command":"x"})", 7, "x", nullptr},
                    CallCase{R"({"id":9007199254740992,"command":"x"})", max_command_id, "x", nullptr}));

// A message with an id but no valid call is answered (as a rejection), with that id.
class CommandMessageMalformedCall : public testing::TestWithParam<std::string> {};

TEST_P(CommandMessageMalformedCall, KeepsTheIdAndTheReason) {
  const auto message = parse_command_message(GetParam());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, 5u);
  ASSERT_FALSE(message->request);
  EXPECT_NE(message->request.error().message.find("malformed command request"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandMessageMalformedCall,
                         testing::Values(R"({"id":5})", R"({"id":5,"command":""})",
                                         R"({"id":5,"command":3})"));

// Without a call id nothing can be answered: the message is dropped.
class CommandMessageWithoutId : public testing::TestWithParam<std::string> {};

TEST_P(CommandMessageWithoutId, IsDropped) {
  EXPECT_FALSE(parse_command_message(GetParam()));
}

std::string deeply_nested_message(int depth) {
  return R"({"id":1,"command":"x","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(Table, CommandMessageWithoutId,
                         testing::Values("", "not json", "[1]", "1", R"("text")", R"({"command":"x"})",
                                         R"({"id":"1","command":"x"})", R"({"id":-1,"command":"x"})",
                                         R"({"id":1.5,"command":"x"})", R"({"id":null,"command":"x"})",
                                         R"({"id":9007199254740993,"command":"x"})",
                                         R"({"id":1e300,"command":"x"})", R"({"id":1,"id":2,"command":"x"})",
                                         deeply_nested_message(200)));

// ---- Answers ----

TEST(CommandReply, CarriesTheValueOrTheRejectionWithTheId) {
  const auto value = parse_json(command_reply(12, nlohmann::json{{"ok", true}, {"list", {1, 2}}}));
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ(*value, (nlohmann::json{{"id", 12}, {"ok", true}, {"value", {{"ok", true}, {"list", {1, 2}}}}}));

  const auto null_value = parse_json(command_reply(3, nlohmann::json()));
  ASSERT_TRUE(null_value);
  EXPECT_EQ(*null_value, (nlohmann::json{{"id", 3}, {"ok", true}, {"value", nullptr}}));

  const auto refused = parse_json(command_reply(max_command_id, fail("Command quit not found")));
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused,
            (nlohmann::json{{"id", max_command_id}, {"ok", false}, {"error", "Command quit not found"}}));
}

TEST(CommandReply, IsOneJsonTextEvenForAwkwardValues) {
  // Line breaks, quotes and non-ASCII text stay inside their strings.
  const std::string text =
      "a\"b\nc\xE2\x80\xA8"
      "d";
  const auto reply = parse_json(command_reply(1, nlohmann::json(text)));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("value"), text);
  const auto rejection = parse_json(command_reply(1, fail(text)));
  ASSERT_TRUE(rejection);
  EXPECT_EQ(rejection->at("error"), text);
}

// ---- Who may call ----

struct SourceCase {
  std::string source;
  std::string document_url;
  bool accepted;
};

class CommandMessageSource : public testing::TestWithParam<SourceCase> {};

// The top document's message counts when it comes from the origin of the document shown: the runtime
// does not order messages with the page's own address changes, so a "ready" sent right after
// history.pushState carries the new address.
TEST_P(CommandMessageSource, OnlyTheShownDocumentsOriginCalls) {
  EXPECT_EQ(is_from_shown_origin(GetParam().source, GetParam().document_url), GetParam().accepted)
      << GetParam().source << " / " << GetParam().document_url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandMessageSource,
    testing::Values(SourceCase{"https://corvan.example/home", "https://corvan.example/home", true},
                    SourceCase{"http://corvan.localhost/index.html", "http://corvan.localhost/index.html",
                               true},
                    // Same-document changes the host has not heard of yet.
                    SourceCase{"https://corvan.example/home", "https://corvan.example/home#top", true},
                    SourceCase{"https://corvan.example/app/settings", "https://corvan.example/home", true},
                    SourceCase{"https://CORVAN.example/home", "https://corvan.example/home", true},
                    // Another origin: a foreign document, another port, another scheme, user information
                    // that hides the host.
                    SourceCase{"https://ads.example/frame", "https://corvan.example/home", false},
                    SourceCase{"https://corvan.example:8443/home", "https://corvan.example/home", false},
                    SourceCase{"http://corvan.example/home", "https://corvan.example/home", false},
                    SourceCase{"https://corvan.example@evil.example/", "https://corvan.example/home", false},
                    SourceCase{"https://corvan.example.evil.example/", "https://corvan.example/home", false},
                    // Opaque origins never call; before any document is shown nobody may call.
                    SourceCase{"about:blank", "about:blank", false},
                    SourceCase{"data:text/html,x", "data:text/html,x", false}, SourceCase{"", "", false},
                    SourceCase{"about:blank", "", false}));

// A download goes ahead only from the shown document's origin, or as a blob: URL that origin made.
TEST(DownloadPolicy, OnlyTheShownOriginsFilesAndBlobs) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://corvan.example/export/report.csv", true},
      {"blob:https://corvan.example/5f0c9b1e-2d7a-4c47-9e36-0d3c1c2d7b11", true},
      {"BLOB:https://corvan.example/5f0c9b1e", true},
      {"blob:https://ads.example/5f0c9b1e", false},
      {"blob:null/5f0c9b1e", false},
      {"https://ads.example/setup.exe", false},
      {"http://corvan.example/export/report.csv", false},
      {"data:application/octet-stream;base64,TVo=", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_download_from_shown_origin(c.url, "https://corvan.example/home"), c.allowed) << c.url;
  }
  EXPECT_FALSE(is_download_from_shown_origin("https://corvan.example/a.csv", "")) << "before any document";
}

TEST(OriginText, IsTheSchemeAndTheAuthorityWithoutUserInformation) {
  EXPECT_EQ(origin_text("HTTPS://User:pw@Corvan.Example:8443/a?b#c"), "https://corvan.example:8443");
  EXPECT_EQ(origin_text("corvan-app://localhost"), "corvan-app://localhost");
  EXPECT_EQ(origin_text("mailto:a@example.com"), std::nullopt);
  EXPECT_EQ(origin_text("https:///path"), std::nullopt);
}

}  // namespace
}  // namespace corvan::host
