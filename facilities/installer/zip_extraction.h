// Taking the installer out of a ZIP package: the entries are extracted into the folder one after
// another, in archive order, until one whose extension is exactly "exe" or "msi" has been written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "installer/package_kind.h"
#include "support/error.h"

namespace corvan::installer {

inline constexpr std::string_view installer_not_in_archive_message =
    "binary for the current target not found in the archive";

struct ExtractedInstaller {
  std::filesystem::path path;
  InstallerKind kind;
  std::vector<std::uint8_t> bytes;  // what was written to path, so the file can be checked against it
};

// The archive reader's message when the archive cannot be read; installer_not_in_archive_message
// when no exe or msi entry exists. Entries that would land outside the folder (see
// archive_entry_path) and symbolic-link entries fail the whole extraction, as do files that already
// exist. Files are written readable and writable by the user only.
Result<ExtractedInstaller> extract_installer_from_zip(std::span<const std::uint8_t> archive,
                                                      const std::filesystem::path& folder);

}  // namespace corvan::installer
