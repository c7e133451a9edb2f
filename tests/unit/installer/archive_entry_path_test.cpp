// Names of ZIP entries: where they land inside the folder, and which are refused.
#include "installer/archive_entry_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvan::installer {
namespace {

struct EntryCase {
  const char* name;
  std::string entry;
  std::vector<std::string> components;  // empty: refused
  bool is_directory = false;
};

class ArchiveEntryPathTable : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ArchiveEntryPathTable, Table) {
  const auto path = archive_entry_path(GetParam().entry);
  if (GetParam().components.empty()) {
    ASSERT_FALSE(path.has_value()) << GetParam().entry;
    EXPECT_NE(path.error().message.find("refused"), std::string::npos);
    return;
  }
  ASSERT_TRUE(path.has_value()) << path.error().message;
  EXPECT_EQ(path->components, GetParam().components);
  EXPECT_EQ(path->is_directory, GetParam().is_directory);
}

const EntryCase kEntryCases[] = {
    {"file", "setup.exe", {"setup.exe"}},
    {"nested_file", "bin/x64/setup.exe", {"bin", "x64", "setup.exe"}},
    {"folder", "bin/", {"bin"}, true},
    {"nested_folder", "bin/x64/", {"bin", "x64"}, true},
    {"backslash_separates", "bin\\setup.exe", {"bin", "setup.exe"}},
    {"backslash_folder", "bin\\", {"bin"}, true},
    {"dot_components_skipped", "./bin/./setup.exe", {"bin", "setup.exe"}},
    {"double_separators_skipped", "bin//setup.exe", {"bin", "setup.exe"}},
    {"dots_inside_names_kept", "a..b/...exe", {"a..b", "...exe"}},
    {"unicode_name", "安装/setup.exe", {"安装", "setup.exe"}},
    // Refused: everything that could leave the folder or change meaning on Windows.
    {"empty", "", {}},
    {"absolute", "/etc/passwd", {}},
    {"absolute_backslash", "\\Windows\\setup.exe", {}},
    {"unc_path", "\\\\server\\share\\setup.exe", {}},
    {"parent", "../setup.exe", {}},
    {"parent_inside", "bin/../../setup.exe", {}},
    {"parent_at_end", "bin/..", {}},
    {"parent_with_backslashes", "..\\setup.exe", {}},
    {"parent_mixed_separators", "bin\\..\\..//setup.exe", {}},
    {"parent_folder_entry", "../", {}},
    {"drive_letter", "C:\\Windows\\setup.exe", {}},
    {"drive_relative", "C:setup.exe", {}},
    {"alternate_stream", "setup.exe:Zone.Identifier", {}},
    {"only_dot", ".", {}},
    {"only_dot_folder", "./", {}},
    {"control_character", "set\nup.exe", {}},
    {"delete_character", "setup\x7F.exe", {}},
};

INSTANTIATE_TEST_SUITE_P(Table, ArchiveEntryPathTable, ::testing::ValuesIn(kEntryCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace corvan::installer
