#include "bridge/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "bridge/page_event.h"
#include "bridge_fixture.h"

namespace corvan::bridge::testing {
namespace {

using host::PageLoadPhase;
using host::fake::WindowOperation;

std::string auth_event(std::string_view code, std::string_view state) {
  return page_event_script(auth_callback_event,
                           AuthCallback{std::string(code), std::string(state)}.to_json());
}

// ---- Page readiness ----

class PageReadinessTest : public BridgeTest {};

TEST_F(PageReadinessTest, FollowsReadyAndPageLoads) {
  struct Step {
    const char* event;
    bool ready_after;
  };
  // The state table: not ready at first; "ready" makes it ready (again and again); every load that
  // starts makes it not ready; a load that finishes changes nothing. (A restart only asks the engine
  // to reload; the reload that then clears the flag is the engine's, shown end to end.)
  const std::vector<Step> steps = {
      {"initial", false},       {"ready", true},   {"ready", true},         {"load started", false},
      {"load finished", false}, {"ready", true},   {"load finished", true}, {"navigate", false},
      {"ready", true},          {"restart", true},
  };
  for (const auto& step : steps) {
    const std::string event = step.event;
    if (event == "ready") {
      ASSERT_TRUE(send("ready"));
    } else if (event == "load started") {
      ASSERT_TRUE(webview->start_navigation("https://corvan.example/next"));
    } else if (event == "load finished") {
      webview->finish_load();
      shell.on_page_load(PageLoadPhase::finished);
    } else if (event == "navigate") {
      ASSERT_TRUE(webview->navigate(kAppPage));
    } else if (event == "restart") {
      ASSERT_TRUE(send("restart"));
      EXPECT_EQ(page_scripts().back(), std::string(reload_script));
    }
    EXPECT_EQ(shell.page_ready(), step.ready_after) << "after " << event;
  }
}

TEST_F(PageReadinessTest, ReadyRunsItsThreeStepsInOrder) {
  shell.accept_auth_callback(parse_url(callback_link(valid_value('a'), valid_value('b'))));
  ASSERT_TRUE(send("ready"));
  // 1 before 2: the flag was already set when the update status was re-sent. 2 before 3: the callback
  // was still held then, and was delivered after.
  EXPECT_EQ(updates.calls, std::vector<std::string>{"resend_update_status"});
  EXPECT_EQ(updates.page_ready_at_call, std::vector<bool>{true});
  EXPECT_EQ(updates.callback_held_at_call, std::vector<bool>{true});
  EXPECT_EQ(shell.pending_auth_callback(), std::nullopt);
  EXPECT_EQ(page_scripts(), std::vector<std::string>{auth_event(valid_value('a'), valid_value('b'))});
}

// A load that ends without replacing the shown document gives that document back its readiness, and a
// callback that arrived meanwhile reaches it; one that brings a new document leaves the page not ready.
struct LoadEnding {
  const char* what;
  std::function<void(host::fake::FakeWebview&)> play;  // after a load of the app's next page started
  bool ready_after;
};

class LoadEndingTest : public BridgeTest, public ::testing::WithParamInterface<LoadEnding> {};

TEST_P(LoadEndingTest, RestoresTheShownDocumentsReadinessOnlyWhenItStays) {
  ASSERT_TRUE(send("ready"));
  ASSERT_TRUE(webview->start_navigation(std::string(kOrigin) + "/signin"));
  EXPECT_FALSE(shell.page_ready()) << "the document may be replaced while the load is under way";
  const std::string code = valid_value('c'), state = valid_value('s');
  shell.accept_auth_callback(parse_url(callback_link(code, state)));
  EXPECT_TRUE(page_scripts().empty()) << "held while the load is under way";
  GetParam().play(*webview);
  EXPECT_EQ(shell.page_ready(), GetParam().ready_after);
  const std::vector<std::string> delivered{auth_event(code, state)};
  EXPECT_EQ(page_scripts(), GetParam().ready_after ? delivered : std::vector<std::string>{});
  EXPECT_EQ(shell.pending_auth_callback().has_value(), !GetParam().ready_after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadEndingTest,
    ::testing::Values(
        LoadEnding{"a redirect hop the policy refuses",
                   [](host::fake::FakeWebview& view) {
                     EXPECT_FALSE(view.redirect(std::string(kRefusedOrigin) + "/authorize?x=1"));
                   },
                   true},
        LoadEnding{"a cancelled load, a 204 or a download",
                   [](host::fake::FakeWebview& view) { view.end_load(host::LoadEnd::kept); }, true},
        LoadEnding{"a failure that keeps the page (no fallback page)",
                   [](host::fake::FakeWebview& view) { view.end_load(host::LoadEnd::failed); }, true},
        LoadEnding{"a load that commits its document",
                   [](host::fake::FakeWebview& view) { view.finish_load(); }, false},
        LoadEnding{"a load replaced by one that commits",
                   [](host::fake::FakeWebview& view) {
                     EXPECT_TRUE(view.navigate(std::string(kOrigin) + "/elsewhere"));
                   },
                   false}),
    [](const ::testing::TestParamInfo<LoadEnding>& case_info) {
      return "case" + std::to_string(case_info.index);
    });

// ---- The held callback ----

class HeldCallbackTest : public BridgeTest {
 protected:
  void accept(const std::string& code, const std::string& state) {
    shell.accept_auth_callback(parse_url(callback_link(code, state)));
  }
  bool window_came_forward() const {
    const auto& calls = main->calls();
    return calls == std::vector<WindowOperation>{WindowOperation::unminimize, WindowOperation::show,
                                                 WindowOperation::set_focus};
  }
  const std::string a = valid_value('a');
  const std::string b = valid_value('b');
  const std::string c = valid_value('c');
};

TEST_F(HeldCallbackTest, IsHeldWhileThePageIsNotReady) {
  accept(a, b);
  EXPECT_EQ(shell.pending_auth_callback(), (AuthCallback{a, b}));
  EXPECT_TRUE(window_came_forward());
  EXPECT_TRUE(page_scripts().empty());
}

TEST_F(HeldCallbackTest, ANewerCallbackReplacesTheHeldOne) {
  accept(a, b);
  accept(c, c);
  EXPECT_EQ(shell.pending_auth_callback(), (AuthCallback{c, c}));
  ASSERT_TRUE(send("ready"));
  EXPECT_EQ(page_scripts(), std::vector<std::string>{auth_event(c, c)});
  EXPECT_EQ(shell.pending_auth_callback(), std::nullopt);
}

TEST_F(HeldCallbackTest, IsDeliveredOnceOnRepeatedReady) {
  accept(a, b);
  ASSERT_TRUE(send("ready"));
  ASSERT_TRUE(send("ready"));
  EXPECT_EQ(page_scripts(), std::vector<std::string>{auth_event(a, b)});
  EXPECT_EQ(updates.calls, (std::vector<std::string>{"resend_update_status", "resend_update_status"}));
}

TEST_F(HeldCallbackTest, SurvivesPageLoads) {
  accept(a, b);
  ASSERT_TRUE(webview->navigate(host.local_content_url("/index.html")));  // the launcher page
  ASSERT_TRUE(send("ready"));  // the launcher is not trusted: nothing happens
  EXPECT_EQ(shell.pending_auth_callback(), (AuthCallback{a, b}));
  ASSERT_TRUE(webview->navigate(kAppPage));
  EXPECT_EQ(shell.pending_auth_callback(), (AuthCallback{a, b}));
  ASSERT_TRUE(send("ready"));
  EXPECT_EQ(page_scripts(), std::vector<std::string>{auth_event(a, b)});
}

TEST_F(HeldCallbackTest, IsDeliveredAtOnceWhenThePageIsReady) {
  ASSERT_TRUE(send("ready"));
  main->clear_calls();
  accept(a, b);
  EXPECT_TRUE(window_came_forward());
  EXPECT_EQ(shell.pending_auth_callback(), std::nullopt);
  EXPECT_EQ(page_scripts(), std::vector<std::string>{auth_event(a, b)});
}

TEST_F(HeldCallbackTest, AnInvalidLinkChangesNothing) {
  accept(a, b);
  main->clear_calls();
  accept(a, "short");
  shell.accept_auth_callback(parse_url("corvan://AUTH/callback?code=" + c + "&state=" + c));
  EXPECT_EQ(shell.pending_auth_callback(), (AuthCallback{a, b}));
  EXPECT_TRUE(main->calls().empty()) << "the window must not come forward";
}

TEST_F(HeldCallbackTest, FocusFailuresDoNotStopTheDelivery) {
  ASSERT_TRUE(send("ready"));
  main->clear_calls();
  main->fail(WindowOperation::unminimize, "no");
  main->fail(WindowOperation::show, "no");
  main->fail(WindowOperation::set_focus, "no");
  accept(a, b);
  EXPECT_TRUE(window_came_forward()) << "every step is tried";
  EXPECT_EQ(page_scripts(), std::vector<std::string>{auth_event(a, b)});
}

TEST_F(HeldCallbackTest, IsLostWhenTheMainWindowIsGone) {
  ASSERT_TRUE(send("ready"));
  auto* other = create_window_with_webview("other");
  ASSERT_NE(other, nullptr);
  main->user_close();
  accept(a, b);
  host.run_until_idle();
  EXPECT_EQ(shell.pending_auth_callback(), std::nullopt) << "taken out of the slot for the dropped event";
  EXPECT_TRUE(other->fake_webview()->evaluated_scripts().empty());
}

TEST_F(HeldCallbackTest, DeliverWithNothingHeldRaisesNothing) {
  ASSERT_TRUE(send("ready"));
  shell.deliver_auth_callback();
  EXPECT_TRUE(page_scripts().empty());
}

// The one call the Shell makes while it holds a lock is the event post under the slot lock. At that
// moment the flag's lock must be free: another thread reads and writes the flag and finishes while the
// post is still under way. Were the flag's lock held too, that thread could only finish after the
// post returned.
TEST_F(HeldCallbackTest, TheFlagLockIsFreeWhileTheCallbackIsRaised) {
  using namespace std::chrono_literals;
  std::vector<std::future<void>> readers;
  std::vector<bool> finished_during_post;
  host.set_post_observer([&] {
    readers.push_back(std::async(std::launch::async, [&] { shell.set_page_ready(shell.page_ready()); }));
    finished_during_post.push_back(readers.back().wait_for(60s) == std::future_status::ready);
  });
  accept(a, b);
  ASSERT_TRUE(send("ready"));
  accept(c, c);
  host.set_post_observer({});
  for (auto& reader : readers) reader.get();
  EXPECT_EQ(page_scripts(), (std::vector<std::string>{auth_event(a, b), auth_event(c, c)}));
  ASSERT_FALSE(finished_during_post.empty());
  EXPECT_EQ(std::ranges::count(finished_during_post, false), 0) << "the flag's lock was held during a post";
}

}  // namespace
}  // namespace corvan::bridge::testing
