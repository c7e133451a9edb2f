// The pre-exit clean-up list.
#include "installer/pre_exit_cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvan::installer {
namespace {

TEST(PreExitCleanupTest, RunsEveryStepInOrderEachTime) {
  std::vector<std::string> ran;
  PreExitCleanup cleanup;
  cleanup.add([&] { ran.emplace_back("release single instance"); });
  cleanup.add([&] { ran.emplace_back("save window state"); });
  cleanup.add({});  // an empty step is not kept
  EXPECT_EQ(cleanup.size(), 2u);
  cleanup.run();
  cleanup.run();
  EXPECT_EQ(ran, (std::vector<std::string>{"release single instance", "save window state",
                                           "release single instance", "save window state"}));
}

TEST(PreExitCleanupTest, AStepAddedWhileRunningRunsNextTime) {
  int later = 0;
  PreExitCleanup cleanup;
  cleanup.add([&] { cleanup.add([&] { ++later; }); });
  cleanup.run();
  EXPECT_EQ(later, 0);
  cleanup.run();
  EXPECT_EQ(later, 1);
}

TEST(PreExitCleanupTest, EmptyListDoesNothing) {
  const PreExitCleanup cleanup;
  cleanup.run();
  EXPECT_EQ(cleanup.size(), 0u);
}

}  // namespace
}  // namespace corvan::installer
