// The access check the host runs before every page command: the compiled-in access table, with pages
// of the host's local content origin counted as local.
#include "lib/access_check.h"

#include <gtest/gtest.h>

#include <string>

#include "app_fixture.h"
#include "url/url.h"

namespace corvan::app {
namespace {

using testing_support::compiled_manifest;
using testing_support::default_origin;

// The default origin with "www." before its host, and on another port.
std::string www_origin() {
  auto url = url::parse(default_origin());
  return std::string(url->scheme()) + "://www." + std::string(url->hostname());
}
std::string origin_on_port(std::string_view port) {
  auto url = url::parse(default_origin());
  return std::string(url->scheme()) + "://" + std::string(url->hostname()) + ":" + std::string(port);
}
std::string other_scheme_origin() {
  auto url = url::parse(default_origin());
  return std::string(url->scheme() == "https" ? "http" : "https") + "://" + std::string(url->host());
}

const host::LocalContentOrigin kLocalContent{.scheme = "corvan-app", .host = ""};

struct AccessCase {
  std::string name;
  std::string command;
  std::string window;
  std::string page_url;
  bool allowed;
};

void PrintTo(const AccessCase& c, std::ostream* out) {
  *out << c.name;
}

class CommandAccess : public testing::TestWithParam<AccessCase> {};

TEST_P(CommandAccess, FollowsTheAccessTable) {
  const AccessCase& c = GetParam();
  const host::CommandCall call{.command = c.command,
                               .args = nullptr,
                               .window_label = c.window,
                               .webview_label = c.window,
                               .page_url = c.page_url};
  const Result<void> decision = check_command_access(compiled_manifest().access, kLocalContent, call);
  if (c.allowed) {
    EXPECT_TRUE(decision) << decision.error().message;
  } else {
    ASSERT_FALSE(decision);
    EXPECT_EQ(decision.error().message, "Command " + c.command + " not allowed by ACL");
  }
  // The host's check is the same decision.
  const host::AccessCheck check = command_access_check(compiled_manifest().access, kLocalContent);
  EXPECT_EQ(check(call).has_value(), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandAccess,
    testing::ValuesIn(std::vector<AccessCase>{
        {"launcher page", "host_message", "main", "corvan-app://localhost/index.html", true},
        {"launcher root", "host_message", "main", "corvan-app://localhost/", true},
        {"app page", "host_message", "main", default_origin() + "/home", true},
        {"app page with query and fragment", "host_message", "main", default_origin() + "/a/b?x=1#f", true},
        {"www app page", "host_message", "main", www_origin() + "/home", true},
        {"app page in another window", "host_message", "settings", default_origin() + "/home", false},
        {"launcher in another window", "host_message", "other", "corvan-app://localhost/index.html", false},
        {"other port", "host_message", "main", origin_on_port("8443") + "/home", false},
        {"other scheme", "host_message", "main", other_scheme_origin() + "/home", false},
        {"foreign page", "host_message", "main", "https://accounts.example.org/signin", false},
        {"other sub-host", "host_message", "main", "https://api.corvan-other.example/", false},
        {"unparsable page URL", "host_message", "main", "not a url", false},
        {"no page URL", "host_message", "main", "", false},
        {"link opener command from an app page", "plugin:opener|open_url", "main", default_origin() + "/home",
         false},
        {"link opener command from the launcher", "plugin:opener|open_url", "main",
         "corvan-app://localhost/index.html", false},
        {"window command", "plugin:window|close", "main", "corvan-app://localhost/index.html", false},
        {"unknown command", "no_such_command", "main", default_origin() + "/home", false},
    }),
    [](const testing::TestParamInfo<AccessCase>& case_info) {
      std::string name;
      for (const char c : case_info.param.name)
        name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
      return name;
    });

}  // namespace
}  // namespace corvan::app
