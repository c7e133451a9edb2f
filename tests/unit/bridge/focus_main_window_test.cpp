#include "single_instance/focus_main_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fake/fake_host.h"

namespace corvan::single_instance {
namespace {

using host::fake::WindowOperation;

const std::vector<WindowOperation> kForward = {WindowOperation::unminimize, WindowOperation::show,
                                               WindowOperation::set_focus};

TEST(FocusMainWindow, RestoresShowsAndFocusesTheMainWindow) {
  host::fake::FakeHost host;
  ASSERT_TRUE(host.create_window(host::WindowOptions{.label = "main"}));
  auto* main = host.window("main");
  main->state().minimized = true;
  main->state().visible = false;
  focus_main_window(host);
  EXPECT_EQ(main->calls(), kForward);
  EXPECT_FALSE(main->state().minimized);
  EXPECT_TRUE(main->state().visible);
  EXPECT_TRUE(main->state().focused);
}

TEST(FocusMainWindow, TriesEveryStepWhenEarlierOnesFail) {
  const std::vector<std::vector<WindowOperation>> failing = {
      {WindowOperation::unminimize},
      {WindowOperation::show},
      {WindowOperation::unminimize, WindowOperation::show},
      {WindowOperation::unminimize, WindowOperation::show, WindowOperation::set_focus}};
  for (const auto& operations : failing) {
    host::fake::FakeHost host;
    ASSERT_TRUE(host.create_window(host::WindowOptions{.label = "main"}));
    auto* main = host.window("main");
    main->state().focused = false;
    for (const auto operation : operations) main->fail(operation, "refused");
    focus_main_window(host);
    EXPECT_EQ(main->calls(), kForward);
    const bool focus_failed = operations.size() == 3;
    EXPECT_EQ(main->state().focused, !focus_failed);
  }
}

TEST(FocusMainWindow, DoesNothingWithoutAMainWindow) {
  host::fake::FakeHost host;
  ASSERT_TRUE(host.create_window(host::WindowOptions{.label = "other"}));
  focus_main_window(host);
  EXPECT_TRUE(host.window("other")->calls().empty());
}

}  // namespace
}  // namespace corvan::single_instance
