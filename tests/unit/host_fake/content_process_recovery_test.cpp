#include "platform/common/content_process_recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvan::host {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct RecoveryCase {
  std::string name;
  std::vector<milliseconds> losses;  // when each loss happens, from a fixed start
  std::vector<RecoveryStep> steps;
};

class ContentProcessRecoverySteps : public testing::TestWithParam<RecoveryCase> {};

TEST_P(ContentProcessRecoverySteps, ReloadOnceThenFallBackWithinTheWindow) {
  ContentProcessRecovery recovery;
  const auto start = ContentProcessRecovery::Clock::time_point{} + seconds(1000);
  std::vector<RecoveryStep> steps;
  for (const auto loss : GetParam().losses) steps.push_back(recovery.next(start + loss));
  EXPECT_EQ(steps, GetParam().steps);
}

constexpr auto reload = RecoveryStep::reload;
constexpr auto fallback = RecoveryStep::show_fallback;
constexpr milliseconds window = ContentProcessRecovery::recovery_window;

INSTANTIATE_TEST_SUITE_P(
    Table, ContentProcessRecoverySteps,
    testing::Values(
        RecoveryCase{"FirstLossReloads", {milliseconds(0)}, {reload}},
        RecoveryCase{"SecondLossSoonFallsBack", {milliseconds(0), seconds(3)}, {reload, fallback}},
        RecoveryCase{"JustInsideTheWindow", {milliseconds(0), window - milliseconds(1)}, {reload, fallback}},
        RecoveryCase{"AtTheWindowsEndReloadsAgain", {milliseconds(0), window}, {reload, reload}},
        RecoveryCase{"LossesFarApartAlwaysReload",
                     {milliseconds(0), seconds(60), seconds(120)},
                     {reload, reload, reload}},
        // After the fallback page the next loss starts over with a reload.
        RecoveryCase{"AfterAFallbackReloadsAgain",
                     {milliseconds(0), seconds(1), seconds(2), seconds(3)},
                     {reload, fallback, reload, fallback}}),
    [](const testing::TestParamInfo<RecoveryCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace corvan::host
