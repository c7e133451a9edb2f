// The assembled application on the fake host: what building installs (access check, local content,
// the one command), the host_message path from a page to the bridge state, and the exit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "bridge/host_message.h"
#include "lib/link_opener_facility.h"

namespace corvan::app {
namespace {

using host::fake::FakeWebview;
using testing_support::default_origin;
using testing_support::FakeApplication;

const nlohmann::json kReady = {{"kind", "ready"}, {"payload", nlohmann::json::object()}};

// Notes the exit.
class ExitWitness final : public Facility {
 public:
  explicit ExitWitness(std::vector<std::string>& journal) : journal_(journal) {}
  FacilitySlot slot() const override { return FacilitySlot::window_state; }
  void exit(Application&) override { journal_.push_back("exit"); }

 private:
  std::vector<std::string>& journal_;
};

class ApplicationOnFakeHost : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_->app.build());
    ASSERT_TRUE(fake_->host.start(fake_->app.setup_hook()));
    webview_ = fake_->host.window("main")->fake_webview();
    ASSERT_NE(webview_, nullptr);
  }

  static FacilityRegistry facilities(std::vector<std::string>& journal) {
    FacilityRegistry registry;
    EXPECT_TRUE(registry.add(std::make_unique<LinkOpenerFacility>()));
    EXPECT_TRUE(registry.add(std::make_unique<ExitWitness>(journal)));
    return registry;
  }

  std::vector<std::string> journal_;
  std::unique_ptr<FakeApplication> fake_ = std::make_unique<FakeApplication>(facilities(journal_));
  FakeWebview* webview_ = nullptr;
};

TEST_F(ApplicationOnFakeHost, RegistersExactlyTheOneCommand) {
  const auto& commands = fake_->host.commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands.begin()->first, "host_message");
  EXPECT_TRUE(fake_->host.access_check());
}

TEST_F(ApplicationOnFakeHost, ServesTheLauncherPageOnTheLocalContentOrigin) {
  const auto page = fake_->host.serve("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_EQ(page->content_security_policy, fake_->app.manifest().content_security_policy_for("/index.html"));
  const auto fallback = fake_->host.serve("/no/such/page");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->bytes, page->bytes);
}

TEST_F(ApplicationOnFakeHost, ReadyFromAnAppPageMarksThePageReady) {
  ASSERT_TRUE(webview_->navigate(default_origin() + "/home"));
  auto reply = webview_->invoke("host_message", kReady);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, nlohmann::json(nullptr));
  EXPECT_TRUE(fake_->app.shell().page_ready());
}

TEST_F(ApplicationOnFakeHost, ReadyFromTheLauncherIsAdmittedButChangesNothing) {
  ASSERT_TRUE(webview_->load_first_url());
  auto reply = webview_->invoke("host_message", kReady);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, nlohmann::json(nullptr));
  EXPECT_FALSE(fake_->app.shell().page_ready());
}

TEST_F(ApplicationOnFakeHost, AForeignPageIsRefusedByTheAccessCheck) {
  ASSERT_TRUE(webview_->navigate(default_origin() + "/home"));
  webview_->set_url("https://accounts.example.org/signin");
  auto reply = webview_->invoke("host_message", kReady);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Command host_message not allowed by ACL");
  EXPECT_FALSE(fake_->app.shell().page_ready());
}

TEST_F(ApplicationOnFakeHost, RestartReloadsTheCallingPage) {
  ASSERT_TRUE(webview_->navigate(default_origin() + "/home"));
  ASSERT_TRUE(webview_->invoke("host_message", {{"kind", "restart"}, {"payload", nullptr}}));
  EXPECT_EQ(webview_->evaluated_scripts(), std::vector<std::string>{std::string(bridge::reload_script)});
}

TEST_F(ApplicationOnFakeHost, OpenExternalHandsTheUrlToTheSystem) {
  ASSERT_TRUE(webview_->navigate(default_origin() + "/home"));
  ASSERT_TRUE(webview_->invoke(
      "host_message", {{"kind", "openExternal"}, {"payload", {{"url", "https://example.org/help?a=1"}}}}));
  EXPECT_EQ(fake_->host.opener().opened(), std::vector<std::string>{"https://example.org/help?a=1"});
}

TEST_F(ApplicationOnFakeHost, TheSetupHookStartsTheUpdateScheduleWithTheFirstCheckAfterEightSeconds) {
  EXPECT_EQ(fake_->runtime->delays(),
            std::vector<std::chrono::steady_clock::duration>{std::chrono::seconds(8)});
}

TEST(ApplicationSetup, StartsNoUpdateScheduleWhenTheMainWindowFails) {
  FakeApplication fake;
  ASSERT_TRUE(fake.app.build());
  fake.host.fail_create_window("no window");
  ASSERT_FALSE(fake.host.start(fake.app.setup_hook()));
  EXPECT_TRUE(fake.runtime->delays().empty());
}

TEST_F(ApplicationOnFakeHost, ClosingTheMainWindowEndsTheLoopAndRunsTheFacilitiesExitOnce) {
  fake_->host.window("main")->user_close();
  EXPECT_TRUE(fake_->host.exited());
  EXPECT_FALSE(fake_->host.running());
  EXPECT_EQ(journal_, std::vector<std::string>{"exit"});
}

}  // namespace
}  // namespace corvan::app
