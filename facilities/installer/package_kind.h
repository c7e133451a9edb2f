// What kind of installer package an update is, told by its first bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "support/error.h"

namespace corvan::installer {

enum class PackageKind {
  nsis,  // a Windows executable ("MZ"): the installer itself
  msi,   // a Windows Installer package (compound file signature)
  zip,   // a ZIP archive holding one of the two
};

// The kind of program that is finally started.
enum class InstallerKind { nsis, msi };

inline constexpr std::string_view invalid_package_message = "invalid updater binary format";

// "MZ" -> nsis; D0 CF 11 E0 A1 B1 1A E1 -> msi; "PK" followed by 03 04, 05 06 or 07 08, or the eight
// bytes "PK00PK" 03 04 (a spanned archive's marker) -> zip. Anything else, and anything shorter than
// two bytes, fails with invalid_package_message.
Result<PackageKind> package_kind_of(std::span<const std::uint8_t> package);

// The installer kind a file name's extension names: exactly "exe" or "msi" (case-sensitive), or none.
// A name that is only an extension (".exe") has none.
std::optional<InstallerKind> installer_kind_of_file_name(std::string_view file_name);

}  // namespace corvan::installer
