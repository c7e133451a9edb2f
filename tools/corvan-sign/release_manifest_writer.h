// The static release manifest (latest.json) that the update server publishes: the version, optional
// notes and publication date, and the same package entry under both platform keys of the Windows build.
#pragma once

#include <optional>
#include <string>

#include "support/error.h"

namespace corvan::sign {

struct ReleaseDescription {
  std::string version;              // semantic version, optionally with leading "v"
  std::string package_url;          // absolute URL of the package
  std::string signature_file_text;  // the package's .minisig file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339
};

// The manifest text (two-space indented JSON and a final line end), or why the description would make a
// manifest the update client refuses.
Result<std::string> static_manifest_json(const ReleaseDescription& release);

}  // namespace corvan::sign
