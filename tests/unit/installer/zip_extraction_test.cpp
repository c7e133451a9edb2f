// Installers inside ZIP packages: archive order, the first exe or msi, and entries that are refused.
#include "installer/zip_extraction.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "installer_fixture.h"

namespace corvan::installer::testing {
namespace {

class ZipExtraction : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return temp.path() / "update"; }
  void SetUp() override { ASSERT_TRUE(std::filesystem::create_directory(folder())); }

  Result<ExtractedInstaller> extract(const std::vector<ZipEntry>& entries) {
    const Bytes archive = make_zip(entries);
    return extract_installer_from_zip(archive, folder());
  }

  TempDir temp;
};

TEST_F(ZipExtraction, ExtractsInArchiveOrderUntilTheFirstInstaller) {
  auto installer = extract({{"readme.txt", "read me"},
                            {"bin/", ""},
                            {"bin/Corvan-setup.exe", "MZ nsis"},
                            {"after.msi", "not extracted"},
                            {"later.txt", "not extracted"}});
  ASSERT_TRUE(installer.has_value()) << installer.error().message;
  EXPECT_EQ(installer->path, folder() / "bin" / "Corvan-setup.exe");
  EXPECT_EQ(installer->kind, InstallerKind::nsis);
  EXPECT_EQ(read_file(installer->path), "MZ nsis");
  EXPECT_EQ(listing(folder()), (std::vector<std::string>{"bin/", "bin/Corvan-setup.exe", "readme.txt"}));
  EXPECT_EQ(read_file(folder() / "readme.txt"), "read me");
}

TEST_F(ZipExtraction, AnMsiEntryIsAnMsiInstaller) {
  auto installer = extract({{"Corvan.msi", "msi body"}, {"other.exe", "MZ"}});
  ASSERT_TRUE(installer.has_value()) << installer.error().message;
  EXPECT_EQ(installer->kind, InstallerKind::msi);
  EXPECT_EQ(installer->path, folder() / "Corvan.msi");
}

TEST_F(ZipExtraction, ParentFoldersOfAFileAreCreated) {
  auto installer = extract({{"a/b/c/setup.exe", "MZ"}});
  ASSERT_TRUE(installer.has_value()) << installer.error().message;
  EXPECT_EQ(listing(folder()), (std::vector<std::string>{"a/", "a/b/", "a/b/c/", "a/b/c/setup.exe"}));
}

TEST_F(ZipExtraction, WindowsSeparatorsMakeFolders) {
  auto installer = extract({{"bin\\setup.exe", "MZ"}});
  ASSERT_TRUE(installer.has_value()) << installer.error().message;
  EXPECT_EQ(installer->path, folder() / "bin" / "setup.exe");
}

TEST_F(ZipExtraction, ExtensionsMatchExactly) {
  auto installer = extract({{"setup.EXE", "MZ"}, {"setup.msix", "x"}, {"exe", "x"}, {"final.exe", "MZ"}});
  ASSERT_TRUE(installer.has_value()) << installer.error().message;
  EXPECT_EQ(installer->path, folder() / "final.exe");
}

TEST_F(ZipExtraction, AFolderNamedLikeAnInstallerIsNotOne) {
  auto installer = extract({{"tools.exe/", ""}, {"tools.exe/setup.msi", "msi"}});
  ASSERT_TRUE(installer.has_value()) << installer.error().message;
  EXPECT_EQ(installer->path, folder() / "tools.exe" / "setup.msi");
  EXPECT_EQ(installer->kind, InstallerKind::msi);
}

TEST_F(ZipExtraction, NoInstallerInTheArchive) {
  auto installer = extract({{"readme.txt", "x"}, {"lib/", ""}});
  ASSERT_FALSE(installer.has_value());
  EXPECT_EQ(installer.error().message, "binary for the current target not found in the archive");
}

