// The update folder: its name, its permissions, a new suffix for a taken name, and the temp directory.
#include "installer/update_folder.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <deque>
#include <regex>
#include <set>
#include <system_error>

#include "installer_fixture.h"

namespace corvan::installer::testing {
namespace {

std::function<std::string()> suffixes(std::deque<std::string> names) {
  auto queue = std::make_shared<std::deque<std::string>>(std::move(names));
  return [queue] {
    std::string next = queue->front();
    if (queue->size() > 1) queue->pop_front();
    return next;
  };
}

TEST(UpdateFolder, NamedAfterAppVersionAndSuffix) {
  TempDir temp;
  auto folder = create_update_folder(temp.path(), "Corvan", "1.2.0", suffixes({"a1B2c3"}));
  ASSERT_TRUE(folder.has_value()) << folder.error().message;
  EXPECT_EQ(*folder, temp.path() / "Corvan-1.2.0-updater-a1B2c3");
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
}

TEST(UpdateFolder, ATakenNameDrawsAnotherSuffix) {
  TempDir temp;
  std::filesystem::create_directory(temp.path() / "Corvan-1.2.0-updater-AAAAAA");
  write_file(temp.path() / "Corvan-1.2.0-updater-BBBBBB", "a file takes the name too");
  auto folder =
      create_update_folder(temp.path(), "Corvan", "1.2.0", suffixes({"AAAAAA", "BBBBBB", "CCCCCC"}));
  ASSERT_TRUE(folder.has_value()) << folder.error().message;
  EXPECT_EQ(folder->filename(), "Corvan-1.2.0-updater-CCCCCC");
}

#ifndef _WIN32
// POSIX modes, symbolic links and the permission checks of a user who is not root.
TEST(UpdateFolder, PrivateToTheUser) {
  TempDir temp;
  auto folder = create_update_folder(temp.path(), "Corvan", "1.2.0", suffixes({"a1B2c3"}));
  ASSERT_TRUE(folder.has_value()) << folder.error().message;
  struct stat status {};
  ASSERT_EQ(::lstat(folder->c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST(UpdateFolder, ANameTakenByASymbolicLinkDrawsAnotherSuffix) {
  TempDir temp;
  std::filesystem::create_symlink(temp.path() / "elsewhere", temp.path() / "Corvan-1.2.0-updater-CCCCCC");
  auto folder = create_update_folder(temp.path(), "Corvan", "1.2.0", suffixes({"CCCCCC", "DDDDDD"}));
  ASSERT_TRUE(folder.has_value()) << folder.error().message;
  EXPECT_EQ(folder->filename(), "Corvan-1.2.0-updater-DDDDDD");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "elsewhere"));
}

#endif

TEST(UpdateFolder, GivesUpAfterManyTakenNames) {
  TempDir temp;
  std::filesystem::create_directory(temp.path() / "Corvan-1.2.0-updater-AAAAAA");
  auto folder = create_update_folder(temp.path(), "Corvan", "1.2.0", suffixes({"AAAAAA"}));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, std::make_error_code(std::errc::file_exists).message());
}

TEST(UpdateFolder, AMissingTempDirectoryGivesTheSystemMessage) {
  TempDir temp;
  auto folder = create_update_folder(temp.path() / "missing", "Corvan", "1.2.0", suffixes({"abcdef"}));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, path_not_found_message());
}

#ifndef _WIN32
TEST(UpdateFolder, AnUnwritableTempDirectoryGivesTheSystemMessage) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  TempDir temp;
  std::filesystem::create_directory(temp.path() / "locked");
  std::filesystem::permissions(temp.path() / "locked",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto folder = create_update_folder(temp.path() / "locked", "Corvan", "1.2.0", suffixes({"abcdef"}));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, "Permission denied");
}

#endif

TEST(UpdateFolder, NamesThatAreNotOnePlainComponentAreRefused) {
  TempDir temp;
  for (const auto& [app, version] : std::vector<std::pair<std::string, std::string>>{{"Corvan", "../../x"},
                                                                                     {"../Corvan", "1.0.0"},
                                                                                     {"Corvan", "1.0\\0"},
                                                                                     {"C:", "1"},
                                                                                     {"Cor\nvan", "1"}}) {
    auto folder = create_update_folder(temp.path(), app, version, suffixes({"abcdef"}));
    EXPECT_FALSE(folder.has_value()) << app << " " << version;
  }
  auto bad_suffix = create_update_folder(temp.path(), "Corvan", "1.0.0", suffixes({"/../x"}));
  EXPECT_FALSE(bad_suffix.has_value());
  EXPECT_TRUE(listing(temp.path()).empty());
}

TEST(FolderSuffix, SixLettersAndDigitsFromTheRandomSource) {
  std::uint32_t next = 0;
  const std::string counted = random_folder_suffix([&](std::uint32_t upper) {
    EXPECT_EQ(upper, 62u);
    return next++;
  });
  EXPECT_EQ(counted, "ABCDEF");
  EXPECT_EQ(random_folder_suffix([](std::uint32_t) { return 61u; }), "999999");
  EXPECT_EQ(random_folder_suffix([](std::uint32_t) { return 26u; }), "aaaaaa");
}

TEST(FolderSuffix, SodiumSuffixesVary) {
  const std::regex shape("[A-Za-z0-9]{6}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string suffix = random_folder_suffix(sodium_uniform_random);
    EXPECT_TRUE(std::regex_match(suffix, shape)) << suffix;
    seen.insert(suffix);
  }
  // 62^6 possibilities: fifty draws that repeat would mean the source is not random.
  EXPECT_GT(seen.size(), 45u);
}

TEST(PlainFileName, Table) {
  for (const char* name : {"Corvan-1.2.0-updater-abc123", "a", "a.b", "..a", "名"})
    EXPECT_TRUE(is_plain_file_name(name)) << name;
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "C:", "a\tb"})
    EXPECT_FALSE(is_plain_file_name(name)) << name;
}

}  // namespace
}  // namespace corvan::installer::testing
