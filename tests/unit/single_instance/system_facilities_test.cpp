// The single-instance, deep-link and window-state facilities inside the assembled application, on the
// fake host: what reaches the page and the window, and when.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../lib/app_fixture.h"
#include "deep_link/scheme_registration.h"
#include "lib/deep_link_facility.h"
#include "lib/single_instance_facility.h"
#include "lib/window_state_facility.h"
#include "platform/system/executable_path.h"
#include "single_instance/posix/instance_lock.h"
#include "temp_dir.h"
#include "window_state/placement_file.h"

namespace corvan::app {
namespace {

using namespace std::chrono_literals;
using host::fake::FakeHost;
using host::fake::WindowOperation;
using testing::TempDir;
using testing_support::FakeApplication;

const std::string cold_link = "corvan://auth/callback?code=cold-start-code-0001&state=state-value-0123456789";
const std::string forwarded_link =
    "corvan://auth/callback?code=forwarded-code-00001&state=state-value-0123456789";

std::size_t auth_events(host::fake::FakeWindow& window) {
  const auto& scripts = window.fake_webview()->evaluated_scripts();
  return static_cast<std::size_t>(std::ranges::count_if(scripts, [](const std::string& script) {
    return script.find("corvanhost:auth-callback") != std::string::npos;
  }));
}

class SystemFacilities : public ::testing::Test {
 protected:
  single_instance::SingleInstanceOptions instance_options() const {
    return {.identifier = testing_support::compiled_manifest().identifier, .directory = dir_ / "runtime"};
  }

  // The three facilities in their order (the link opener, which comes between deep links and window
  // state in the program, plays no part here).
  FacilityRegistry facilities(std::shared_ptr<single_instance::SingleInstance> claim) {
    FacilityRegistry registry;
    auto deep_links = std::make_unique<DeepLinkFacility>();
    EXPECT_TRUE(registry.add(std::make_unique<SingleInstanceFacility>(deep_links.get(), std::move(claim))));
    EXPECT_TRUE(registry.add(std::move(deep_links)));
    EXPECT_TRUE(registry.add(std::make_unique<WindowStateFacility>()));
    return registry;
  }

  std::shared_ptr<single_instance::SingleInstance> claim(std::vector<std::string> args) {
    return std::make_shared<single_instance::SingleInstance>(
        single_instance::SingleInstance::start_up(instance_options(), "/w", args));
  }

  std::unique_ptr<FakeApplication> application(std::vector<std::string> args) {
    std::vector<std::string> with_program{"corvan"};
    with_program.insert(with_program.end(), args.begin(), args.end());
    auto fake = std::make_unique<FakeApplication>(
        facilities(claim(with_program)), testing_support::web_origin_for(testing_support::default_origin()),
        std::move(args));
    fake->host.set_folders(dir_ / "data", dir_ / "cache", dir_ / "config");
    fake->host.set_monitors(
        {{.name = "screen", .position = {0, 0}, .size = {1920, 1080}, .scale_factor = 1.0}});
    return fake;
  }

  // The page of the web application says "ready".
  void page_ready(FakeApplication& fake) {
    host::fake::FakeWindow& main = *fake.host.window("main");
    ASSERT_TRUE(main.fake_webview()->navigate(testing_support::default_origin() + "/home"));
    ASSERT_TRUE(main.fake_webview()->invoke("host_message",
                                            {{"kind", "ready"}, {"payload", nlohmann::json::object()}}));
    // Page events reach the page through the main loop.
    fake.host.run_until_idle();
  }

  void SetUp() override { std::filesystem::create_directory(dir_ / "runtime"); }

  TempDir dir_;
};

TEST_F(SystemFacilities, ColdStartLinkIsDeliveredOnceAfterTheMainWindowExists) {
  auto fake = application({cold_link});
  ASSERT_EQ(fake->app.build(), StartDecision::proceed);
  EXPECT_FALSE(fake->app.shell().pending_auth_callback().has_value()) << "delivered before the setup hook";

  ASSERT_TRUE(fake->host.start(fake->app.setup_hook()));
  auto* main = fake->host.window("main");
  ASSERT_NE(main, nullptr);
  const auto held = fake->app.shell().pending_auth_callback();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->code, "cold-start-code-0001");

