// user_temp_folder on the system it was built for: the variables it follows, and that it is absolute.
#include "platform/system/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "temp_dir.h"

namespace corvan::system {
namespace {

// The variable the system reads first: TMPDIR on POSIX, TMP on Windows.
#ifdef _WIN32
constexpr const char* kVariable = "TMP";
void set_variable(const std::optional<std::string>& value) {
  SetEnvironmentVariableA(kVariable, value ? value->c_str() : nullptr);
}
#else
constexpr const char* kVariable = "TMPDIR";
void set_variable(const std::optional<std::string>& value) {
  if (value) {
    ::setenv(kVariable, value->c_str(), 1);
  } else {
    ::unsetenv(kVariable);
  }
}
#endif

// Puts the variable back as it was when the test ends.
class TempFolderVariable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv(kVariable)) saved_ = value;
  }
  void TearDown() override { set_variable(saved_); }
  std::optional<std::string> saved_;
};

TEST_F(TempFolderVariable, NamesTheFolder) {
  testing::TempDir folder;
  set_variable(folder.path().string());
  const auto found = user_temp_folder();
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_TRUE(std::filesystem::equivalent(*found, folder.path())) << found->string();
  EXPECT_TRUE(found->has_filename()) << "no empty last component";
}

TEST_F(TempFolderVariable, ARelativeValueIsMadeAbsolute) {
  set_variable("relative-temp");
  const auto found = user_temp_folder();
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_TRUE(found->is_absolute());
  EXPECT_EQ(found->filename(), "relative-temp");
}

#ifndef _WIN32
TEST_F(TempFolderVariable, UnsetOrEmptyIsTmp) {
  for (const std::optional<std::string>& value : std::vector<std::optional<std::string>>{std::nullopt, ""}) {
    set_variable(value);
    const auto found = user_temp_folder();
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(*found, "/tmp");
  }
}
#endif

}  // namespace
}  // namespace corvan::system
