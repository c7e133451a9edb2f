// The webview policy of the host core (webview_core.h), driven through the fake host's engine: the
// same rules hold for the gtk and win32 hosts, whose engines report into the same core.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/fake/fake_host.h"

namespace corvan::host::fake {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view app_page = "https://app.example/home";

class WebviewPolicyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.create_window({.label = "main"}));
    auto webview = host_.window("main")->create_webview(
        {.url = "corvan-app://localhost/index.html",
         .allows_navigation =
             [](std::string_view url) { return !url.starts_with("https://elsewhere.example"); },
         .on_refused_navigation =
             [this](std::string_view url) { log_.push_back("refused " + std::string(url)); },
         .on_page_load =
             [this](PageLoadPhase phase) {
               log_.push_back(phase == PageLoadPhase::started    ? "started"
                              : phase == PageLoadPhase::finished ? "finished"
                                                                 : "abandoned");
             },
         .fallback_page =
             [this](std::string_view url, FallbackReason why) {
               log_.push_back(std::string("fallback for ") + std::string(url) +
                              (why == FallbackReason::load_failed ? " (failed)" : " (lost)"));
               return std::string("corvan-app://localhost/index.html?offline");
             }});
    ASSERT_TRUE(webview);
    webview_ = host_.window("main")->fake_webview();
    ASSERT_TRUE(webview_->navigate(app_page));
    log_.clear();
  }

  FakeHost host_;
  FakeWebview* webview_ = nullptr;
  std::vector<std::string> log_;
};

// ---- How a load ends ----

struct LoadEndCase {
  const char* what;
  LoadEnd end;
  bool commits;
  std::vector<std::string> log;
  std::vector<std::string> engine;  // what the policy asked of the engine
};

class LoadEndTest : public WebviewPolicyTest, public testing::WithParamInterface<LoadEndCase> {};

TEST_P(LoadEndTest, EndsTheLoadAndShowsTheFallbackOnlyForARealFailure) {
  const std::string next = "https://app.example/next";
  ASSERT_TRUE(webview_->start_navigation(next));
  if (GetParam().commits) webview_->commit();
  webview_->end_load(GetParam().end);
  EXPECT_EQ(log_, GetParam().log);
  EXPECT_EQ(webview_->engine_requests(), GetParam().engine);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadEndTest,
    testing::Values(
        LoadEndCase{"completed with its document", LoadEnd::completed, true, {"started", "finished"}, {}},
        LoadEndCase{"cancelled, a 204 or a download", LoadEnd::kept, false, {"started", "abandoned"}, {}},
        LoadEndCase{"the network failed",
                    LoadEnd::failed,
                    false,
                    {"started", "fallback for https://app.example/next (failed)", "finished"},
                    {"load corvan-app://localhost/index.html?offline"}},
        LoadEndCase{"an error page committed, then the failure",
                    LoadEnd::failed,
                    true,
                    {"started", "fallback for https://app.example/next (failed)", "finished"},
                    {"load corvan-app://localhost/index.html?offline"}}),
    [](const testing::TestParamInfo<LoadEndCase>& case_info) {
      return "case" + std::to_string(case_info.index);
    });

TEST_F(WebviewPolicyTest, AFailedPageOfTheLocalContentOriginIsNotReplacedAgain) {
  ASSERT_TRUE(webview_->start_navigation("corvan-app://localhost/index.html?offline"));
  webview_->end_load(LoadEnd::failed);
  EXPECT_EQ(log_, (std::vector<std::string>{"started", "abandoned"}));
  EXPECT_TRUE(webview_->engine_requests().empty());
}

// A redirect hop is judged like the navigation; a refused hop is handed on once, and its load ends with
// the shown document in place.
TEST_F(WebviewPolicyTest, ARefusedRedirectHopEndsTheLoadWithoutADocument) {
  ASSERT_TRUE(webview_->start_navigation("https://app.example/signin"));
  EXPECT_FALSE(webview_->redirect("https://elsewhere.example/authorize"));
  EXPECT_EQ(log_, (std::vector<std::string>{"started", "refused https://elsewhere.example/authorize",
                                            "abandoned"}));
  EXPECT_EQ(*webview_->url(), app_page);
}

// ---- New windows ----

struct NewWindowRequestCase {
  std::string url;
  bool user_initiated;
  bool from_top_document;
  bool handed_on;
};

class NewWindowPolicy : public WebviewPolicyTest, public testing::WithParamInterface<NewWindowRequestCase> {};

