// replace_file_atomically on the system it was built for (the POSIX form on Linux, the Win32 form under
// Wine): new and existing files get exactly the new content, nothing is left beside them, and a failure
// leaves the old file as it was.
#include "support/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace corvan {
namespace {

using testing::TempDir;

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  return names;
}

TEST(AtomicFile, WritesAndReplacesWithExactContentAndNothingBeside) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  struct Step {
    const char* what;
    std::string content;
  };
  const std::string binary("line\r\nzero\0byte\xff", 16);
  const Step steps[] = {
      {"a new file", "{\"a\":1}\n"},
      {"a longer replacement", std::string(100000, 'x')},
      {"a shorter replacement with line ends and a zero byte", binary},
      {"an empty replacement", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(replace_file_atomically(dir / "state.json", step.content));
    EXPECT_EQ(dir.read("state.json"), step.content);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
  }
}

TEST(AtomicFile, NonAsciiNamesAreKept) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::filesystem::path name(u8"\u72b6\u6001 \u00e9t\u00e9.json");
  ASSERT_TRUE(replace_file_atomically(dir.path() / name, "content"));
  EXPECT_EQ(names_in(dir.path()),
            std::vector<std::string>{"\xe7\x8a\xb6\xe6\x80\x81 \xc3\xa9t\xc3\xa9.json"});
}

TEST(AtomicFile, FailuresLeaveNothingAndDescribeThePath) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // No folder to write into.
  const auto missing = replace_file_atomically(dir / "missing" / "state.json", "new");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("state.json"), std::string::npos) << missing.error().message;

  // The target is a folder: it cannot be replaced by a file, and stays as it was.
  std::filesystem::create_directory(dir / "taken");
  dir.write("taken/inside.txt", "kept");
  const auto onto_folder = replace_file_atomically(dir / "taken", "new");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(dir.read("taken/inside.txt"), "kept");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});
}

}  // namespace
}  // namespace corvan
