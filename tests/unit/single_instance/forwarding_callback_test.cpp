#include "single_instance/forwarding_callback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_host.h"

namespace corvan::single_instance {
namespace {

using host::fake::FakeHost;
using host::fake::WindowOperation;

TEST(ForwardingCallback, HandsArgumentsToTheDeepLinkStepThenBringsTheWindowForward) {
  FakeHost host;
  auto window = host.create_window({.label = "main"});
  ASSERT_TRUE(window.has_value());
  auto& main = *host.window("main");
  main.state().minimized = true;
  main.clear_calls();

  std::vector<std::string> seen;
  std::size_t window_calls_when_stepped = 99;
  const auto callback = make_forwarding_callback(host, [&](std::span<const std::string> args) {
    seen.assign(args.begin(), args.end());
    window_calls_when_stepped = main.calls().size();
  });
  const std::vector<std::string> args = {"corvan", "corvan://auth/callback"};
  callback(args, "/ignored");

  EXPECT_EQ(seen, args);
  EXPECT_EQ(window_calls_when_stepped, 0u) << "the deep-link step runs before the window comes forward";
  EXPECT_EQ(main.calls(), (std::vector<WindowOperation>{WindowOperation::unminimize, WindowOperation::show,
                                                        WindowOperation::set_focus}));
}

TEST(ForwardingCallback, WithoutDeepLinkFacilityOnlyTheWindowComesForward) {
  FakeHost host;
  ASSERT_TRUE(host.create_window({.label = "main"}).has_value());
  auto& main = *host.window("main");
  main.clear_calls();
  make_forwarding_callback(host, nullptr)(std::vector<std::string>{"corvan"}, "");
  EXPECT_EQ(main.calls(), (std::vector<WindowOperation>{WindowOperation::unminimize, WindowOperation::show,
                                                        WindowOperation::set_focus}));
}

TEST(ForwardingCallback, WithoutMainWindowNothingHappens) {
  FakeHost host;
  ASSERT_TRUE(host.create_window({.label = "other"}).has_value());
  auto& other = *host.window("other");
  other.clear_calls();
  int steps = 0;
  make_forwarding_callback(host, [&](std::span<const std::string>) { ++steps; })(
      std::vector<std::string>{"corvan"}, "");
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(other.calls().empty());
}

}  // namespace
}  // namespace corvan::single_instance
