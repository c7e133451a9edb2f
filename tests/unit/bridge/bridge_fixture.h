// A main window with its webview on the fake host, the bridge state, URL rules for
// https://corvan.example and host_message registered as the shell registers it. The page starts on an
// application page; tests play the page and read back what the shell asked of the host.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/host_message.h"
#include "bridge/shell.h"
#include "bridge/update_requests.h"
#include "config/url_rules.h"
#include "config/web_origin.h"
#include "platform/fake/fake_host.h"
#include "support/json.h"

namespace corvan::bridge::testing {

inline constexpr std::string_view kOrigin = "https://corvan.example";
inline constexpr std::string_view kAppPage = "https://corvan.example/home";
// The main webview refuses this origin's pages (as the shell refuses every foreign one).
inline constexpr std::string_view kRefusedOrigin = "https://signin.example";

// Records the page's update requests in call order, with the page-ready flag and whether a sign-in
// callback was still held, as seen at each call.
class RecordingUpdates final : public UpdateRequests {
 public:
  explicit RecordingUpdates(const Shell* shell = nullptr) : shell_(shell) {}
  void check_for_updates(bool user_initiated) override {
    record(user_initiated ? "check_for_updates(true)" : "check_for_updates(false)");
  }
  void install_app_update() override { record("install_app_update"); }
  void resend_update_status() override { record("resend_update_status"); }

  std::vector<std::string> calls;
  std::vector<bool> page_ready_at_call;
  std::vector<bool> callback_held_at_call;

 private:
  void record(std::string call) {
    calls.push_back(std::move(call));
    if (shell_ == nullptr) return;
    page_ready_at_call.push_back(shell_->page_ready());
    callback_held_at_call.push_back(shell_->pending_auth_callback().has_value());
  }
  const Shell* shell_;
};

inline config::WebOrigin test_web_origin() {
  auto origin = config::WebOrigin::create(kOrigin, kOrigin);
  EXPECT_TRUE(origin.has_value());
  return std::move(origin).value();
}

// JSON as the host hands it over: read from text with the host's nesting limit.
inline nlohmann::json json_from(std::string_view text) {
  auto parsed = parse_json(text, JsonReadOptions{.reject_duplicate_members = true, .max_depth = 64});
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : nlohmann::json();
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.set_access_check([](const host::CommandCall&) -> Result<void> { return {}; });
    host.register_command(std::string(host_message_command), host_message_handler({shell, updates, rules}));
    main = create_window_with_webview("main");
    ASSERT_NE(main, nullptr);
    webview = main->fake_webview();
    ASSERT_TRUE(webview->navigate(kAppPage));
  }

  host::fake::FakeWindow* create_window_with_webview(const std::string& label) {
    auto window = host.create_window(host::WindowOptions{.label = label});
    if (!window) return nullptr;
    auto* fake = host.window(label);
    host::WebviewOptions options{};
    options.on_page_load = shell.page_load_handler();
    // A sign-in provider's pages are refused, as every foreign origin is in the shell.
    options.allows_navigation = [](std::string_view url) { return !url.starts_with(kRefusedOrigin); };
    if (!fake->create_webview(std::move(options))) return nullptr;
    return fake;
  }

  // The page sends a message through the host's command entry point.
  Result<nlohmann::json> send(std::string_view kind,
                              const nlohmann::json& payload = nlohmann::json::object()) {
    return webview->invoke(host_message_command, {{"kind", kind}, {"payload", payload}});
  }

  // Runs what was posted to the main loop, then returns every script the page was given.
  const std::vector<std::string>& page_scripts() {
    host.run_until_idle();
    return webview->evaluated_scripts();
  }

  host::fake::FakeHost host;
  config::UrlRules rules{test_web_origin(), host.local_content_origin(), host.system_opener()};
  Shell shell{host};
  RecordingUpdates updates{&shell};
  host::fake::FakeWindow* main = nullptr;
  host::fake::FakeWebview* webview = nullptr;
};

inline std::string valid_value(char fill = 'a', std::size_t length = 16) {
  return std::string(length, fill);
}

inline std::string callback_link(std::string_view code, std::string_view state) {
  return "corvan://auth/callback?code=" + std::string(code) + "&state=" + std::string(state);
}

inline url::Url parse_url(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : url::Url{};
}

}  // namespace corvan::bridge::testing
