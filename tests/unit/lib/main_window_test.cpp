// The main window as the setup hook creates it on the fake host: window and webview properties, the
// document-start scripts in order, the navigation policy and the page-load handler.
#include "lib/main_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "bridge/scripts.h"
#include "lib/host_info.h"
#include "lib/link_opener_facility.h"
#include "lib/main_window_label.h"
#include "platform/system/program_icon.h"

namespace corvan::app {
namespace {

using host::fake::FakeWebview;
using host::fake::FakeWindow;
using testing_support::compiled_manifest;
using testing_support::default_origin;
using testing_support::FakeApplication;

FacilityRegistry link_opener_only() {
  FacilityRegistry registry;
  EXPECT_TRUE(registry.add(std::make_unique<LinkOpenerFacility>()));
  return registry;
}

class MainWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_.app.build());
    ASSERT_TRUE(fake_.host.start(fake_.app.setup_hook()));
    window_ = fake_.host.window("main");
    ASSERT_NE(window_, nullptr);
    webview_ = window_->fake_webview();
    ASSERT_NE(webview_, nullptr);
  }

  FakeApplication fake_{link_opener_only(),
                        testing_support::web_origin_for("http://127.0.0.1:8765/start?x=1")};
  FakeWindow* window_ = nullptr;
  FakeWebview* webview_ = nullptr;
};

TEST_F(MainWindow, HasTheWindowPropertiesOfTheShell) {
  const host::WindowOptions& options = window_->options();
  EXPECT_EQ(options.label, "main");
  EXPECT_EQ(options.title, "Corvan");
  EXPECT_EQ(options.inner_size, (host::LogicalSize{1280, 820}));
  EXPECT_EQ(options.min_inner_size, (host::LogicalSize{400, 560}));
  EXPECT_TRUE(options.centered);
  EXPECT_EQ(options.background, (host::Rgba{11, 12, 24, 255}));
  EXPECT_EQ(options.theme, host::Theme::dark);
  EXPECT_TRUE(options.visible);
  EXPECT_TRUE(options.focused);
  // The window takes the manifest's icon: the launcher's logo where programs carry no icon of their own
  // (Linux); on Windows the executable's icon resource, which this test program does not carry.
  EXPECT_EQ(options.icon, compiled_manifest().default_window_icon);
  if (!system::executable_carries_icon()) {
    EXPECT_TRUE(options.icon);
  }
  EXPECT_EQ(options.application_id, compiled_manifest().identifier);
  EXPECT_EQ(fake_.host.all_windows().size(), 1u);
}

TEST_F(MainWindow, HasTheWebviewPropertiesOfTheShell) {
  const host::WebviewOptions& options = webview_->options();
  EXPECT_EQ(options.label, "main");
  EXPECT_EQ(options.url, fake_.host.local_content_url("/index.html"));
  EXPECT_EQ(options.url, "corvan-app://localhost/index.html");
  EXPECT_EQ(options.background, (host::Rgba{11, 12, 24, 255}));
  EXPECT_EQ(options.data_folder,
            std::filesystem::path("/home/tester/.local/share") / compiled_manifest().identifier);
  EXPECT_EQ(options.cache_folder,
            std::filesystem::path("/home/tester/.cache") / compiled_manifest().identifier);
  EXPECT_FALSE(options.on_new_window);
}

TEST_F(MainWindow, RunsTheBridgeScriptWithTheHostInfoAndThenTheLinkClickScript) {
  const std::string host_info =
      R"({"appBuild":10000,"appVersion":"1.0.0","bridgeVersion":1,"origin":"http://127.0.0.1:8765",)"
      R"("start":"http://127.0.0.1:8765/home"})";
  ASSERT_EQ(compiled_manifest().version, "1.0.0");
  const std::vector<std::string> expected{bridge::bridge_script(host_info),
                                          std::string(bridge::link_click_script())};
  EXPECT_EQ(webview_->options().document_start_scripts, expected);
  EXPECT_EQ(webview_->options().document_start_scripts.front().find(bridge::host_info_placeholder),
            std::string::npos);
  EXPECT_NE(webview_->options().document_start_scripts.front().find(host_info), std::string::npos);
}

struct NavigationCase {
  std::string url;
  bool allowed;
  std::vector<std::string> opened;  // what the system was asked to open
};

class MainWindowNavigation : public MainWindow, public testing::WithParamInterface<NavigationCase> {};