TEST_P(NewWindowPolicy, HandsOnOnlyTheTopDocumentsRequestsMadeByTheUser) {
  webview_->request_new_window(GetParam().url, GetParam().user_initiated, GetParam().from_top_document);
  EXPECT_EQ(host_.opener().opened(),
            GetParam().handed_on ? std::vector<std::string>{GetParam().url} : std::vector<std::string>{});
  EXPECT_EQ(host_.all_windows().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, NewWindowPolicy,
                         testing::Values(NewWindowRequestCase{"https://example.com/a", true, true, true},
                                         NewWindowRequestCase{"mailto:someone@example.com", true, true, true},
                                         NewWindowRequestCase{"https://example.com/a", false, true,
                                                              false},  // a script on its own
                                         NewWindowRequestCase{"https://example.com/a", true, false,
                                                              false},  // a frame, with a click
                                         NewWindowRequestCase{"https://example.com/a", false, false, false},
                                         NewWindowRequestCase{"file:///etc/passwd", true, true, false},
                                         NewWindowRequestCase{"javascript:alert(1)", true, true, false}));

// ---- Process loss, by kind ----

struct LossStep {
  ProcessLoss loss;
  std::chrono::seconds at;          // after the start of the case
  std::vector<std::string> engine;  // what the policy asked of the engine by then
};

struct LossCase {
  const char* what;
  std::vector<LossStep> steps;
};

class ProcessLossPolicy : public WebviewPolicyTest, public testing::WithParamInterface<LossCase> {};

TEST_P(ProcessLossPolicy, RecoversByKind) {
  const auto start = WebviewCore::Clock::now();
  for (const LossStep& step : GetParam().steps) {
    webview_->lose_process(step.loss, start + step.at);
    EXPECT_EQ(webview_->engine_requests(), step.engine)
        << GetParam().what << " at " << step.at.count() << " s";
  }
}

const std::string offline_load = "load corvan-app://localhost/index.html?offline";
const std::string start_over_page = "start over " + std::string(app_page);
const std::string start_over_offline = "start over corvan-app://localhost/index.html?offline";

INSTANTIATE_TEST_SUITE_P(
    Table, ProcessLossPolicy,
    testing::Values(
        LossCase{"a renderer that exits is reloaded once, the offline page shows when it exits again soon",
                 {{ProcessLoss::renderer_exited, 0s, {"reload"}},
                  {ProcessLoss::renderer_exited, 5s, {"reload", offline_load}},
                  {ProcessLoss::renderer_exited, 6s, {"reload", offline_load, "reload"}}}},
        LossCase{"two exits far apart are each reloaded",
                 {{ProcessLoss::renderer_exited, 0s, {"reload"}},
                  {ProcessLoss::renderer_exited, 11s, {"reload", "reload"}}}},
        LossCase{"a hang is waited for; it ends by itself",
                 {{ProcessLoss::renderer_unresponsive, 0s, {}},
                  {ProcessLoss::renderer_unresponsive, 5s, {}},
                  {ProcessLoss::renderer_responsive, 7s, {}},
                  {ProcessLoss::renderer_unresponsive, 12s, {}},
                  {ProcessLoss::renderer_unresponsive, 17s, {}},
                  {ProcessLoss::renderer_unresponsive, 22s, {}}}},
        LossCase{"a sustained hang reloads the page once it has lasted 20 s",
                 {{ProcessLoss::renderer_unresponsive, 0s, {}},
                  {ProcessLoss::renderer_unresponsive, 5s, {}},
                  {ProcessLoss::renderer_unresponsive, 10s, {}},
                  {ProcessLoss::renderer_unresponsive, 15s, {}},
                  {ProcessLoss::renderer_unresponsive, 20s, {"reload"}},
                  {ProcessLoss::renderer_unresponsive, 25s, {"reload"}}}},
        LossCase{"reports far apart are separate short hangs",
                 {{ProcessLoss::renderer_unresponsive, 0s, {}},
                  {ProcessLoss::renderer_unresponsive, 15s, {}},
                  {ProcessLoss::renderer_unresponsive, 30s, {}}}},
        LossCase{"a lost browser process makes the engine start over with the page",
                 {{ProcessLoss::browser_exited, 0s, {start_over_page}},
                  {ProcessLoss::browser_exited, 3s, {start_over_page, start_over_offline}}}}),
    [](const testing::TestParamInfo<LossCase>& case_info) {
      return "case" + std::to_string(case_info.index);
    });

TEST_F(WebviewPolicyTest, ALossEndsTheLoadUnderWay) {
  ASSERT_TRUE(webview_->start_navigation("https://app.example/next"));
  webview_->lose_process(ProcessLoss::renderer_exited);
  EXPECT_EQ(log_, (std::vector<std::string>{"started", "finished"}));
  EXPECT_EQ(webview_->engine_requests(), std::vector<std::string>{"reload"});
}

}  // namespace
}  // namespace corvan::host::fake
