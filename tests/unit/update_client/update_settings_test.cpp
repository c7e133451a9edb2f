#include "update_client/update_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace corvan::update_client {
namespace {

using nlohmann::json;

TEST(UpdateSettings, ReadsTheSettingsOfThisBuild) {
  const auto settings = load_update_settings(json::parse(R"({
    "endpoints": ["https://corvan.example/downloads/windows/latest.json"],
    "pubkey": "a2V5",
    "windows": {"installMode": "passive"}
  })"));
  ASSERT_TRUE(settings) << settings.error().message;
  EXPECT_EQ(settings->endpoints,
            std::vector<std::string>{"https://corvan.example/downloads/windows/latest.json"});
  EXPECT_EQ(settings->pubkey, "a2V5");
  EXPECT_EQ(settings->install_mode, "passive");
  EXPECT_TRUE(settings->installer_args.empty());
  EXPECT_TRUE(settings->headers.empty());
  EXPECT_FALSE(settings->require_signed_version);
  EXPECT_FALSE(settings->allow_downgrades);
}

TEST(UpdateSettings, ReadsEveryOptionalSetting) {
  const auto settings = read_update_settings(json::parse(R"({
    "endpoints": ["https://a.example/x.json", "https://b.example/{{target}}.json"],
    "pubkey": "a2V5",
    "headers": {"X-Channel": "beta"},
    "windows": {"installMode": "basicUi", "installerArgs": ["/D=C:\\x"]},
    "requireSignedVersion": true,
    "allowDowngrades": true,
    "somethingElse": 1
  })"));
  ASSERT_TRUE(settings) << settings.error().message;
  EXPECT_EQ(settings->endpoints.size(), 2u);
  ASSERT_EQ(settings->headers.size(), 1u);
  EXPECT_EQ(settings->headers[0].name, "X-Channel");
  EXPECT_EQ(settings->install_mode, "basicUi");
  EXPECT_EQ(settings->installer_args, std::vector<std::string>{"/D=C:\\x"});
  EXPECT_TRUE(settings->require_signed_version);
  EXPECT_TRUE(settings->allow_downgrades);
}

TEST(UpdateSettings, Faults) {
  const struct {
    const char* settings;
    std::string_view expected;
  } cases[] = {
      {R"({"endpoints":["http://corvan.example/latest.json"],"pubkey":"k"})", kInsecureEndpoint},
      {R"({"endpoints":["https://a.example/x","HTTPS://b.example/x","ftp://c.example/x"],"pubkey":"k"})",
       kInsecureEndpoint},
      {R"({"endpoints":["wss://corvan.example/latest.json"],"pubkey":"k"})", kInsecureEndpoint},
      {R"({"endpoints":["file:///C:/latest.json"],"pubkey":"k"})", kInsecureEndpoint},
      {R"({"endpoints":["https://a.example/x"]})", "missing updater setting `pubkey`"},
      {R"({"endpoints":["https://a.example/x"],"pubkey":7})",
       "invalid type for updater setting `pubkey`: expected a string"},
      {R"({"endpoints":"https://a.example/x","pubkey":"k"})",
       "invalid type for updater setting `endpoints`: expected an array of strings"},
      {R"({"endpoints":[1],"pubkey":"k"})",
       "invalid type for updater setting `endpoints`: expected an array of strings"},
      {R"({"pubkey":"k","windows":{"installMode":"silent"}})",
       "unknown variant `silent` for updater setting `installMode`, expected one of `basicUi`, `quiet`, "
       "`passive`"},
      {R"({"pubkey":"k","windows":[]})", "invalid type for updater setting `windows`: expected an object"},
      {R"({"pubkey":"k","requireSignedVersion":"yes"})",
       "invalid type for updater setting `requireSignedVersion`: expected a boolean"},
      {R"({"pubkey":"k","allowDowngrades":1})",
       "invalid type for updater setting `allowDowngrades`: expected a boolean"},
      {R"({"pubkey":"k","headers":{"A":1}})",
       "invalid type for updater setting `headers`: expected an object of strings"},
      {R"(["https://a.example/x"])", "invalid type for the updater settings: expected an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const auto settings = load_update_settings(json::parse(c.settings));
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().message, c.expected);
  }
}

TEST(UpdateSettings, UppercaseHttpsSchemeIsHttps) {
  // URL parsing lower-cases the scheme, so "HTTPS:" is the secure scheme.
  EXPECT_TRUE(load_update_settings(json::parse(R"({"endpoints":["HTTPS://b.example/x"],"pubkey":"k"})")));
}

TEST(UpdateSettings, EndpointThatIsNoUrlFailsStartUp) {
  const auto settings =
      load_update_settings(json::parse(R"({"endpoints":["corvan.example/latest.json"],"pubkey":"k"})"));
  ASSERT_FALSE(settings);
  EXPECT_TRUE(
      settings.error().message.starts_with("invalid updater endpoint `corvan.example/latest.json`: "));
}

TEST(UpdateSettings, RunningExecutableIsFound) {
  const auto path = running_executable_path();
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_TRUE(path->is_absolute());
  EXPECT_TRUE(std::filesystem::exists(*path));
  EXPECT_TRUE(path->has_parent_path());
}

}  // namespace
}  // namespace corvan::update_client
