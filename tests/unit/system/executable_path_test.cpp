// executable_path on the system it was built for: this test program's own file.
#include "platform/system/executable_path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvan::system {
namespace {

TEST(ExecutablePath, IsThisTestProgramsAbsolutePath) {
  const auto path = executable_path();
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_TRUE(path->is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
  EXPECT_EQ(path->stem(), "system_test");
  const auto text = path->native();
  EXPECT_FALSE(text.starts_with(std::filesystem::path("\\\\?\\").native())) << "the \\\\?\\ prefix is kept";
}

}  // namespace
}  // namespace corvan::system
