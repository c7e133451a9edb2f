#include "platform/common/command_dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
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

// Something that throws from the access check or the handler: the call is rejected with a message that
// names the command, and the dispatcher returns normally (a hosts' event-loop callback is noexcept).
struct ThrowingCase {
  std::string name;
  bool check_throws;
  std::function<void()> raise;
  std::string expected_message;
};

class CommandDispatchThrowing : public CommandDispatch, public testing::WithParamInterface<ThrowingCase> {};

TEST_P(CommandDispatchThrowing, RejectsTheCallInsteadOfLettingTheExceptionOut) {
  const ThrowingCase& c = GetParam();
  AccessCheck check = [&](const CommandCall&) -> Result<void> {
    log_.push_back("check");
    if (c.check_throws) c.raise();
    return {};
  };
  CommandRegistry commands{{"host_message", [&](const CommandCall&, Webview&) -> Result<nlohmann::json> {
                              log_.push_back("handler");
                              c.raise();
                              return nullptr;
                            }}};
  const auto result = dispatch_command(commands, check, call("host_message"), *webview_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, c.expected_message);
  const std::vector<std::string> expected_log =
      c.check_throws ? std::vector<std::string>{"check"} : std::vector<std::string>{"check", "handler"};
  EXPECT_EQ(log_, expected_log);
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, CommandDispatchThrowing,
    testing::Values(ThrowingCase{"HandlerStdException", false, [] { throw std::runtime_error("boom"); },
                                 "Command host_message failed: boom"},
                    ThrowingCase{"HandlerNonStandardThrow", false, [] { throw 42; },
                                 "Command host_message failed: unknown exception"},
                    ThrowingCase{"AccessCheckThrows", true, [] { throw std::logic_error("bad pattern"); },
                                 "Command host_message failed: bad pattern"}),
    [](const testing::TestParamInfo<ThrowingCase>& param_info) { return param_info.param.name; });

// The same through the fake host's own invocation path (the one a page's call takes): a throwing
// handler rejects that call, and the next call to a sound handler still works.
TEST_F(CommandDispatch, AThrowingHandlerRegisteredOnTheHostRejectsOnlyItsOwnCall) {
  host_.set_access_check([](const CommandCall&) -> Result<void> { return {}; });
  host_.register_command("explode", [](const CommandCall&, Webview&) -> Result<nlohmann::json> {
    throw std::out_of_range("no such member");
  });
  host_.register_command("echo",
                         [](const CommandCall& c, Webview&) -> Result<nlohmann::json> { return c.args; });
  auto& webview = static_cast<fake::FakeWebview&>(*webview_);
  webview.set_url("https://app.example/home");
  const auto thrown = webview.invoke("explode", {{"kind", "badge"}});
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().message, "Command explode failed: no such member");
  const auto answered = webview.invoke("echo", {{"kind", "ready"}});
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_EQ(*answered, (nlohmann::json{{"kind", "ready"}}));
}

}  // namespace
}  // namespace corvan::host
