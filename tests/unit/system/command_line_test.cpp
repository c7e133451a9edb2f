// The program's start as a second start forwards it: its arguments and working directory as UTF-8, on
// the system the test was built for.
#include "platform/system/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace corvan::system {
namespace {

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

TEST(ProgramArguments, StartWithThisProgram) {
  char program[] = "system_test";
  char* argv[] = {program, nullptr};
  const std::vector<std::string> args = program_arguments(1, argv);
  ASSERT_FALSE(args.empty());
  // On Windows the list comes from the process's own command line, which names the program by the
  // path it was started with.
  EXPECT_EQ(std::filesystem::path(args.front()).stem(), "system_test");
}

// Restores the working directory a test changed.
class CurrentDirectory : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::current_path(saved_); }
  std::filesystem::path saved_ = std::filesystem::current_path();
  testing::TempDir dir_;
};

TEST_F(CurrentDirectory, IsTheWorkingDirectoryAsUtf8) {
  for (const char8_t* name : {u8"plain", u8"wd-ü家 with space"}) {
    const std::filesystem::path directory = dir_.path() / std::filesystem::path(name);
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    std::filesystem::current_path(directory);
    EXPECT_EQ(current_directory_text(), utf8_of(std::filesystem::current_path()))
        << reinterpret_cast<const char*>(name);
    EXPECT_TRUE(current_directory_text().ends_with(reinterpret_cast<const char*>(name)));
  }
}

}  // namespace
}  // namespace corvan::system