  page_ready(*fake);
  EXPECT_EQ(auth_events(*main), 1u);
  page_ready(*fake);
  fake->host.run_until_idle();
  EXPECT_EQ(auth_events(*main), 1u) << "the link of this start was delivered twice";
}

TEST_F(SystemFacilities, SetupRegistersTheSchemeForThisExecutable) {
  auto fake = application({});
  ASSERT_EQ(fake->app.build(), StartDecision::proceed);
  ASSERT_TRUE(fake->host.start(fake->app.setup_hook()));
  const std::string identifier = testing_support::compiled_manifest().identifier;
  const std::string entry = dir_.read(std::filesystem::path("data/applications") / (identifier + ".desktop"));
  EXPECT_NE(entry.find("Exec=\"" + system::executable_path()->string() + "\" %u\n"), std::string::npos)
      << entry;
  EXPECT_EQ(dir_.read("config/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/corvan=" + identifier + ".desktop\n");
}

TEST_F(SystemFacilities, ForwardedStartReachesTheShellAndBringsTheWindowForward) {
  auto fake = application({});
  ASSERT_EQ(fake->app.build(), StartDecision::proceed);
  ASSERT_TRUE(fake->host.start(fake->app.setup_hook()));
  auto* main = fake->host.window("main");
  page_ready(*fake);
  main->state().minimized = true;
  main->clear_calls();

  auto second = std::async(std::launch::async, [this] {
    return single_instance::SingleInstance::start_up(instance_options(), "/elsewhere",
                                                     std::vector<std::string>{"corvan", forwarded_link})
        .role();
  });
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (second.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < give_up) {
    fake->host.wait_and_run_posted(20ms);
  }
  ASSERT_EQ(second.get(), single_instance::StartRole::forwarded);
  // The second start ends once the callback has run; the page event it raised goes through the loop.
  fake->host.run_until_idle();
  EXPECT_EQ(auth_events(*main), 1u);
  EXPECT_FALSE(main->state().minimized);
  const auto& calls = main->calls();
  EXPECT_NE(std::ranges::find(calls, WindowOperation::set_focus), calls.end());
}

TEST_F(SystemFacilities, ExitSavesThePlacementAndReleasesTheInstance) {
  auto fake = application({});
  ASSERT_EQ(fake->app.build(), StartDecision::proceed);
  ASSERT_TRUE(fake->host.start(fake->app.setup_hook()));
  auto* main = fake->host.window("main");
  main->move_to({150, 120});
  main->resize_to({1100, 700});
  main->user_close();
  ASSERT_TRUE(fake->host.exited());

  const std::string identifier = testing_support::compiled_manifest().identifier;
  const auto saved = window_state::read_placement_file(
      dir_.read(std::filesystem::path("config") / identifier / ".window-state.json"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->at("main").x, 150);
  EXPECT_EQ(saved->at("main").width, 1100u);

  const auto next =
      single_instance::SingleInstance::start_up(instance_options(), "/w", std::vector<std::string>{"c"});
  EXPECT_EQ(next.role(), single_instance::StartRole::first) << "the instance lock was not released";
}

// Stands in the window-state slot and notes, at the exit, whether the instance lock was still held.
class LockProbeFacility final : public Facility {
 public:
  explicit LockProbeFacility(std::filesystem::path lock_file) : lock_file_(std::move(lock_file)) {}
  FacilitySlot slot() const override { return FacilitySlot::window_state; }
  void exit(Application&) override {
    auto lock = single_instance::InstanceLock::try_acquire(lock_file_);
    lock_held_at_exit = lock.has_value() && !lock->has_value();
  }
  std::optional<bool> lock_held_at_exit;

 private:
  std::filesystem::path lock_file_;
};

TEST_F(SystemFacilities, TheInstanceIsReleasedOnlyAfterTheWindowStateFacilityHasSaved) {
  FacilityRegistry registry;
  auto deep_links = std::make_unique<DeepLinkFacility>();
  ASSERT_TRUE(registry.add(std::make_unique<SingleInstanceFacility>(deep_links.get(), claim({"corvan"}))));
  ASSERT_TRUE(registry.add(std::move(deep_links)));
  auto probe = std::make_unique<LockProbeFacility>(
      dir_ / "runtime" / (testing_support::compiled_manifest().identifier + "-sim"));
  LockProbeFacility* const seen = probe.get();
  ASSERT_TRUE(registry.add(std::move(probe)));
  FakeApplication fake(std::move(registry));
  fake.host.set_folders(dir_ / "data", dir_ / "cache", dir_ / "config");
  ASSERT_EQ(fake.app.build(), StartDecision::proceed);
  ASSERT_TRUE(fake.host.start(fake.app.setup_hook()));
  fake.host.window("main")->user_close();
  ASSERT_TRUE(fake.host.exited());
  EXPECT_EQ(seen->lock_held_at_exit, std::optional<bool>(true));
}

TEST_F(SystemFacilities, SecondStartEndsBeforeAnyOtherFacilityOrWindow) {
  // The running instance, on a loop of its own.
  FakeHost running_host;
  auto running =
      single_instance::SingleInstance::start_up(instance_options(), "/w", std::vector<std::string>{"c"});
  ASSERT_EQ(running.role(), single_instance::StartRole::first);
  std::vector<std::string> received;
  running.start_forwarding(running_host, [&](std::span<const std::string> args, std::string_view) {
    received.assign(args.begin(), args.end());
  });
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop.load()) running_host.wait_and_run_posted(20ms);
  });

  auto fake = application({forwarded_link});
  const auto decision = fake->app.build();
  stop = true;
  loop.join();
  ASSERT_TRUE(decision.has_value());
  EXPECT_EQ(*decision, StartDecision::end_process);
  EXPECT_EQ(received, (std::vector<std::string>{"corvan", forwarded_link}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data")) << "a later facility did work";
  EXPECT_TRUE(fake->host.all_windows().empty());
}

}  // namespace
}  // namespace corvan::app
