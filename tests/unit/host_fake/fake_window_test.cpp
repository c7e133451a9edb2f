#include "platform/fake/fake_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/fake/fake_host.h"

namespace corvan::host::fake {
namespace {

class FakeWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.create_window({.label = "main",
                                     .title = "Corvan",
                                     .inner_size = {1280, 820},
                                     .min_inner_size = LogicalSize{400, 560},
                                     .background = {11, 12, 24, 255},
                                     .theme = Theme::dark}));
    window_ = host_.window("main");
  }

  FakeHost host_;
  FakeWindow* window_ = nullptr;
};

TEST_F(FakeWindowTest, StartsFromItsOptions) {
  EXPECT_EQ(window_->state().inner_size, (PhysicalSize{1280, 820}));
  EXPECT_EQ(window_->state().theme, Theme::dark);
  EXPECT_EQ(window_->state().background, (Rgba{11, 12, 24, 255}));
  EXPECT_TRUE(window_->state().visible);
  EXPECT_TRUE(window_->state().focused);
  EXPECT_TRUE(window_->calls().empty());
}

TEST_F(FakeWindowTest, AppearanceCallsChangeTheStateAndAreRecordedWithTheirValues) {
  ASSERT_TRUE(window_->set_theme(Theme::light));
  ASSERT_TRUE(window_->set_background_color({245, 234, 216, 255}));
  const Image badge{1, 1, {229, 72, 77, 255}};
  ASSERT_TRUE(window_->set_overlay_icon(badge));
  ASSERT_TRUE(window_->set_overlay_icon(std::nullopt));
  EXPECT_EQ(window_->state().theme, Theme::light);
  EXPECT_EQ(window_->state().background, (Rgba{245, 234, 216, 255}));
  EXPECT_FALSE(window_->state().overlay_icon);
  EXPECT_EQ(window_->theme_calls(), std::vector<Theme>{Theme::light});
  EXPECT_EQ(window_->overlay_icon_calls(), (std::vector<std::optional<Image>>{badge, std::nullopt}));
  EXPECT_EQ(window_->calls(), (std::vector<WindowOperation>{
                                  WindowOperation::set_theme, WindowOperation::set_background_color,
                                  WindowOperation::set_overlay_icon, WindowOperation::set_overlay_icon}));
}

TEST_F(FakeWindowTest, EachOperationFailsIndependently) {
  window_->state().minimized = true;
  window_->state().visible = false;
  window_->fail(WindowOperation::unminimize, "cannot restore");
  const auto unminimized = window_->unminimize();
  ASSERT_FALSE(unminimized);
  EXPECT_EQ(unminimized.error().message, "cannot restore");
  EXPECT_TRUE(window_->show());
  EXPECT_TRUE(window_->set_focus());
  EXPECT_TRUE(window_->state().minimized);
  EXPECT_TRUE(window_->state().visible);
  EXPECT_TRUE(window_->state().focused);
  EXPECT_EQ(window_->calls(),
            (std::vector<WindowOperation>{WindowOperation::unminimize, WindowOperation::show,
                                          WindowOperation::set_focus}));
  window_->succeed(WindowOperation::unminimize);
  EXPECT_TRUE(window_->unminimize());
  EXPECT_FALSE(window_->state().minimized);
}

TEST_F(FakeWindowTest, AFailedAppearanceCallLeavesTheStateAsItWas) {
  window_->fail(WindowOperation::set_background_color, "no");
  EXPECT_FALSE(window_->set_background_color({1, 2, 3, 255}));
  EXPECT_EQ(window_->state().background, (Rgba{11, 12, 24, 255}));
  EXPECT_EQ(window_->background_calls(), (std::vector<Rgba>{{1, 2, 3, 255}}));
}

// Each query fails on request and reports the state otherwise.
struct QueryCase {
  WindowOperation operation;
  std::function<bool(FakeWindow&)> succeeds;
};

class FakeWindowQueries : public testing::TestWithParam<QueryCase> {};

TEST_P(FakeWindowQueries, FailOnRequest) {
  FakeHost host;
  ASSERT_TRUE(host.create_window({.label = "main"}));
  FakeWindow& window = *host.window("main");
  EXPECT_TRUE(GetParam().succeeds(window));
  window.fail(GetParam().operation, "query failed");
  EXPECT_FALSE(GetParam().succeeds(window));
  EXPECT_TRUE(window.calls().empty());  // queries are not recorded
}

