#include "platform/common/user_folders.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace corvan::host {
namespace {

struct FolderCase {
  std::map<std::string, std::string> environment;
  std::optional<std::string> expected;  // none: an error
};

class XdgFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(XdgFolder, FollowsTheBaseDirectoryRules) {
  const auto& environment = GetParam().environment;
  EnvironmentLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    const auto found = environment.find(std::string(name));
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
  const auto folder = xdg_folder(lookup, "XDG_DATA_HOME", ".local/share");
  if (GetParam().expected) {
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(folder->string(), *GetParam().expected);
  } else {
    EXPECT_FALSE(folder);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, XdgFolder,
    testing::Values(FolderCase{{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data"},
                    FolderCase{{{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/u"}},
                               "/home/u/.local/share"},
                    FolderCase{{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
                    FolderCase{{{"HOME", "/home/u"}}, "/home/u/.local/share"},
                    FolderCase{{{"XDG_DATA_HOME", "/data"}}, "/data"}, FolderCase{{}, std::nullopt},
                    FolderCase{{{"HOME", "home/u"}}, std::nullopt},
                    FolderCase{{{"XDG_DATA_HOME", "x"}, {"HOME", ""}}, std::nullopt}));

}  // namespace
}  // namespace corvan::host
