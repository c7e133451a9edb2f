#include "installer/package_kind.h"

#include <array>
#include <cstddef>

namespace corvan::installer {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  if (bytes.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (bytes[i] != prefix[i]) return false;
  }
  return true;
}

constexpr std::array<std::uint8_t, 2> kExecutable{'M', 'Z'};
constexpr std::array<std::uint8_t, 8> kCompoundFile{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::array<std::array<std::uint8_t, 4>, 3> kZipRecords{{
    {'P', 'K', 0x03, 0x04},  // local file header
    {'P', 'K', 0x05, 0x06},  // end of central directory (an empty archive)
    {'P', 'K', 0x07, 0x08},  // data descriptor / spanning marker
}};
constexpr std::array<std::uint8_t, 8> kSpannedZip{'P', 'K', '0', '0', 'P', 'K', 0x03, 0x04};

}  // namespace

Result<PackageKind> package_kind_of(std::span<const std::uint8_t> package) {
  if (starts_with(package, kExecutable)) return PackageKind::nsis;
  if (starts_with(package, kCompoundFile)) return PackageKind::msi;
  for (const auto& record : kZipRecords) {
    if (starts_with(package, record)) return PackageKind::zip;
  }
  if (starts_with(package, kSpannedZip)) return PackageKind::zip;
  return fail(std::string(invalid_package_message));
}

std::optional<InstallerKind> installer_kind_of_file_name(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = file_name.substr(dot + 1);
  if (extension == "exe") return InstallerKind::nsis;
  if (extension == "msi") return InstallerKind::msi;
  return std::nullopt;
}

}  // namespace corvan::installer