INSTANTIATE_TEST_SUITE_P(
    Table, FakeWindowQueries,
    testing::Values(
        QueryCase{WindowOperation::inner_size, [](FakeWindow& w) { return w.inner_size().has_value(); }},
        QueryCase{WindowOperation::outer_position,
                  [](FakeWindow& w) { return w.outer_position().has_value(); }},
        QueryCase{WindowOperation::scale_factor, [](FakeWindow& w) { return w.scale_factor().has_value(); }},
        QueryCase{WindowOperation::is_maximized, [](FakeWindow& w) { return w.is_maximized().has_value(); }},
        QueryCase{WindowOperation::is_minimized, [](FakeWindow& w) { return w.is_minimized().has_value(); }},
        QueryCase{WindowOperation::is_fullscreen,
                  [](FakeWindow& w) { return w.is_fullscreen().has_value(); }},
        QueryCase{WindowOperation::is_decorated, [](FakeWindow& w) { return w.is_decorated().has_value(); }},
        QueryCase{WindowOperation::is_visible, [](FakeWindow& w) { return w.is_visible().has_value(); }}));

TEST_F(FakeWindowTest, PlacementChangesAreReportedBackAndRecorded) {
  ASSERT_TRUE(window_->set_outer_position({-50, 30}));
  ASSERT_TRUE(window_->set_inner_size({1000, 700}));
  ASSERT_TRUE(window_->maximize());
  ASSERT_TRUE(window_->set_fullscreen(true));
  ASSERT_TRUE(window_->set_decorated(false));
  EXPECT_EQ(*window_->outer_position(), (PhysicalPosition{-50, 30}));
  EXPECT_EQ(*window_->inner_size(), (PhysicalSize{1000, 700}));
  EXPECT_TRUE(*window_->is_maximized());
  EXPECT_TRUE(*window_->is_fullscreen());
  EXPECT_FALSE(*window_->is_decorated());
  ASSERT_TRUE(window_->unmaximize());
  EXPECT_FALSE(*window_->is_maximized());
  EXPECT_EQ(window_->calls().size(), 6u);
}

TEST_F(FakeWindowTest, NeverShrinksBelowTheMinimumSize) {
  ASSERT_TRUE(window_->set_inner_size({100, 900}));
  EXPECT_EQ(*window_->inner_size(), (PhysicalSize{400, 900}));
  window_->state().scale_factor = 2.0;
  ASSERT_TRUE(window_->set_inner_size({100, 100}));
  EXPECT_EQ(*window_->inner_size(), (PhysicalSize{800, 1120}));
}

TEST_F(FakeWindowTest, UserMovesAndResizesReachTheHandlersInOrder) {
  std::vector<WindowEvent> seen;
  window_->add_event_handler([&](Window& w, const WindowEvent& event) {
    EXPECT_EQ(&w, window_);
    seen.push_back(event);
  });
  window_->move_to({10, 20});
  window_->resize_to({900, 600});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(std::get<WindowMoved>(seen[0]).position, (PhysicalPosition{10, 20}));
  EXPECT_EQ(std::get<WindowResized>(seen[1]).size, (PhysicalSize{900, 600}));
  EXPECT_EQ(*window_->outer_position(), (PhysicalPosition{10, 20}));
}

TEST_F(FakeWindowTest, UserCloseRequestsThenDestroys) {
  ASSERT_TRUE(host_.start({}));  // the exit event belongs to a running loop
  bool found_during_close_request = false;
  window_->add_event_handler([&](Window&, const WindowEvent& event) {
    if (std::holds_alternative<WindowCloseRequested>(event))
      found_during_close_request = host_.find_window("main") != nullptr;
  });
  window_->user_close();
  EXPECT_TRUE(found_during_close_request);
  EXPECT_TRUE(window_->destroyed());
  EXPECT_EQ(host_.find_window("main"), nullptr);
  EXPECT_FALSE(window_->show());  // a destroyed window refuses everything
  EXPECT_TRUE(host_.exited());
}

TEST_F(FakeWindowTest, HasAtMostOneWebview) {
  EXPECT_EQ(window_->webview(), nullptr);
  window_->fail_create_webview("runtime missing");
  EXPECT_FALSE(window_->create_webview({.url = "corvan-app://localhost/index.html"}));
  window_->fail_create_webview(std::nullopt);
  const auto webview = window_->create_webview({.url = "corvan-app://localhost/index.html"});
  ASSERT_TRUE(webview);
  EXPECT_EQ(window_->webview(), *webview);
  EXPECT_EQ((*webview)->label(), "main");
  EXPECT_EQ(&(*webview)->window(), window_);
  EXPECT_FALSE(window_->create_webview({}));
}

}  // namespace
}  // namespace corvan::host::fake