TEST_F(ZipExtraction, AnEmptyArchiveHasNoInstaller) {
  const Bytes empty{'P', 'K', 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto installer = extract_installer_from_zip(empty, folder());
  ASSERT_FALSE(installer.has_value());
  EXPECT_EQ(installer.error().message, "binary for the current target not found in the archive");
}

TEST_F(ZipExtraction, AnUnreadableArchiveGivesTheReadersMessage) {
  Bytes cut_short = make_zip({{"setup.exe", "MZ installer body"}});
  cut_short.resize(cut_short.size() / 2);
  for (const Bytes& bytes : {bytes_of("PK\x03\x04 truncated"), cut_short}) {
    auto installer = extract_installer_from_zip(bytes, folder());
    ASSERT_FALSE(installer.has_value());
    EXPECT_EQ(installer.error().message, "Not a zip archive");
  }
  EXPECT_TRUE(listing(folder()).empty());
}

// Entries that would land outside the folder fail the whole package; nothing is written outside.
class ZipEscape : public ZipExtraction, public ::testing::WithParamInterface<const char*> {};

TEST_P(ZipEscape, IsRefused) {
  auto installer = extract({{GetParam(), "MZ evil"}, {"setup.exe", "MZ"}});
  ASSERT_FALSE(installer.has_value()) << GetParam();
  EXPECT_NE(installer.error().message.find("refused"), std::string::npos) << installer.error().message;
  EXPECT_EQ(listing(temp.path()), (std::vector<std::string>{"update/"}));
}

INSTANTIATE_TEST_SUITE_P(Names, ZipEscape,
                         ::testing::Values("../evil.exe", "bin/../../evil.exe", "..\\evil.exe",
                                           "bin\\..\\..\\evil.exe", "C:\\evil.exe", "C:evil.exe",
                                           "evil.exe:stream"));

TEST_F(ZipExtraction, AbsoluteEntryNamesAreRefused) {
  // libzip keeps an absolute name as written; the extraction must not follow it.
  // Written from the root, without a Windows drive name (which is refused for its colon).
  const std::filesystem::path outside = temp.path() / "outside.exe";
  auto installer = extract({{"/" + outside.relative_path().generic_string(), "MZ evil"}});
  ASSERT_FALSE(installer.has_value());
  EXPECT_NE(installer.error().message.find("absolute"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(ZipExtraction, SymbolicLinkEntriesAreRefused) {
  // A link entry followed by a file written through it would land wherever the link points.
  auto installer = extract({{"bin", temp.path().string(), true}, {"bin/setup.exe", "MZ"}});
  ASSERT_FALSE(installer.has_value());
  EXPECT_NE(installer.error().message.find("symbolic link"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "setup.exe"));
  EXPECT_TRUE(listing(folder()).empty());
}

TEST_F(ZipExtraction, ADuplicateEntryDoesNotOverwrite) {
  // libzip keeps entry names unique, so the second one names the same file through a "." component.
  auto installer = extract({{"notes.txt", "first"}, {".\\notes.txt", "second"}, {"setup.exe", "MZ"}});
  ASSERT_FALSE(installer.has_value());
  EXPECT_EQ(installer.error().message, file_exists_message());
  EXPECT_EQ(read_file(folder() / "notes.txt"), "first");
}

TEST_F(ZipExtraction, AFileInTheWayOfAFolderFails) {
  auto installer = extract({{"bin", "a file"}, {"bin/setup.exe", "MZ"}});
  ASSERT_FALSE(installer.has_value());
  EXPECT_EQ(installer.error().message, "Not a directory");
}

#ifndef _WIN32
// Windows files take the access rules of their folder; the mode is a POSIX notion.
TEST_F(ZipExtraction, FilesArePrivateToTheUser) {
  auto installer = extract({{"setup.exe", "MZ"}});
  ASSERT_TRUE(installer.has_value());
  EXPECT_EQ(std::filesystem::status(installer->path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
#endif

}  // namespace
}  // namespace corvan::installer::testing
