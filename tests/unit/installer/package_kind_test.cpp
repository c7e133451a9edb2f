// Package kinds by their first bytes, and installer kinds by file extension.
#include "installer/package_kind.h"

#include <gtest/gtest.h>

#include "installer_fixture.h"

namespace corvan::installer::testing {
namespace {

struct KindCase {
  const char* name;
  Bytes bytes;
  std::optional<PackageKind> kind;  // none: refused
};

class PackageKindOf : public ::testing::TestWithParam<KindCase> {};

TEST_P(PackageKindOf, Table) {
  const auto kind = package_kind_of(GetParam().bytes);
  if (GetParam().kind) {
    ASSERT_TRUE(kind.has_value()) << kind.error().message;
    EXPECT_EQ(*kind, *GetParam().kind);
  } else {
    ASSERT_FALSE(kind.has_value());
    EXPECT_EQ(kind.error().message, "invalid updater binary format");
  }
}

const KindCase kKindCases[] = {
    {"executable", {'M', 'Z'}, PackageKind::nsis},
    {"executable_with_body", {'M', 'Z', 0x90, 0x00}, PackageKind::nsis},
    {"msi", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, PackageKind::msi},
    {"msi_with_body", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00}, PackageKind::msi},
    {"zip_local_header", {'P', 'K', 0x03, 0x04}, PackageKind::zip},
    {"zip_empty_archive", {'P', 'K', 0x05, 0x06}, PackageKind::zip},
    {"zip_spanned_marker", {'P', 'K', 0x07, 0x08}, PackageKind::zip},
    {"zip_pk00", {'P', 'K', '0', '0', 'P', 'K', 0x03, 0x04}, PackageKind::zip},
    {"empty", {}, std::nullopt},
    {"one_byte", {'M'}, std::nullopt},
    {"lower_case_mz", {'m', 'z'}, std::nullopt},
    {"zm", {'Z', 'M'}, std::nullopt},
    {"pk_alone", {'P', 'K'}, std::nullopt},
    {"pk_other_record", {'P', 'K', 0x01, 0x02}, std::nullopt},
    {"pk00_without_header", {'P', 'K', '0', '0', 'P', 'K', 0x05, 0x06}, std::nullopt},
    {"msi_truncated", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}, std::nullopt},
    {"msi_one_byte_off", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE0}, std::nullopt},
    {"elf", {0x7F, 'E', 'L', 'F'}, std::nullopt},
    {"shell_script", {'#', '!', '/', 'b'}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, PackageKindOf, ::testing::ValuesIn(kKindCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(InstallerKindOfFileName, ExactExtensions) {
  EXPECT_EQ(installer_kind_of_file_name("setup.exe"), InstallerKind::nsis);
  EXPECT_EQ(installer_kind_of_file_name("Corvan.1.2.msi"), InstallerKind::msi);
  EXPECT_EQ(installer_kind_of_file_name("a.tar.exe"), InstallerKind::nsis);
  for (const char* name : {"setup.EXE", "setup.Msi", "setup.exe.txt", "setup.exe ", "setupexe", ".exe",
                           ".msi", "setup.", "", "setup.ex", "setup.msix"}) {
    EXPECT_EQ(installer_kind_of_file_name(name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace corvan::installer::testing
