// The static release manifest (latest.json) that the update server publishes: the version, optional
// notes and publication date, and the package entries: the NSIS installer under windows-x86_64-nsis and
// under windows-x86_64 (for copies that record no bundle type), and, when the release has one, the MSI
// package under windows-x86_64-msi, so that a copy the MSI installed updates through the MSI.
#pragma once

#include <optional>
#include <string>

#include "support/error.h"

namespace corvan::sign {

struct PackageEntry {
  std::string url;                  // absolute URL of the package
  std::string signature_file_text;  // the package's .minisig file
};

struct ReleaseDescription {
  std::string version;  // semantic version, optionally with leading "v"
  PackageEntry nsis;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339
  std::optional<PackageEntry> msi;
};

// The manifest text (two-space indented JSON and a final line end), or why the description would make a
// manifest the update client refuses.
Result<std::string> static_manifest_json(const ReleaseDescription& release);

}  // namespace corvan::sign
