// The fake host as the shell sets it up for page integration: host_message registered (every command
// call allowed), URL rules for https://corvan.example and a "main" window whose webview shows
// https://corvan.example/home. Update requests from the page are ignored.
//
// Set-up stops at the first step that fails; `ready` says whether every step succeeded, and each user
// decides whether that matters (a fuzz target aborts, a benchmark does not check).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "bridge/host_message.h"
#include "bridge/shell.h"
#include "bridge/update_requests.h"
#include "config/url_rules.h"
#include "config/web_origin.h"
#include "platform/fake/fake_host.h"

namespace corvan::bridge::testing {

class IgnoredUpdates final : public UpdateRequests {
 public:
  void check_for_updates(bool) override {}
  void install_app_update() override {}
  void resend_update_status() override {}
};

struct HostMessageWorld {
  static constexpr std::string_view kPage = "https://corvan.example/home";

  HostMessageWorld() { ready = set_up(); }

  static config::WebOrigin origin() {
    return config::WebOrigin::create("https://corvan.example", "https://corvan.example").value();
  }

  host::fake::FakeHost host;
  config::UrlRules rules{origin(), host.local_content_origin(), host.system_opener()};
  Shell shell{host};
  IgnoredUpdates updates;
  host::fake::FakeWindow* main = nullptr;
  host::fake::FakeWebview* webview = nullptr;
  bool ready = false;

 private:
  bool set_up() {
    host.set_access_check([](const host::CommandCall&) -> Result<void> { return {}; });
    host.register_command(std::string(host_message_command), host_message_handler({shell, updates, rules}));
    if (!host.create_window(host::WindowOptions{.label = "main"})) return false;
    main = host.window("main");
    host::WebviewOptions options{};
    options.on_page_load = shell.page_load_handler();
    if (!main->create_webview(std::move(options))) return false;
    webview = main->fake_webview();
    return webview->navigate(kPage);
  }
};

}  // namespace corvan::bridge::testing