TEST_P(MainWindowNavigation, FollowsTheNavigationPolicy) {
  EXPECT_EQ(webview_->navigate(GetParam().url), GetParam().allowed);
  EXPECT_EQ(fake_.host.opener().opened(), GetParam().opened);
  if (GetParam().allowed) {
    EXPECT_EQ(webview_->url().value_or(""), GetParam().url);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowNavigation,
    testing::Values(NavigationCase{"corvan-app://localhost/index.html", true, {}},
                    NavigationCase{"http://127.0.0.1:8765/home", true, {}},
                    NavigationCase{"http://127.0.0.1:8765/app/settings?tab=2", true, {}},
                    NavigationCase{"about:blank", true, {}},
                    // Site pages and other origins go to the system instead.
                    NavigationCase{"http://127.0.0.1:8765/terms", false, {"http://127.0.0.1:8765/terms"}},
                    NavigationCase{"http://127.0.0.1:8766/home", false, {"http://127.0.0.1:8766/home"}},
                    NavigationCase{"https://example.org/x?q=1", false, {"https://example.org/x?q=1"}},
                    NavigationCase{"mailto:someone@example.org", false, {"mailto:someone@example.org"}},
                    // Neither loaded nor opened.
                    NavigationCase{"file:///etc/passwd", false, {}},
                    NavigationCase{"javascript:alert(1)", false, {}},
                    NavigationCase{"http://[::1", false, {}}));

// The webview may ask the policy before it knows which frame navigates: asking offers nothing to the
// system; only a refusal of the main frame's navigation does.
TEST_F(MainWindow, AskingThePolicyOpensNothingAndOnlyARefusalHandsTheUrlOn) {
  const host::WebviewOptions& options = webview_->options();
  ASSERT_TRUE(options.allows_navigation && options.on_refused_navigation);
  EXPECT_FALSE(options.allows_navigation("https://example.org/x"));
  EXPECT_FALSE(options.allows_navigation("mailto:someone@example.org"));
  EXPECT_TRUE(options.allows_navigation("http://127.0.0.1:8765/home"));
  EXPECT_TRUE(fake_.host.opener().opened().empty());
  options.on_refused_navigation("mailto:someone@example.org");
  options.on_refused_navigation("javascript:alert(1)");
  options.on_refused_navigation("http://[::1");
  EXPECT_EQ(fake_.host.opener().opened(), std::vector<std::string>{"mailto:someone@example.org"});
}

// In place of a failed page the launcher shows, returning to the failed page only when it is a page of
// the application; after a second loss of the content process it waits for the user.
TEST_F(MainWindow, TheFallbackPageIsTheLauncherReturningToAFailedPageOfTheApplication) {
  using host::FallbackReason;
  struct Case {
    std::string failed;
    FallbackReason why;
    std::string page;
  };
  const std::string launcher = "corvan-app://localhost/index.html";
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8765/page/two?x=1&y=a b#part", FallbackReason::load_failed,
       launcher + "?return=http%3A%2F%2F127.0.0.1%3A8765%2Fpage%2Ftwo%3Fx%3D1%26y%3Da%2520b%23part"},
      {"http://127.0.0.1:8765/home", FallbackReason::content_process_lost,
       launcher + "?return=http%3A%2F%2F127.0.0.1%3A8765%2Fhome&wait=1"},
      // Not pages of the application: the launcher goes to the start page.
      {"https://example.org/x", FallbackReason::load_failed, launcher},
      {"http://127.0.0.1:8765/terms", FallbackReason::load_failed, launcher},
      {"corvan-app://localhost/index.html", FallbackReason::content_process_lost, launcher + "?wait=1"},
      {"", FallbackReason::load_failed, launcher},
  };
  const host::WebviewOptions& options = webview_->options();
  ASSERT_TRUE(options.fallback_page);
  for (const Case& c : cases) {
    EXPECT_EQ(options.fallback_page(c.failed, c.why), c.page) << c.failed;
  }
}

TEST_F(MainWindow, EachPageLoadClearsThePageReadyFlag) {
  ASSERT_TRUE(webview_->load_first_url());
  fake_.app.shell().set_page_ready(true);
  ASSERT_TRUE(webview_->start_navigation("http://127.0.0.1:8765/home"));
  EXPECT_FALSE(fake_.app.shell().page_ready());
  // The end of a load changes nothing.
  fake_.app.shell().set_page_ready(true);
  webview_->finish_load();
  EXPECT_TRUE(fake_.app.shell().page_ready());
  // A reload of the same page is a new load.
  ASSERT_TRUE(webview_->navigate("http://127.0.0.1:8765/home"));
  EXPECT_FALSE(fake_.app.shell().page_ready());
}

TEST(MainWindowCreation, FailsWhenTheWindowCannotBeCreated) {
  FakeApplication fake;
  ASSERT_TRUE(fake.app.build());
  fake.host.fail_create_window("the window system refused");
  auto started = fake.host.start(fake.app.setup_hook());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "cannot create the main window: the window system refused");
}

TEST(MainWindowCreation, HasNoDocumentStartScriptsButTheBridgeWithoutFacilities) {
  FakeApplication fake;
  ASSERT_TRUE(fake.app.build());
  ASSERT_TRUE(fake.host.start(fake.app.setup_hook()));
  auto origin = config::WebOrigin::create(default_origin(), default_origin());
  ASSERT_TRUE(origin);
  const std::string bridge = bridge::bridge_script(host_info_json(make_host_info(*origin, "1.0.0")));
  EXPECT_EQ(fake.host.window("main")->fake_webview()->options().document_start_scripts,
            std::vector<std::string>{bridge});
}

TEST(MainWindowCreation, AWebBaseThatDoesNotParseFailsTheSetupWithTheConfigurationMessage) {
  FakeApplication fake{{}, testing_support::web_origin_for("https://")};
  ASSERT_TRUE(fake.app.build());
  auto started = fake.host.start(fake.app.setup_hook());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message.rfind("CORVAN_WEB_BASE must be an absolute URL: ", 0), 0u)
      << started.error().message;
  EXPECT_TRUE(fake.host.all_windows().empty());
}

}  // namespace
}  // namespace corvan::app
