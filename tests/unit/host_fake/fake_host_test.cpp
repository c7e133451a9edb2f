#include "platform/fake/fake_host.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvan::host::fake {
namespace {

using namespace std::chrono_literals;

TEST(FakeHost, StartRunsTheSetupHookOnceAndKeepsTheLoopRunning) {
  FakeHost host;
  int setups = 0;
  ASSERT_TRUE(host.start([&](Host&) -> Result<void> {
    ++setups;
    return {};
  }));
  EXPECT_EQ(setups, 1);
  EXPECT_TRUE(host.running());
  EXPECT_FALSE(host.exited());
  EXPECT_FALSE(host.start({}));  // a loop starts once
  EXPECT_EQ(setups, 1);
}

TEST(FakeHost, RunFailsInsteadOfWaitingForeverWhenIdle) {
  FakeHost host;
  host.set_idle_timeout(1ms);
  const auto result = host.run([](Host&) -> Result<void> { return {}; });
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("idle"), std::string::npos);
}

TEST(FakeHost, ClosingTheLastWindowDeliversTheExitEventOnce) {
  FakeHost host;
  ASSERT_TRUE(host.start({}));
  int exits = 0;
  host.add_exit_handler([&] { ++exits; });
  ASSERT_TRUE(host.create_window({.label = "main"}));
  ASSERT_TRUE(host.create_window({.label = "other"}));
  host.window("other")->user_close();
  EXPECT_EQ(exits, 0);
  host.window("main")->user_close();
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(host.exited());
  EXPECT_FALSE(host.running());
  host.quit();
  EXPECT_EQ(exits, 1);
}

TEST(FakeHost, WindowCreationFailsOnRequest) {
  FakeHost host;
  host.fail_create_window("no display");
  const auto window = host.create_window({.label = "main"});
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().message, "no display");
  host.fail_create_window(std::nullopt);
  EXPECT_TRUE(host.create_window({.label = "main"}));
}

TEST(FakeHost, ServesTheLocalContentOriginFromTheAssetProvider) {
  FakeHost host;
  EXPECT_FALSE(host.serve("/index.html"));
  host.set_asset_provider([](std::string_view path) -> std::optional<Asset> {
    if (path != "/index.html") return std::nullopt;
    return Asset{{'<', 'p', '>'}, "text/html", "default-src 'self'"};
  });
  const auto page = host.serve("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_EQ(page->content_security_policy, "default-src 'self'");
  EXPECT_FALSE(host.serve("/missing"));
}

struct LocalUrlCase {
  LocalContentOrigin origin;
  std::string path;
  std::string url;
};

class FakeHostLocalUrl : public testing::TestWithParam<LocalUrlCase> {};

TEST_P(FakeHostLocalUrl, JoinsTheOriginAndThePath) {
  FakeHost host;
  host.set_local_content_origin(GetParam().origin);
  EXPECT_EQ(host.local_content_url(GetParam().path), GetParam().url);
  EXPECT_EQ(host.local_content_origin().scheme, GetParam().origin.scheme);
  EXPECT_EQ(host.local_content_origin().host, GetParam().origin.host);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FakeHostLocalUrl,
    testing::Values(LocalUrlCase{{"corvan-app", ""}, "/index.html", "corvan-app://localhost/index.html"},
                    LocalUrlCase{{"corvan-app", ""}, "index.html", "corvan-app://localhost/index.html"},
                    LocalUrlCase{
                        {"", "corvan.localhost"}, "/index.html", "http://corvan.localhost/index.html"},
                    LocalUrlCase{{"", "corvan.localhost"}, "", "http://corvan.localhost/"}));

TEST(FakeHost, RecordsWhatTheSystemOpenerWasGiven) {
  FakeHost host;
  host.system_opener().open_url("https://example.com/");
  host.system_opener().open_url("mailto:a@example.com");
  EXPECT_EQ(host.opener().opened(),
            (std::vector<std::string>{"https://example.com/", "mailto:a@example.com"}));
}

TEST(FakeHost, MonitorsAreSettableAndMayFail) {
  FakeHost host;
  ASSERT_TRUE(host.monitors());
  EXPECT_EQ(host.monitors()->size(), 1u);
  host.set_monitors(
      {Monitor{"left", {-1920, 0}, {1920, 1080}, 1.0}, Monitor{"right", {0, 0}, {2560, 1440}, 2.0}});
  ASSERT_TRUE(host.monitors());
  EXPECT_EQ(host.monitors()->at(0).position, (PhysicalPosition{-1920, 0}));
  host.fail_monitors("display gone");
  EXPECT_FALSE(host.monitors());
}

TEST(FakeHost, CreateHostGivesTheFake) {
  auto host = create_host();
  ASSERT_TRUE(host);
  EXPECT_NE(dynamic_cast<FakeHost*>(host->get()), nullptr);
}

TEST(FakeHostThreads, TasksPostedFromOtherThreadsRunOnTheDrivingThread) {
  FakeHost host;
  ASSERT_TRUE(host.start({}));
  const auto driving_thread = std::this_thread::get_id();
  constexpr int posts = 200;
  int ran_on_driving_thread = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < posts; ++i) {
        host.post([&] {
          if (std::this_thread::get_id() == driving_thread) ++ran_on_driving_thread;
        });
      }
    });
  }
  int total = 0;
  while (total < 2 * posts) {
    const std::size_t ran = host.wait_and_run_posted(10s);
    if (ran == 0) break;
    total += static_cast<int>(ran);
  }
  for (auto& worker : workers) worker.join();
  total += static_cast<int>(host.run_until_idle());
  EXPECT_EQ(total, 2 * posts);
  EXPECT_EQ(ran_on_driving_thread, 2 * posts);
}

}  // namespace
}  // namespace corvan::host::fake
