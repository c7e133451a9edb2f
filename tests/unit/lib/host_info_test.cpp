// The host info record: its values from the web origin and the version, and its exact JSON text.
#include "lib/host_info.h"

#include <gtest/gtest.h>

#include <string>

#include "config/web_origin.h"

namespace corvan::app {
namespace {

struct HostInfoCase {
  std::string web_base;
  std::string version;
  std::string json;
};

class HostInfoRecord : public testing::TestWithParam<HostInfoCase> {};

TEST_P(HostInfoRecord, IsWrittenCanonicallyFromWebBaseAndVersion) {
  auto origin = config::WebOrigin::create(GetParam().web_base, "https://corvan.example");
  ASSERT_TRUE(origin) << origin.error().message;
  EXPECT_EQ(host_info_json(make_host_info(*origin, GetParam().version)), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostInfoRecord,
    testing::Values(
        HostInfoCase{
            "https://corvan.example", "1.0.0",
            R"({"appBuild":10000,"appVersion":"1.0.0","bridgeVersion":1,"origin":"https://corvan.example",)"
            R"("start":"https://corvan.example/home"})"},
        // A path, query and fragment of the web base play no part; a non-default port stays.
        HostInfoCase{
            "http://127.0.0.1:8765/app/index.html?x=1#top", "2.3.14",
            R"({"appBuild":20314,"appVersion":"2.3.14","bridgeVersion":1,"origin":"http://127.0.0.1:8765",)"
            R"("start":"http://127.0.0.1:8765/home"})"},
        // A default port is dropped; host names are lower-cased.
        HostInfoCase{"HTTPS://App.Corvan.Example:443/", "1.2.0-beta.4",
                     R"({"appBuild":10200,"appVersion":"1.2.0-beta.4","bridgeVersion":1,)"
                     R"("origin":"https://app.corvan.example","start":"https://app.corvan.example/home"})"}));

TEST(HostInfoRecord, TakesItsFieldsFromTheWebOrigin) {
  auto origin = config::WebOrigin::create("https://corvan.example/somewhere", "https://corvan.example");
  ASSERT_TRUE(origin);
  const HostInfo info = make_host_info(*origin, "1.0.0");
  EXPECT_EQ(info.app_build, 10000u);
  EXPECT_EQ(info.app_version, "1.0.0");
  EXPECT_EQ(info.bridge_version, 1u);
  EXPECT_EQ(info.origin, origin->web_base_origin());
  EXPECT_EQ(info.start, origin->start_url());
}

// Whatever the texts hold, the record stays one JSON value that is also a valid script expression.
TEST(HostInfoRecord, EscapesQuotesBackslashesAndControlsAndKeepsUnicode) {
  const HostInfo info{.app_build = 7,
                      .app_version = "1.0.0-\xCE\xB2",
                      .bridge_version = 1,
                      .origin = "https://a\"b\\c",
                      .start = "x\n</script>"};
  EXPECT_EQ(host_info_json(info),
            "{\"appBuild\":7,\"appVersion\":\"1.0.0-\xCE\xB2\",\"bridgeVersion\":1,\"origin\":\"https://"
            "a\\\"b\\\\c\","
            "\"start\":\"x\\n</script>\"}");
}

}  // namespace
}  // namespace corvan::app
