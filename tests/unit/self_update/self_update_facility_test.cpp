// The self-update facility inside the assembled application, on the fake host: it reads the manifest's
// "updater" settings while the application is built, and an endpoint that is not https stops the start.
#include "lib/self_update_facility.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../lib/app_fixture.h"
#include "lib/startup.h"
#include "update_client/update_settings.h"

namespace corvan::app {
namespace {

using testing_support::compiled_manifest;
using testing_support::default_origin;

// The compiled-in manifest with the update endpoint replaced.
manifest::ApplicationManifest manifest_with_endpoint(std::string_view endpoint) {
  manifest::ApplicationManifest manifest = compiled_manifest();
  const std::string pubkey = manifest.plugins.at("updater").at("pubkey");
  manifest.plugins = manifest::plugin_settings_for(default_origin(), pubkey, endpoint);
  return manifest;
}

FacilityRegistry self_update_only() {
  FacilityRegistry registry;
  EXPECT_TRUE(registry.add(std::make_unique<SelfUpdateFacility>()));
  return registry;
}

Result<StartDecision> build_with(manifest::ApplicationManifest manifest) {
  host::fake::FakeHost host;
  Application app(host, std::move(manifest), {}, self_update_only(),
                  testing_support::web_origin_for(default_origin()),
                  testing_support::kept_updater(std::make_shared<testing_support::KeptRuntime>()));
  return app.build();
}

TEST(SelfUpdateFacility, TakesTheFifthRegistrationPoint) {
  EXPECT_EQ(SelfUpdateFacility().slot(), FacilitySlot::self_update);
}

TEST(SelfUpdateFacility, AnHttpsEndpointLetsTheApplicationStart) {
  const auto decision =
      build_with(manifest_with_endpoint("https://127.0.0.1:8766/downloads/windows/latest.json"));
  ASSERT_TRUE(decision) << decision.error().message;
  EXPECT_EQ(*decision, StartDecision::proceed);
}

class InsecureEndpoint : public testing::TestWithParam<std::string> {};

TEST_P(InsecureEndpoint, StopsTheBuildWithTheFacilitysError) {
  const auto decision = build_with(manifest_with_endpoint(GetParam()));
  ASSERT_FALSE(decision);
  EXPECT_EQ(decision.error().message,
            "the self-update facility: " + std::string(update_client::kInsecureEndpoint));
}

INSTANTIATE_TEST_SUITE_P(Schemes, InsecureEndpoint,
                         testing::Values("http://127.0.0.1:8766/downloads/windows/latest.json",
                                         "HTTP://corvan.example/latest.json",
                                         "ftp://corvan.example/latest.json", "file:///tmp/latest.json"));

TEST(SelfUpdateFacility, AWrongSettingsMemberStopsTheBuild) {
  manifest::ApplicationManifest manifest = compiled_manifest();
  manifest.plugins["updater"]["endpoints"] = "https://corvan.example/downloads/windows/latest.json";
  const auto decision = build_with(std::move(manifest));
  ASSERT_FALSE(decision);
  EXPECT_TRUE(decision.error().message.starts_with("the self-update facility: ")) << decision.error().message;
}

// The whole start: the program's fatal stop, with nothing of the event loop run.
TEST(SelfUpdateFacility, AnInsecureEndpointEndsTheProgramBeforeTheEventLoop) {
  host::fake::FakeHost* host = nullptr;
  StartupServices services{
      .build_manifest = [] { return manifest_with_endpoint("http://127.0.0.1:8766/latest.json"); },
      .create_host = [&host]() -> Result<std::unique_ptr<host::Host>> {
        auto created = std::make_unique<host::fake::FakeHost>();
        host = created.get();
        return created;
      },
      .web_origin = testing_support::web_origin_for(default_origin()),
      .updater_services = testing_support::kept_updater(std::make_shared<testing_support::KeptRuntime>()),
      .manifest_stack_size = manifest_thread_stack_size,
      .register_facilities =
          [](FacilityRegistry& registry) { return registry.add(std::make_unique<SelfUpdateFacility>()); },
  };
  std::ostringstream errors;
  RunningApplication running;
  EXPECT_EQ(run_corvan({}, services, errors, running), exit_fatal);
  EXPECT_EQ(errors.str(), std::string(running_failed_message) + ": the self-update facility: " +
                              std::string(update_client::kInsecureEndpoint) + "\n");
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->all_windows().empty());
}

}  // namespace
}  // namespace corvan::app
