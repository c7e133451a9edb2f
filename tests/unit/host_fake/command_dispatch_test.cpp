#include "platform/common/command_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_host.h"

namespace corvan::host {
namespace {

// Dispatch needs a Webview to hand to the handler; the fake one serves.
class CommandDispatch : public testing::Test {
 protected:
  void SetUp() override {
    auto window = host_.create_window({.label = "main"});
    ASSERT_TRUE(window);
    auto webview = (*window)->create_webview({.url = "https://app.example/home"});
    ASSERT_TRUE(webview);
    webview_ = *webview;
  }

  CommandCall call(std::string command) {
    return {.command = std::move(command),
            .args = {{"kind", "ready"}},
            .window_label = "main",
            .webview_label = "main",
            .page_url = "https://app.example/home"};
  }

  fake::FakeHost host_;
  Webview* webview_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(CommandDispatch, RefusesEveryCallWithoutAnAccessCheck) {
  CommandRegistry commands{{"host_message", [&](const CommandCall&, Webview&) -> Result<nlohmann::json> {
                              log_.push_back("handler");
                              return nullptr;
                            }}};
  const auto result = dispatch_command(commands, AccessCheck{}, call("host_message"), *webview_);
  ASSERT_FALSE(result);
  EXPECT_TRUE(log_.empty());
}

TEST_F(CommandDispatch, RunsTheAccessCheckBeforeTheHandlerWithTheCallersFindings) {
  CommandCall seen;
  AccessCheck check = [&](const CommandCall& c) -> Result<void> {
    log_.push_back("check");
    seen = c;
    return {};
  };
  CommandRegistry commands{
      {"host_message", [&](const CommandCall& c, Webview& caller) -> Result<nlohmann::json> {
         log_.push_back("handler");
         EXPECT_EQ(&caller, webview_);
         return nlohmann::json{{"echo", c.args}};
       }}};
  const auto result = dispatch_command(commands, check, call("host_message"), *webview_);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, (nlohmann::json{{"echo", {{"kind", "ready"}}}}));
  EXPECT_EQ(log_, (std::vector<std::string>{"check", "handler"}));
  EXPECT_EQ(seen.command, "host_message");
  EXPECT_EQ(seen.window_label, "main");
  EXPECT_EQ(seen.webview_label, "main");
  EXPECT_EQ(seen.page_url, "https://app.example/home");
}

TEST_F(CommandDispatch, ARefusalRejectsWithItsTextAndNeverRunsTheHandler) {
  AccessCheck refuse = [](const CommandCall& c) -> Result<void> {
    return fail("Command " + c.command + " not allowed by ACL");
  };
  CommandRegistry commands{{"host_message", [&](const CommandCall&, Webview&) -> Result<nlohmann::json> {
                              log_.push_back("handler");
                              return nullptr;
                            }}};
  const auto result = dispatch_command(commands, refuse, call("host_message"), *webview_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Command host_message not allowed by ACL");
  EXPECT_TRUE(log_.empty());
}

TEST_F(CommandDispatch, AnAdmittedUnknownCommandIsNotFound) {
  AccessCheck admit = [](const CommandCall&) -> Result<void> { return {}; };
  const auto result = dispatch_command(CommandRegistry{}, admit, call("nothing_here"), *webview_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Command nothing_here not found");
}

TEST_F(CommandDispatch, AnUnknownCommandIsRefusedByTheCheckBeforeItCouldBeFound) {
  AccessCheck refuse = [](const CommandCall&) -> Result<void> { return fail("refused"); };
  const auto result = dispatch_command(CommandRegistry{}, refuse, call("nothing_here"), *webview_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "refused");
}

TEST_F(CommandDispatch, AHandlerErrorRejectsWithItsMessage) {
  AccessCheck admit = [](const CommandCall&) -> Result<void> { return {}; };
  CommandRegistry commands{{"host_message", [](const CommandCall&, Webview&) -> Result<nlohmann::json> {
                              return fail("bad args");
                            }}};
  const auto result = dispatch_command(commands, admit, call("host_message"), *webview_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "bad args");
}

}  // namespace
}  // namespace corvan::host
