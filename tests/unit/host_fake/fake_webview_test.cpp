#include "platform/fake/fake_webview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_host.h"

namespace corvan::host::fake {
namespace {

// A webview whose navigation handler allows only one origin and whose events land in a log.
class FakeWebviewTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.create_window({.label = "main"}));
    auto webview = host_.window("main")->create_webview(
        {.url = "corvan-app://localhost/index.html",
         .document_start_scripts = {"bridge"},
         .allows_navigation =
             [this](std::string_view url) {
               log_.push_back("navigation " + std::string(url));
               return !url.starts_with("https://elsewhere.example");
             },
         .on_refused_navigation =
             [this](std::string_view url) { log_.push_back("refused " + std::string(url)); },
         .on_page_load =
             [this](PageLoadPhase phase) {
               log_.push_back(phase == PageLoadPhase::started    ? "started"
                              : phase == PageLoadPhase::finished ? "finished"
                                                                 : "abandoned");
             },
         .background = {11, 12, 24, 255}});
    ASSERT_TRUE(webview);
    webview_ = host_.window("main")->fake_webview();
  }

  FakeHost host_;
  FakeWebview* webview_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(FakeWebviewTest, HasNoDocumentUntilTheFirstLoad) {
  EXPECT_FALSE(webview_->url());
  ASSERT_TRUE(webview_->load_first_url());
  EXPECT_EQ(*webview_->url(), "corvan-app://localhost/index.html");
  EXPECT_EQ(log_, (std::vector<std::string>{"navigation corvan-app://localhost/index.html", "started",
                                            "finished"}));
}

TEST_F(FakeWebviewTest, ARefusedNavigationKeepsTheDocumentAndReportsNoLoad) {
  ASSERT_TRUE(webview_->navigate("https://app.example/home"));
  log_.clear();
  EXPECT_FALSE(webview_->navigate("https://elsewhere.example/login"));
  EXPECT_EQ(*webview_->url(), "https://app.example/home");
  EXPECT_EQ(log_, (std::vector<std::string>{"navigation https://elsewhere.example/login",
                                            "refused https://elsewhere.example/login"}));
  EXPECT_EQ(webview_->navigations_asked().back(), "https://elsewhere.example/login");
}

// One load is open at a time: a navigation that replaces one before its document committed carries
// that load on; one that follows a committed document ends the load first.
TEST_F(FakeWebviewTest, ALoadCanStayOpenAndANewNavigationEndsIt) {
  ASSERT_TRUE(webview_->start_navigation("https://app.example/a"));
  ASSERT_TRUE(webview_->start_navigation("https://app.example/b"));
  webview_->commit();
  ASSERT_TRUE(webview_->start_navigation("https://app.example/c"));
  webview_->finish_load();
  webview_->finish_load();
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "navigation https://app.example/a", "started", "navigation https://app.example/b",
                      "navigation https://app.example/c", "finished", "started", "finished"}));
  EXPECT_EQ(*webview_->url(), "https://app.example/c");
}

TEST_F(FakeWebviewTest, InvokeRunsTheAccessCheckThenTheHandlerWithTheCurrentDocument) {
  ASSERT_TRUE(webview_->navigate("https://app.example/home"));
  webview_->set_url("https://app.example/home#section");
  std::vector<std::string> order;
  host_.set_access_check([&](const CommandCall& call) -> Result<void> {
    order.push_back("check " + call.page_url + " " + call.window_label + " " + call.webview_label);
    return {};
  });
  host_.register_command("host_message",
                         [&](const CommandCall& call, Webview& caller) -> Result<nlohmann::json> {
                           order.push_back("handler " + call.args.at("kind").get<std::string>());
                           EXPECT_EQ(&caller, webview_);
                           return nullptr;
                         });
  const auto reply =
      webview_->invoke("host_message", {{"kind", "ready"}, {"payload", nlohmann::json::object()}});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(order,
            (std::vector<std::string>{"check https://app.example/home#section main main", "handler ready"}));
}

TEST_F(FakeWebviewTest, ARefusedCallRejectsWithTheRefusalText) {
  ASSERT_TRUE(webview_->navigate("https://app.example/home"));
  bool handled = false;
  host_.set_access_check([](const CommandCall& call) -> Result<void> {
    return fail("Command " + call.command + " not allowed by ACL");
  });
  host_.register_command("host_message", [&](const CommandCall&, Webview&) -> Result<nlohmann::json> {
    handled = true;
    return nullptr;
  });
  const auto reply = webview_->invoke("host_message");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Command host_message not allowed by ACL");
  EXPECT_FALSE(handled);
}

TEST_F(FakeWebviewTest, NoCommandRunsBeforeADocumentIsShown) {
  host_.set_access_check([](const CommandCall&) -> Result<void> { return {}; });
  EXPECT_FALSE(webview_->invoke("host_message"));
}

TEST_F(FakeWebviewTest, RecordsScriptsAndBackgroundColours) {
  webview_->evaluate_script("window.location.reload()");
  ASSERT_TRUE(webview_->set_background_color({245, 234, 216, 255}));
  webview_->fail_background("gone");
  EXPECT_FALSE(webview_->set_background_color({0, 0, 0, 255}));
  EXPECT_EQ(webview_->evaluated_scripts(), std::vector<std::string>{"window.location.reload()"});
  EXPECT_EQ(webview_->background(), (Rgba{245, 234, 216, 255}));
  EXPECT_EQ(webview_->background_calls().size(), 2u);
  EXPECT_EQ(webview_->options().document_start_scripts, std::vector<std::string>{"bridge"});
}

TEST_F(FakeWebviewTest, UrlMayFailOnRequest) {
  ASSERT_TRUE(webview_->navigate("https://app.example/home"));
  webview_->fail_url("engine gone");
  EXPECT_FALSE(webview_->url());
}

struct NewWindowCase {
  std::string url;
  bool handed_on;
};

class FakeWebviewNewWindow : public testing::TestWithParam<NewWindowCase> {};

TEST_P(FakeWebviewNewWindow, HandsOnOnlyWebMailAndTelephoneUrls) {
  FakeHost host;
  ASSERT_TRUE(host.create_window({.label = "main"}));
  std::vector<std::string> handed;
  ASSERT_TRUE(host.window("main")->create_webview(
      {.on_new_window = [&](std::string_view url) { handed.emplace_back(url); }}));
  host.window("main")->fake_webview()->request_new_window(GetParam().url);
  EXPECT_EQ(handed.size(), GetParam().handed_on ? 1u : 0u);
  EXPECT_TRUE(host.opener().opened().empty());
  EXPECT_EQ(host.all_windows().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FakeWebviewNewWindow,
    testing::Values(NewWindowCase{"https://example.com/", true}, NewWindowCase{"http://example.com/", true},
                    NewWindowCase{"mailto:a@example.com", true}, NewWindowCase{"tel:123", true},
                    NewWindowCase{"file:///etc/passwd", false}, NewWindowCase{"javascript:alert(1)", false},
                    NewWindowCase{"about:blank", false}));

TEST(FakeWebviewNewWindowDefault, GoesToTheSystemOpenerWithoutAHandler) {
  FakeHost host;
  ASSERT_TRUE(host.create_window({.label = "main"}));
  ASSERT_TRUE(host.window("main")->create_webview({}));
  host.window("main")->fake_webview()->request_new_window("https://example.com/x");
  host.window("main")->fake_webview()->request_new_window("file:///x");
  EXPECT_EQ(host.opener().opened(), std::vector<std::string>{"https://example.com/x"});
}

}  // namespace
}  // namespace corvan::host::fake
